// The browser build end to end: the page served on the loopback address, in
// headless Chromium driven by Playwright, played with the mouse and keyboard as
// a player would, with local storage read back as the page holds it.
//   node --test tests/web/      (after scripts/browser.sh --build; QB_WEB_DIR
//                                overrides the served folder, QB_CHROMIUM the browser)
import assert from 'node:assert/strict';
import { accessSync, constants, statSync } from 'node:fs';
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
// the page, given `setupArg`, before any of its scripts. Collects every console
// error and uncaught page error (`errors`), the other console lines (`lines`), and the time the program's code ran inside timer callbacks, which
// is where each of its frames runs between two hand-backs to the browser.
async function openGame(setup, setupArg) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  await context.addInitScript(() => {
    const setTimeout = window.setTimeout;
    window.qbBusyMs = 0;
    window.setTimeout = function (callback, ms, ...rest) {
      if (typeof callback !== 'function') return setTimeout(callback, ms, ...rest);
      return setTimeout(function (...args) {
        const start = performance.now();
        try {
          return callback.apply(this, args);
        } finally {
          window.qbBusyMs += performance.now() - start;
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
  await page.waitForFunction(() => document.documentElement.dataset.quillbrook === 'running');
  await waitFrames(page, 5);
  const game = {
    page,
    errors,
    lines,
    close: () => context.close(),
    // A click at a position of the 900 x 700 window, then a few frames to show it.
    click: async (point) => {
      await page.mouse.click(...(await canvasPoint(page, point)));
      await waitFrames(page, 5);
    },
    press: async (key) => {
      await page.keyboard.press(key);
      await waitFrames(page, 5);
    },
    // RGBA bytes of a rectangle of the window, as the canvas shows it.
    pixels: ([x, y, w, h]) => page.evaluate(([x, y, w, h]) =>
      Array.from(document.getElementById('canvas').getContext('2d').getImageData(x, y, w, h).data),
      [x, y, w, h]),
    pixel: async ([x, y]) => (await game.pixels([x, y, 1, 1])).slice(0, 3),
    storage: () => page.evaluate(() => Object.fromEntries(Object.entries(localStorage))),
  };
  return game;
}

async function canvasPoint(page, [x, y]) {
  const box = await page.locator('canvas').boundingBox();
  return [box.x + x, box.y + y];
}

async function waitFrames(page, count) {
  const start = await page.evaluate(() => Module.frames);
  await page.waitForFunction((n) => Module.frames >= n, start + count);
}

// Dark pixels (text) in a list of RGBA bytes.
function darkCount(rgba) {
  let n = 0;
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] + rgba[i + 1] + rgba[i + 2] < 150) n++;
  return n;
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

  test('the menu\'s exit entry ends the program with status 0', async () => {
    const game = await openGame();
    try {
      await game.page.mouse.click(...(await canvasPoint(game.page, MENU.exit)));
      await game.page.waitForFunction(() => document.documentElement.dataset.quillbrook === 'stopped');
      assert.equal(await game.page.locator('#status').textContent(), 'Quillbrook: exit status 0');
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });

  test('reports its load time, frame time and file sizes', async () => {
    const game = await openGame();
    try {
      const figures = {};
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
      for (const name of ['quillbrook.wasm', 'quillbrook.data', 'quillbrook.js', 'index.html']) {
        figures[name] = statSync(join(webDir, name)).size;
      }
      console.log('browser figures: ' + JSON.stringify(figures));
      assert.deepEqual(game.errors, []);
    } finally {
      await game.close();
    }
  });
});
