// Browsers hold a page's audio until the player first presses a key or a mouse
// button; SDL's audio calls this helper to resume it then. This version also
// lets the resume fail quietly when the program has closed its audio meanwhile
// (the menu's exit entry does so on the very click that resumes it), which the
// browser would otherwise report as an uncaught error.
mergeInto(LibraryManager.library, {
  $autoResumeAudioContext__deps: ['$listenOnce'],
  $autoResumeAudioContext: function (ctx, elements) {
    if (!elements) elements = [document, document.getElementById('canvas')];
    ['keydown', 'mousedown', 'touchstart'].forEach(function (event) {
      elements.forEach(function (element) {
        if (!element) return;
        listenOnce(element, event, function () {
          if (ctx.state === 'suspended') ctx.resume().catch(function () {});
        });
      });
    });
  },
});
