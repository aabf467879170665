// The browser build end to end: the page served on the loopback address, in
// headless Chromium driven by Playwright, played with the mouse and keyboard as
// a player would, with local storage read back as the page holds it.
//   node --test tests/web/      (after scripts/browser.sh --build; QB_WEB_DIR
//                                overrides the served folder, QB_CHROMIUM the browser)
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { accessSync, constants, readFileSync, statSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from '../../tools/node_modules/playwright-core/index.mjs';
import { serve } from '../../tools/serve.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const webDir = process.env.QB_WEB_DIR || join(root, 'build-web', 'web');

// The texts the stores write: the default settings, and the achievements state
// with every flag off, each in the single-line form with non-ASCII escaped.
const DEFAULT_SETTINGS =
  '{"music_volume": 0.7, "sound_volume": 0.8, "music_enabled": true, "sound_enabled": true, ' +
  '"screen_width": 900, "screen_height": 700, "fullscreen": false, "effects_enabled": true, ' +
  '"particle_effects": true, "key_effect_intensity": 1.0, "show_tutorial": true, ' +
  '"auto_draw": false, "a11y_enabled": true, "a11y_speech_backend": "\\u81ea\\u52a8", ' +
  '"a11y_rate": 0, "a11y_volume": 1.0, "a11y_announce_board": true, "a11y_diag_log": false, ' +
  '"a11y_nav_mode": true}';
const ACHIEVEMENT_IDS = ['first_clear', 'ten_eliminate', 'fifty_turns_endless', 'key_used_20',
  'thirty_turns_endless', 'hundred_eliminate', 'perfect_clear', 'flawless_win'];
function achievementsText(endlessTurns) {
  const flags = ACHIEVEMENT_IDS.map((id) => `"${id}": {"unlocked": false}`).join(', ');
  return `{"achievements": {${flags}}, "stats": {"total_eliminate": 0, "key_used": 0, ` +
    `"endless_turns": ${endlessTurns}, "total_games_played": 0, "normal_games_won": 0, ` +
    `"endless_games_played": 0, "fastest_clear": 999}}`;
}

// Canvas positions (the window is 900 x 700): the menu's buttons, the title's
// band, the game screen's draw pile, the settings screen's music switch.
const MENU = { start: [450, 222], endless: [450, 302], settings: [450, 462], exit: [450, 622] };
const TITLE_BAND = [200, 80, 500, 100];
const PILE = [60, 60];
const MUSIC_SWITCH = [800, 325];
const SKY_BLUE = [135, 206, 235];
const GRAY = [128, 128, 128];

function findChromium() {
  if (process.env.QB_CHROMIUM) return process.env.QB_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    const file = join(folder, 'chromium');
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium is not on PATH: run scripts/setup.sh, or set QB_CHROMIUM');
}

let server;
let url;
let browser;

before(async () => {
  ({ server, url } = await serve(webDir));
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // Chromium refuses to start as root with its sandbox on; players are not root.
    chromiumSandbox: process.getuid?.() !== 0,
    // No background traffic: this machine's network is closed.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Opens the page in a fresh profile (its own local storage). `setup` runs in
// the page, given `setupArg`, before any of its scripts; `context` gives the
// browser context's options (the window's size, the screen's density). Collects
// every console error and uncaught page error (`errors`) and the other console
// lines (`lines`). In the page it counts the timers the program sets
// (`qbTimers`), the time its code runs inside timer callbacks (`qbBusyMs`),
// which is where each of its frames runs between two hand-backs to the
// browser, and that time frame by frame (`qbFrameBusy`: the callbacks up to and
// including the one that showed the frame).
async function openGame(setup, setupArg, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 }, ...contextOptions });
  await context.addInitScript(() => {
    const setTimeout = window.setTimeout;
    window.qbBusyMs = 0;
    window.qbTimers = 0;
    window.qbFrameBusy = [];
    let group = 0;
    window.setTimeout = function (callback, ms, ...rest) {
      if (typeof callback !== 'function') return setTimeout(callback, ms, ...rest);
      ++window.qbTimers;
      return setTimeout(function (...args) {
        const frames = window.Module?.frames;
        const start = performance.now();
        try {
          return callback.apply(this, args);
        } finally {
          const busy = performance.now() - start;
          window.qbBusyMs += busy;
          group += busy;
          if (window.Module?.frames !== frames) {
            window.qbFrameBusy.push(group);
            group = 0;
          }
        }
      }, ms, ...rest);
    };
  });
  if (setup) await context.addInitScript(setup, setupArg);
  const page = await context.newPage();
  const errors = [];
  const lines = [];
  page.on('console', (m) => (m.type() === 'error' ? errors : lines).push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await waitRunning(page);
  const game = {
    page,
    context,
    errors,
    lines,
    close: () => context.close(),
    // A click at a position of the game's window, then a few frames to show it.
    click: async (point) => {
      await page.mouse.click(...(await canvasPoint(page, point)));
      await waitFrames(page, 5);
    },
    press: async (key, frames = 5) => {
      await page.keyboard.press(key);
      await waitFrames(page, frames);
    },
    // RGBA bytes of a rectangle of the window, as the canvas holds it.
    pixels: ([x, y, w, h]) => page.evaluate(([x, y, w, h]) =>
      Array.from(document.getElementById('canvas').getContext('2d').getImageData(x, y, w, h).data),
      [x, y, w, h]),
    pixel: async ([x, y]) => (await game.pixels([x, y, 1, 1])).slice(0, 3),
    storage: () => page.evaluate(() => Object.fromEntries(Object.entries(localStorage))),
  };
  return game;
}

async function waitRunning(page) {
  await page.waitForFunction(() => document.documentElement.dataset.quillbrook === 'running');
  await waitFrames(page, 5);
}

// Where a pixel of the game's window is on the page: the canvas may be shown
// scaled down.
async function canvasPoint(page, [x, y]) {
  const box = await page.locator('canvas').boundingBox();
  const size = await page.evaluate(() => [canvas.width, canvas.height]);
  return [box.x + (x + 0.5) * box.width / size[0], box.y + (y + 0.5) * box.height / size[1]];
}

async function waitFrames(page, count) {
  const start = await page.evaluate(() => Module.frames);
  await page.waitForFunction((n) => Module.frames >= n, start + count);
}

// A short stand-in for a long list of pixel bytes, for comparisons.
function digest(rgba) {
  return createHash('sha256').update(Uint8Array.from(rgba)).digest('hex');
}

// Dark pixels (text) in a list of RGBA bytes.
function darkCount(rgba) {
  let n = 0;
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] + rgba[i + 1] + rgba[i + 2] < 150) n++;
  return n;
}

// The table at 900 x 700: nine cells of 100 x 90 at a pitch of 120, row by
// row, each card 2 pixels in.
const TABLE = [270, 80, 340, 340];
// The right edge of the hand's first card (its slot at 270, 560).
const HAND_FIRST_EDGE = [329, 605];

// What each cell shows once the picture stands still: null when it is empty,
// else the picture of its card's face, which is the same for the same number.
async function readTable(game) {
  let last = null;
  for (;;) {
    const cells = await game.page.evaluate(([left, top, width, height]) => {
      const rgba = canvas.getContext('2d').getImageData(left, top, width, height).data;
      const at = (x, y) => rgba[((y - top) * width + (x - left)) * 4];
      const cells = [];
      for (let i = 0; i < 9; i++) {
        const x0 = left + 120 * (i % 3), y0 = top + 120 * Math.floor(i / 3);
        if (at(x0 + 61, y0 + 45) > 100) {  // no card's right edge there
          cells.push(null);
          continue;
        }
        let face = '';
        for (let y = y0 + 6; y < y0 + 86; y += 2) for (let x = x0 + 6; x < x0 + 58; x += 2) face += at(x, y) < 128 ? 1 : 0;
        cells.push(face);
      }
      return cells;
    }, TABLE);
    const text = JSON.stringify(cells);
    if (text === last) return cells;
    last = text;
    await waitFrames(game.page, 3);
  }
}

// Plays by keyboard until the meter is full: eight pairs. Two faces tried
// without success are not tried again; with six cards or more on the table a
// pair is always there (every number pairs with itself or its complement), so
// a card from the hand is placed only when no untried pair is left.
async function fillTheMeter(game) {
  const failed = new Set();
  const faces = (cells, [i, j]) => [cells[i], cells[j]].sort().join('|');
  let pairs = 0;
  while (pairs < 8) {
    const cells = await readTable(game);
    let pair = null;
    for (let i = 0; i < 9 && !pair; i++) {
      for (let j = i + 1; j < 9 && !pair; j++) {
        if (cells[i] && cells[j] && !failed.has(faces(cells, [i, j]))) pair = [i, j];
      }
    }
    if (pair) {
      await game.press(String(pair[0] + 1), 1);
      await game.press(String(pair[1] + 1), 2);
      const after = await readTable(game);
      if (!after[pair[0]] && !after[pair[1]]) pairs++;
      else failed.add(faces(cells, pair));
      continue;
    }
    const empty = cells.indexOf(null);
    assert.ok(empty >= 0, 'a full table always holds a pair');
    // The hand's first slot: a card's right edge there, or an empty hand.
    if ((await game.pixel(HAND_FIRST_EDGE))[0] > 100) await game.press('d', 25);
    await game.press('Tab', 1);   // the hand
    await game.press('Enter', 1); // picks up its current card
    await game.press(String(empty + 1), 25);  // puts it down; its flip takes 20 frames
  }
}

describe('the browser build', () => {
  test('loads without a console error and shows the main menu', async () => {
    const game = await openGame();
    try {
      assert.deepEqual(await game.pixel([10, 10]), SKY_BLUE);
      assert.deepEqual(await game.pixel(PILE), SKY_BLUE);
      assert.ok(darkCount(await game.pixels(TITLE_BAND)) > 2000, 'the title is drawn');
      const caption = await game.pixels([370, 200, 160, 44]);
      assert.ok(darkCount(caption) > 300, 'the first button shows its caption');
      assert.equal(await game.page.title(), 'Quillbrook');
      assert.deepEqual(await game.storage(), {}, 'nothing is stored before a change');
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('开始游戏 starts a game and Escape returns to the menu', async () => {
    const game = await openGame();
    try {
      const title = await game.pixels(TITLE_BAND);
      await game.click(MENU.start);
      assert.deepEqual(await game.pixel(PILE), GRAY, 'the draw pile is shown');
      assert.notDeepEqual(await game.pixels(TITLE_BAND), title);
      await game.press('Escape');
      assert.deepEqual(await game.pixel(PILE), SKY_BLUE);
      assert.deepEqual(await game.pixels(TITLE_BAND), title, 'the menu is back');
      assert.deepEqual(await game.storage(), {}, 'a normal game stores nothing by starting');
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('settings and achievements are stored in local storage, one line each', async () => {
    const game = await openGame();
    try {
      // An endless game's first hand raises the best endless turn: a change.
      await game.click(MENU.endless);
      assert.deepEqual(await game.pixel(PILE), GRAY);
      let stored = await game.storage();
      const turns = JSON.parse(stored.quillbrook_achievements).stats.endless_turns;
      assert.ok(turns >= 1);
      assert.equal(stored.quillbrook_achievements, achievementsText(turns));
      await game.press('Escape');

      await game.click(MENU.settings);
      const before = await game.pixel(MUSIC_SWITCH);
      await game.click(MUSIC_SWITCH);
      assert.notDeepEqual(await game.pixel(MUSIC_SWITCH), before, 'the switch moved');
      stored = await game.storage();
      assert.equal(stored.quillbrook_settings,
        DEFAULT_SETTINGS.replace('"music_enabled": true', '"music_enabled": false'));
      assert.equal(stored.quillbrook_achievements, achievementsText(turns));
      assert.deepEqual(Object.keys(stored).sort(), ['quillbrook_achievements', 'quillbrook_settings']);

      // Loaded again, the page starts from what it stored.
      await game.page.reload();
      await game.page.waitForFunction(() => document.documentElement.dataset.quillbrook === 'running');
      await waitFrames(game.page, 5);
      assert.deepEqual(await game.storage(), stored);
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('damaged items are kept under ".corrupt.bak" and replaced by the defaults', async () => {
    const damaged = { settings: '{"music_volume": 0.3,', achievements: 'not json \u0000 at all' };
    const game = await openGame((items) => {
      localStorage.setItem('quillbrook_settings', items.settings);
      localStorage.setItem('quillbrook_achievements', items.achievements);
    }, damaged);
    try {
      const stored = await game.storage();
      assert.deepEqual(stored, {
        'quillbrook_settings': DEFAULT_SETTINGS,
        'quillbrook_settings.corrupt.bak': damaged.settings,
        'quillbrook_achievements': achievementsText(0),
        'quillbrook_achievements.corrupt.bak': damaged.achievements,
      });
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('without reachable storage it runs on the defaults and reports the failed save', async () => {
    const game = await openGame(() => {
      Object.defineProperty(window, 'localStorage', {
        configurable: true,
        get() { throw new DOMException('The storage is turned off.', 'SecurityError'); },
      });
    });
    try {
      await game.click(MENU.settings);
      const before = await game.pixel(MUSIC_SWITCH);
      await game.click(MUSIC_SWITCH);
      assert.notDeepEqual(await game.pixel(MUSIC_SWITCH), before, 'the change holds in memory');
      assert.ok(game.lines.some((l) => l.startsWith('ERROR:root:保存设置失败: ')), game.lines.join('\n'));
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('a second damaged item keeps the first one\'s backup', async () => {
    const first = { settings: '{"music_volume": 0.3,', achievements: 'not json \u0000 at all' };
    const second = { settings: '[1, 2', achievements: '{"stats": ' };
    // Only the first load finds the first damaged items; the second load the second ones.
    const game = await openGame((items) => {
      if (sessionStorage.getItem('qb-seeded')) return;
      sessionStorage.setItem('qb-seeded', '1');
      localStorage.setItem('quillbrook_settings', items.settings);
      localStorage.setItem('quillbrook_achievements', items.achievements);
    }, first);
    try {
      await game.page.evaluate((items) => {
        localStorage.setItem('quillbrook_settings', items.settings);
        localStorage.setItem('quillbrook_achievements', items.achievements);
      }, second);
      const before = Math.floor(Date.now() / 1000);
      await game.page.reload();
      await waitRunning(game.page);
      const after = Math.floor(Date.now() / 1000);
      const stored = await game.storage();
      for (const [key, what] of [['quillbrook_settings', 'settings'], ['quillbrook_achievements', 'achievements']]) {
        assert.equal(stored[key + '.corrupt.bak'], first[what], key);
        const stamped = Object.keys(stored).filter((k) => new RegExp(`^${key}\\.\\d+\\.bak$`).test(k));
        assert.equal(stamped.length, 1, JSON.stringify(Object.keys(stored)));
        const seconds = Number(stamped[0].slice(key.length + 1, -4));
        assert.ok(seconds >= before && seconds <= after, `${seconds} in [${before}, ${after}]`);
        assert.equal(stored[stamped[0]], second[what]);
      }
      assert.equal(stored.quillbrook_settings, DEFAULT_SETTINGS);
      assert.equal(stored.quillbrook_achievements, achievementsText(0));
      assert.equal(Object.keys(stored).length, 6);
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('the backup of an item holding a lone surrogate is the stored text exactly', async () => {
    // "\ud800" alone is no character: no UTF-8 form holds it.
    const damaged = '{"a11y_speech_backend": "\ud800", "music_volume": 0.3}';
    const game = await openGame((text) => localStorage.setItem('quillbrook_settings', text), damaged);
    try {
      // Compared in the page: the text would not survive the way out of it either.
      const same = await game.page.evaluate((text) =>
        localStorage.getItem('quillbrook_settings.corrupt.bak') === text, damaged);
      assert.equal(same, true);
      const stored = await game.storage();
      assert.equal(stored.quillbrook_settings, DEFAULT_SETTINGS);
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('a stored 1920 x 1080 window in a 1280 x 800 page is shown whole, and the mouse reaches it', async () => {
    const game = await openGame((text) => localStorage.setItem('quillbrook_settings', text),
      DEFAULT_SETTINGS.replace('"screen_width": 900', '"screen_width": 1920')
        .replace('"screen_height": 700', '"screen_height": 1080'),
      { viewport: { width: 1280, height: 800 } });
    try {
      const page = game.page;
      assert.deepEqual(await page.evaluate(() => [canvas.width, canvas.height]), [1920, 1080],
        'the drawing size is the stored one');
      const box = await page.locator('canvas').boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 1280 && box.y + box.height <= 800,
        JSON.stringify(box));
      assert.equal(box.width, 1280, 'as large as the page allows');
      assert.equal(box.height, 720, 'the aspect is kept');
      // The layout scales from 900 x 700: the menu's settings entry, the
      // settings screen's 返回 at (20, 20), the game's pile at (40, 40).
      const sx = 1920 / 900, sy = 1080 / 700;
      const title = [200 * sx, 80 * sy, 500 * sx, 100 * sy].map(Math.round);
      const menuTitle = digest(await game.pixels(title));
      await game.click([960, Math.round(462 * sy)]);
      assert.notEqual(digest(await game.pixels(title)), menuTitle, 'the settings screen is shown');
      await game.click([20 + 60 * sx, 20 + 24 * sy]);
      assert.equal(digest(await game.pixels(title)), menuTitle, '返回 led back to the menu');
      await game.click([960, Math.round(222 * sy)]);
      const pile = [Math.round(40 * sx), Math.round(40 * sy), Math.round(60 * sx), Math.round(90 * sy)];
      assert.deepEqual(await game.pixel([pile[0] + 10, pile[1] + 10]), GRAY, 'the game shows its pile');
      const count = await game.pixels(pile);
      await game.click([pile[0] + pile[2] / 2, pile[1] + pile[3] / 2]);
      assert.notDeepEqual(await game.pixels(pile), count, 'a click on the pile drew a hand');

      // A smaller window: the canvas shrinks with it, and grows back.
      await page.setViewportSize({ width: 800, height: 600 });
      await waitFrames(page, 2);
      const small = await page.locator('canvas').boundingBox();
      assert.ok(small.x >= 0 && small.y >= 0 && small.x + small.width <= 800 && small.y + small.height <= 600);
      assert.equal(small.width, 800);
      assert.equal(small.height, 450);
      await page.setViewportSize({ width: 1280, height: 800 });
      await waitFrames(page, 2);
      assert.deepEqual(await page.locator('canvas').boundingBox(), box);
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('on a high-density screen the canvas covers whole screen pixels and stays sharp', async () => {
    for (const [viewport, shown, sharp] of [
      [{ width: 1000, height: 760 }, [900, 700], 'pixelated'],  // two screen pixels per pixel
      [{ width: 600, height: 500 }, [600, 466.5], 'auto'],      // scaled down: smoothed
    ]) {
      const game = await openGame(null, null, { viewport, deviceScaleFactor: 2 });
      try {
        const box = await game.page.locator('canvas').boundingBox();
        assert.deepEqual([box.width, box.height], shown, JSON.stringify(viewport));
        assert.ok(Number.isInteger(box.x * 2) && Number.isInteger(box.y * 2));
        assert.equal(await game.page.evaluate(() => canvas.style.imageRendering), sharp);
        // The menu's first entry answers a click at its place in the shown canvas.
        await game.click(MENU.start);
        assert.deepEqual(await game.pixel(PILE), GRAY);
        assert.deepEqual(game.errors, []);
      } finally {
        await game.close();
      }
    }
  });

  test('the menu\'s exit entry ends the game with a page in its language that starts it again', async () => {
    const game = await openGame();
    try {
      await game.page.mouse.click(...(await canvasPoint(game.page, MENU.exit)));
      await game.page.waitForFunction(() => document.documentElement.dataset.quillbrook === 'stopped');
      assert.equal(await game.page.locator('#ended-text').textContent(), '游戏已结束。');
      assert.equal(await game.page.locator('canvas').isVisible(), false);
      const restart = game.page.locator('#restart');
      assert.equal(await restart.textContent(), '重新开始');
      await restart.click();
      await waitRunning(game.page);
      assert.deepEqual(await game.pixel(PILE), SKY_BLUE, 'the menu is back');
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('the bundled face is named as the face in use', async () => {
    const game = await openGame();
    try {
      assert.ok(game.lines.includes('未找到系统中文字体，使用自带字体 WenQuanYi Micro Hei（/quillbrook-default-face.ttc）'),
        game.lines.join('\n'));
      assert.ok(!game.lines.some((l) => l.includes('未找到中文字体')), game.lines.join('\n'));
    } finally {
      await game.close();
    }
  });

  test('the server sends each file compressed as the client accepts, with its type', async () => {
    const { get } = await import('node:http');
    const fetchRaw = (name, acceptEncoding) => new Promise((resolve, reject) => {
      get(url + name, { headers: acceptEncoding === null ? {} : { 'accept-encoding': acceptEncoding } }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ headers: res.headers, body: Buffer.concat(chunks) }));
      }).on('error', reject);
    });
    const { brotliDecompressSync, gunzipSync } = await import('node:zlib');
    const types = { 'index.html': 'text/html; charset=utf-8', 'quillbrook.js': 'text/javascript; charset=utf-8',
      'quillbrook.wasm': 'application/wasm', 'quillbrook.data': 'application/octet-stream' };
    for (const [name, type] of Object.entries(types)) {
      const plain = readFileSync(join(webDir, name));
      for (const [accept, coding, decode] of [
        ['gzip, deflate, br', 'br', brotliDecompressSync],
        ['gzip, deflate', 'gzip', gunzipSync],
        ['br;q=0, gzip;q=0.5', 'gzip', gunzipSync],
        [null, undefined, (b) => b],
        ['identity', undefined, (b) => b],
      ]) {
        const { headers, body } = await fetchRaw(name, accept);
        assert.equal(headers['content-encoding'], coding, `${name} with ${accept}`);
        assert.equal(headers['content-type'], type);
        assert.equal(headers.vary, 'Accept-Encoding');
        assert.equal(Number(headers['content-length']), body.length);
        assert.ok(decode(body).equals(plain), `${name} with ${accept} decodes to the file`);
        if (coding) assert.ok(body.length < plain.length);
      }
    }
  });

  test('KEY ready: one hand-back per frame, and its figures', async () => {
    // No pop-up over the table: the one achievement the pairs below would
    // unlock is unlocked already.
    const unlocked = achievementsText(0).replace('"ten_eliminate": {"unlocked": false}',
      '"ten_eliminate": {"unlocked": true}');
    const game = await openGame((text) => localStorage.setItem('quillbrook_achievements', text), unlocked);
    try {
      await game.click(MENU.start);
      await fillTheMeter(game);
      await waitFrames(game.page, 30);
      // The information line's third row reads "KEY 就绪!" in orange.
      const info = await game.pixels([700, 140, 180, 40]);
      let orange = 0;
      for (let i = 0; i < info.length; i += 4) if (info[i] > 200 && info[i + 1] > 100 && info[i + 1] < 200 && info[i + 2] < 90) orange++;
      assert.ok(orange > 50, `KEY is ready (${orange} orange pixels)`);
      const read = () => game.page.evaluate(() =>
        [Module.frames, window.qbTimers, performance.now(), window.qbFrameBusy.length]);
      const a = await read();
      await game.page.waitForTimeout(3000);
      const b = await read();
      const frames = b[0] - a[0];
      assert.equal(b[1] - a[1], frames, 'the program set one timer a frame: its one hand-back');
      const busy = await game.page.evaluate(([from, to]) => window.qbFrameBusy.slice(from, to), [a[3], b[3]]);
      busy.sort((x, y) => x - y);
      const figure = {
        frames,
        fps: +(frames / ((b[2] - a[2]) / 1000)).toFixed(2),
        frameBusyMedianMs: +busy[Math.floor(busy.length / 2)].toFixed(3),
        frameBusyP90Ms: +busy[Math.floor(busy.length * 0.9)].toFixed(3),
      };
      console.log('KEY-ready figures (900 x 700): ' + JSON.stringify(figure));
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('reports its load time, frame time, bytes over the wire and file sizes', async () => {
    const figures = {};
    {
      const game = await openGame();
      try {
        figures.firstFrameMs = Math.round(await game.page.evaluate(() => Module.firstFrameMs));
        for (const [screen, where] of [['menu', null], ['game', MENU.start]]) {
          if (where) await game.click(where);
          const a = await game.page.evaluate(() => [Module.frames, window.qbBusyMs, performance.now()]);
          await game.page.waitForTimeout(2000);
          const b = await game.page.evaluate(() => [Module.frames, window.qbBusyMs, performance.now()]);
          const frames = b[0] - a[0];
          assert.ok(frames > 0);
          figures[screen] = {
            frames,
            frameBusyMs: +((b[1] - a[1]) / frames).toFixed(3),
            frameIntervalMs: +((b[2] - a[2]) / frames).toFixed(2),
          };
        }
        assert.deepEqual(game.errors, []);
      } finally {
        await game.close();
      }
    }
    {
      // The page over a 20 Mbit/s line: what goes over the wire, and when the
      // first frame comes.
      const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
      try {
        const page = await context.newPage();
        const cdp = await context.newCDPSession(page);
        await cdp.send('Network.enable');
        await cdp.send('Network.emulateNetworkConditions', {
          offline: false, latency: 5, downloadThroughput: 20e6 / 8, uploadThroughput: 20e6 / 8,
        });
        const responses = [];
        page.on('requestfinished', (request) => responses.push(request));
        await page.goto(url);
        await waitRunning(page);
        figures.at20Mbit = { firstFrameMs: Math.round(await page.evaluate(() => Module.firstFrameMs)) };
        let bytes = 0;
        const encodings = {};
        for (const request of responses) {
          bytes += (await request.sizes()).responseBodySize;
          const response = await request.response();
          encodings[request.url().slice(url.length) || '/'] = (await response.allHeaders())['content-encoding'] || 'none';
        }
        figures.at20Mbit.bytesOverTheWire = bytes;
        figures.at20Mbit.encodings = encodings;
      } finally {
        await context.close();
      }
    }
    for (const name of ['quillbrook.wasm', 'quillbrook.data', 'quillbrook.js', 'index.html']) {
      figures[name] = statSync(join(webDir, name)).size;
    }
    console.log('browser figures: ' + JSON.stringify(figures));
  });
});
