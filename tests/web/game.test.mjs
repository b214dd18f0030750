// The game's page in headless Chromium: a scripted run gives the native headless run's frames
// and samples exactly; an interactive run walks the hero with the test's keys and plays sound
// without an underrun.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launch, nativeDir, serve, sourceDir, webDir as siteDir} from './browser.mjs';
import {readIndexedPng, readRgbPng} from './png.mjs';

const kChipRateHz = 49716;

let server;
let browser;

// A copy of the site with this test's own scripts beside the project's (the site itself stays
// as the build made it).
const webDir = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-site-'));

before(async () => {
  fs.cpSync(siteDir, webDir, {recursive: true});
  fs.cpSync(path.join(sourceDir, 'tests/web/scripts'), path.join(webDir, 'test-scripts'), {recursive: true});
  server = await serve(webDir);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(webDir, {recursive: true, force: true});
});

// The native headless run of `script` (a path from webDir, where it runs, so that messages name
// it as the page does): status, standard error, shots, samples at 49716 Hz.
function nativeRun(script, maxSeconds) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-native-'));
  const wav = path.join(dir, 'run.wav');
  const args = ['--headless', '--script', script, '--wav', wav, '--rate', String(kChipRateHz)];
  if (maxSeconds !== undefined) args.push('--max-seconds', String(maxSeconds));
  const run = spawnSync(path.join(nativeDir, 'bin/walkdemo'), args, {cwd: dir, encoding: 'utf8'});
  const shots = {};
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.png')).sort()) {
    shots[name] = readIndexedPng(path.join(dir, name));
  }
  let samples = null;
  if (fs.existsSync(wav)) {
    const data = fs.readFileSync(wav).subarray(44);
    samples = new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
  }
  fs.rmSync(dir, {recursive: true, force: true});
  return {status: run.status, message: run.stderr.trimEnd(), shots, samples};
}

// The page's scripted run of `url` (relative to the page): the result with its arrays as bytes.
async function webRun(url, maxSeconds) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    const limit = maxSeconds !== undefined ? `&max-seconds=${encodeURIComponent(maxSeconds)}` : '';
    await page.goto(`${server.url}index.html?script=${encodeURIComponent(url)}${limit}`);
    await page.waitForFunction(() => window.walkdemoResult !== undefined, {timeout: 120_000});
    const result = await page.evaluate(() => {
      const r = window.walkdemoResult;
      const base64 = (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
          text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
      };
      const shots = {};
      for (const [name, shot] of Object.entries(r.shots)) {
        shots[name] = {pixels: base64(shot.pixels), palette: base64(shot.palette)};
      }
      return {
        status: r.status,
        message: r.message,
        shots,
        samples: r.samples ? base64(new Uint8Array(r.samples.buffer)) : null,
      };
    });
    assert.deepEqual(errors, [], 'the page threw');
    const bytes = (text) => new Uint8Array(Buffer.from(text, 'base64'));
    for (const shot of Object.values(result.shots)) {
      shot.pixels = bytes(shot.pixels);
      shot.palette = bytes(shot.palette);
    }
    if (result.samples) {
      const b = bytes(result.samples);
      result.samples = new Int16Array(b.buffer, b.byteOffset, b.length / 2);
    }
    return result;
  } finally {
    await page.close();
  }
}

// The first sample where two runs differ, or -1.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

// The page's run against the native one: the same status, messages, shots and samples.
function assertSameRun(web, native) {
  assert.equal(web.status, native.status);
  assert.equal(web.message, native.message);
  assert.deepEqual(Object.keys(web.shots).sort(), Object.keys(native.shots));
  for (const [name, shot] of Object.entries(native.shots)) {
    assert.equal(shot.width * shot.height, 64000, name);
    assert.ok(Buffer.from(web.shots[name].pixels).equals(Buffer.from(shot.pixels)),
              `${name}: the colour indices differ`);
    assert.ok(Buffer.from(web.shots[name].palette).equals(Buffer.from(shot.palette)),
              `${name}: the palette differs`);
  }
  if (native.samples === null) {
    assert.equal(web.samples, null);
    return;
  }
  assert.equal(firstDifference(web.samples, native.samples), -1,
               `samples: ${web.samples.length} in the page, ${native.samples.length} native`);
}

describe('a scripted run in the page', () => {
  test('gives the native headless run\'s frames and samples exactly (demo.script)', async () => {
    const native = nativeRun(path.join(webDir, 'scripts/demo.script'));
    const web = await webRun('scripts/demo.script');
    assert.equal(native.status, 0);
    assert.ok(Object.keys(native.shots).length >= 5, 'the demo script takes five shots');
    assert.ok(native.samples.length > 5 * kChipRateHz, 'the native run lasts more than 5 s');
    // What the native run says differs only in the script's path.
    native.message = native.message.replaceAll(path.join(webDir, 'scripts/'), 'scripts/');
    assertSameRun(web, native);
  });

  // Each as the native run ends it: a script refused before the run, shots it cannot take,
  // the time limit (status 3, the samples up to then), a limit walkdemo refuses (status 1).
  const cases = [
    ['out-of-order.script', undefined],
    ['unknown-key.script', undefined],
    ['shots-skipped.script', 1.5],
    ['time-limit.script', 2.5],
    ['empty.script', 1],
    ['empty.script', -1],
    ['empty.script', 'soon'],
    ['empty.script', 604801],
  ];
  for (const [name, maxSeconds] of cases) {
    test(`ends as the native run does: ${name}, max-seconds ${maxSeconds}`, async () => {
      const script = `test-scripts/${name}`;
      const native = nativeRun(path.join(webDir, script), maxSeconds);
      native.message = native.message.replaceAll(webDir + '/', '');
      assert.notEqual(native.message, '', 'the native run says something');
      assertSameRun(await webRun(script, maxSeconds), native);
    });
  }

  test('of a script that is not there ends with status 2 and says so', async () => {
    const web = await webRun('scripts/no-such.script');
    assert.equal(web.status, 2);
    assert.match(web.message, /scripts\/no-such\.script: not found/);
    assert.equal(web.samples, null);
  });
});

// A hash of what the page's canvas shows.
function canvasHash(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let i = 0; i < d.length; i += 4) h = (Math.imul(h, 31) + d[i] + 7 * d[i + 1] + 13 * d[i + 2]) | 0;
    return h;
  });
}

// The first and last columns of the canvas with a pixel that is not black.
function litColumns(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let first = -1;
    let last = -1;
    for (let x = 0; x < c.width; ++x) {
      for (let y = 0; y < c.height; ++y) {
        const i = 4 * (y * c.width + x);
        if (d[i] || d[i + 1] || d[i + 2]) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    return {first, last};
  });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The canvas's hash once it has stayed the same for half a second (no key is held, so every
// redraw draws the same frame).
async function settledPicture(page) {
  let last = await canvasHash(page);
  for (let i = 0; i < 40; ++i) {
    await pause(500);
    const now = await canvasHash(page);
    if (now === last) return now;
    last = now;
  }
  throw new Error('the picture does not settle without a key held');
}

describe('an interactive run in the page', () => {
  test('walks the hero with the keys pressed and plays 10 s of sound without an underrun',
       async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    try {
      // Wider than 4:3: the picture takes the middle 800 x 600, a black field on either side.
      await page.setViewport({width: 1000, height: 600});
      await page.goto(`${server.url}index.html`);
      await page.waitForFunction(() => window.walkdemoAudio !== undefined);
      const console = await settledPicture(page);  // the free-memory lines, waiting for a key
      await page.click('#screen');                  // starts the sound
      await page.keyboard.press('Space');
      await pause(300);
      const map = await settledPicture(page);
      assert.notEqual(map, console, 'a key takes the program from its console to the map');
      assert.deepEqual(await litColumns(page), {first: 100, last: 899},
                       'the picture fills the largest 4:3 area, centred');

      await page.keyboard.down('ArrowRight');
      await pause(800);
      await page.keyboard.up('ArrowRight');
      const walked = await settledPicture(page);
      assert.notEqual(walked, map, 'the hero walks right while the arrow is held');
      await page.keyboard.down('ArrowDown');
      await pause(600);
      await page.keyboard.up('ArrowDown');
      assert.notEqual(await settledPicture(page), walked, 'and then down');

      const start = await page.evaluate(() => window.walkdemoAudio());
      assert.equal(start.rateHz, kChipRateHz);
      await page.waitForFunction((from, n) => window.walkdemoAudio().played >= from + n,
                                 {timeout: 30_000, polling: 200}, start.played, 10 * kChipRateHz);
      const end = await page.evaluate(() => window.walkdemoAudio());
      assert.ok(end.running, 'the audio runs');
      assert.equal(end.underruns, 0, 'no underrun');
      assert.ok(end.withSound - start.withSound > 5 * kChipRateHz, 'the music plays');

      await page.keyboard.press('Escape');
      await page.waitForFunction(
          () => document.getElementById('status').textContent.includes('ended (status 0)'),
          {timeout: 10_000});
      await page.waitForFunction(() => window.walkdemoAudio().closed, {timeout: 5_000});
      assert.equal((await page.evaluate(() => window.walkdemoAudio())).underruns, 0,
                   'the sound stops with the program');
      assert.deepEqual(errors, [], 'the page threw');
    } finally {
      await page.close();
    }
  });
});

describe('the screenshot button', () => {
  test('saves the picture the page shows as a 320 x 200 PNG, and nothing in text mode', async () => {
    const page = await browser.newPage();
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-downloads-'));
    try {
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
      await page.goto(`${server.url}index.html`);
      await page.waitForFunction(() => window.walkdemoAudio !== undefined);
      await settledPicture(page);
      await page.click('#shot');
      await page.waitForFunction(
          () => document.getElementById('status').textContent.includes('text mode'));
      await page.keyboard.press('Space');
      await pause(300);
      await settledPicture(page);
      await page.click('#shot');
      const file = path.join(downloads, 'walkdemo-001.png');
      for (let i = 0; i < 100 && !fs.existsSync(file); ++i) await pause(50);
      assert.deepEqual(fs.readdirSync(downloads), ['walkdemo-001.png']);
      const png = readRgbPng(file);
      assert.deepEqual([png.width, png.height], [320, 200]);
      // The module's picture of the shown frame, as R, G, B, A bytes.
      const shown = await page.evaluate(() => {
        const m = window.walkdemoModule;
        const at = m._walkdemo_picture();
        const bytes = m.HEAPU8.subarray(at, at + 320 * 200 * 4);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
          text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
      });
      const rgba = Buffer.from(shown, 'base64');
      const rgb = new Uint8Array(320 * 200 * 3);
      for (let i = 0; i < 320 * 200; ++i) rgb.set(rgba.subarray(i * 4, i * 4 + 3), i * 3);
      assert.ok(Buffer.from(png.rgb).equals(Buffer.from(rgb)), 'the file holds the frame shown');
      await page.keyboard.press('Escape');
    } finally {
      await page.close();
      fs.rmSync(downloads, {recursive: true, force: true});
    }
  });
});

// The picture's rectangle on a page of `w` x `h` CSS pixels: the largest 4:3 area, centred.
function pictureRect(w, h) {
  const width = Math.min(w, (h * 4) / 3);
  const height = (width * 3) / 4;
  return {left: (w - width) / 2, top: (h - height) / 2, right: (w + width) / 2, bottom: (h + height) / 2};
}

function overlaps(a, b) {
  return a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
}

// The page's run with the keys the test's sources hold; `window.walkdemoKeys()` says which.
async function openGame(viewport, query = '', setUp = null) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport(viewport);
  if (setUp) await page.evaluateOnNewDocument(setUp);
  await page.goto(`${server.url}index.html${query}`);
  await page.waitForFunction(() => window.walkdemoKeys !== undefined);
  const keysAre = async (expected) => {
    try {
      await page.waitForFunction((e) => JSON.stringify(window.walkdemoKeys()) === JSON.stringify(e),
                                 {timeout: 5_000, polling: 20}, expected);
    } catch {
      assert.deepEqual(await page.evaluate(() => window.walkdemoKeys()), expected, 'the keys held');
    }
  };
  return {page, errors, keysAre};
}

const boxOf = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
});

describe('the page around the picture', () => {
  // Past the console to the map, then Escape: the page says the program has ended.
  const runToItsEnd = async (page) => {
    await settledPicture(page);
    await page.keyboard.press('Space');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('has ended'));
  };
  // Wider than 4:3 (1280 x 800: a margin of 107 on either side), and taller.
  const viewports = [{width: 1280, height: 800}, {width: 1000, height: 600}, {width: 800, height: 1000}];
  for (const v of viewports) {
    test(`at ${v.width} x ${v.height} the buttons and the status line stay off the picture`, async () => {
      const {page, errors} = await openGame(v);
      try {
        const picture = pictureRect(v.width, v.height);
        await runToItsEnd(page);
        for (const selector of ['#bar', '#status', '#sound', '#shot', '#full']) {
          const box = await boxOf(page, selector);
          assert.ok(box.width > 0 && box.height > 0, `${selector} is shown`);
          assert.ok(box.left >= 0 && box.top >= 0 && box.right <= v.width && box.bottom <= v.height, `${selector} is on the page`);
          assert.ok(!overlaps(box, picture), `${selector} (${JSON.stringify(box)}) covers the picture`);
        }
        assert.deepEqual(errors, [], 'the page threw');
      } finally {
        await page.close();
      }
    });
  }
  // Exactly 4:3: no margin, so the line goes over the picture, on the map's top border, clear of
  // the panel in the picture's lowest fifth and of the buttons.
  test('at 1024 x 768 the status line stays off the panel and the buttons', async () => {
    const v = {width: 1024, height: 768};
    const {page, errors} = await openGame(v);
    try {
      const picture = pictureRect(v.width, v.height);
      await runToItsEnd(page);
      const line = await boxOf(page, '#status');
      assert.ok(line.width > 0 && line.height > 0, 'the line is shown');
      assert.ok(line.bottom <= picture.top + (picture.bottom - picture.top) * 0.2, `the line (${JSON.stringify(line)}) is over the map's top border`);
      assert.ok(!overlaps(line, await boxOf(page, '#bar')), 'the line covers the buttons');
      assert.deepEqual(errors, [], 'the page threw');
    } finally {
      await page.close();
    }
  });
});

describe('gamepads', () => {
  test('hold the arrows (d-pad, stick past its dead zone), Enter, Space and Escape, and let go when unplugged', async () => {
    // Puppeteer cannot plug a pad in: the page gets the test's pads from navigator.getGamepads().
    const {page, errors, keysAre} = await openGame({width: 1000, height: 600}, '', () => {
      window.testPads = [];
      navigator.getGamepads = () => window.testPads;
    });
    const pad = (index, buttons = [], axes = [0, 0]) => page.evaluate((i, b, a) => {
      const p = {index: i, connected: true, mapping: 'standard', axes: [...a, 0, 0],
                 buttons: Array.from({length: 17}, (_, n) => ({pressed: b.includes(n), value: b.includes(n) ? 1 : 0}))};
      window.testPads = window.testPads.filter((q) => q.index !== i);
      window.testPads[i] = p;
    }, index, buttons, axes);
    const unplug = (index) => page.evaluate((i) => { window.testPads = window.testPads.filter((q) => q && q.index !== i); }, index);
    // The keys given to the machine from here on.
    const givenSince = async () => {
      const from = (await page.evaluate(() => window.walkdemoKeysGiven())).length;
      return async () => (await page.evaluate(() => window.walkdemoKeysGiven())).slice(from);
    };
    try {
      const console = await settledPicture(page);
      let given = await givenSince();
      await pad(0, [0]);  // plugged in while the game runs, A down: Enter held
      await page.waitForFunction(() => window.walkdemoKeysGiven().includes('+Enter'), {timeout: 5_000, polling: 20});
      await pause(200);
      await pad(0);
      await pause(200);
      assert.deepEqual(await given(), ['+Enter', '-Enter']);
      await keysAre([]);
      const map = await settledPicture(page);
      assert.notEqual(map, console, 'A takes the program from its console to the map');

      await pad(0, [15]);  // d-pad right
      await keysAre(['ArrowRight']);
      await pause(800);
      await pad(0);
      await keysAre([]);
      const walked = await settledPicture(page);
      assert.notEqual(walked, map, 'the hero walks right while the d-pad is held');

      for (const [axes, keys] of [[[0.3, -0.3], []], [[-0.9, 0], ['ArrowLeft']], [[0, 0.8], ['ArrowDown']],
                                  [[0.7, -0.7], ['ArrowRight', 'ArrowUp']], [[0, 0], []]]) {
        await pad(0, [], axes);
        await keysAre(keys);
      }
      // The keyboard and a pad hold the same arrow: it goes up when both let go.
      given = await givenSince();
      await pad(0, [14]);
      await keysAre(['ArrowLeft']);
      await page.keyboard.down('ArrowLeft');
      await pad(0);
      await pause(100);
      await keysAre(['ArrowLeft']);
      await page.keyboard.up('ArrowLeft');
      await keysAre([]);
      assert.deepEqual(await given(), ['+ArrowLeft', '-ArrowLeft']);

      given = await givenSince();
      await pad(0, [13, 9]);  // down and Start held, then the pad is pulled out
      await keysAre(['ArrowDown', 'Space']);
      await unplug(0);
      await keysAre([]);
      assert.deepEqual(await given(), ['+ArrowDown', '+Space', '-ArrowDown', '-Space']);
      const left = await settledPicture(page);
      assert.equal(await settledPicture(page), left, 'nothing walks once the pad is gone');

      await pad(1, [8]);  // another pad: Back is Escape
      await page.waitForFunction(() => document.getElementById('status').textContent.includes('ended (status 0)'),
                                 {timeout: 10_000});
      assert.deepEqual(errors, [], 'the page threw');
    } finally {
      await page.close();
    }
  });
});

describe('touch controls', () => {
  // Fingers on the touch screen through Chromium's touch emulation, several at once.
  function fingers(page) {
    const down = new Map();
    return {
      start: async (id, x, y) => down.set(id, await page.touchscreen.touchStart(x, y)),
      move: (id, x, y) => down.get(id).move(x, y),
      end: async (id) => {
        await down.get(id).end();
        down.delete(id);
      },
    };
  }

  for (const v of [{width: 844, height: 390}, {width: 390, height: 844}]) {
    test(`at ${v.width} x ${v.height} walk the hero: a finger held on an arrow, slid to another, and two at once`, async () => {
      const viewport = {...v, hasTouch: true, isMobile: true};
      const {page, errors, keysAre} = await openGame(viewport, '?touch=1');
      try {
        const finger = fingers(page);
        const dpad = await boxOf(page, '#dpad');
        const start = await boxOf(page, '#t-start');
        const esc = await boxOf(page, '#t-esc');
        for (const [name, box] of [['d-pad', dpad], ['Start', start], ['Esc', esc]]) {
          assert.ok(box.width >= 40 && box.left >= 0 && box.top >= 0 && box.right <= v.width && box.bottom <= v.height,
                    `${name} is on the page, large enough for a finger`);
        }
        // In the free margins, beside the picture or below it, which keeps its 4:3.
        const picture = pictureRect(v.width, v.height);
        for (const [name, box] of [['d-pad', dpad], ['Start', start], ['Esc', esc]]) {
          assert.ok(!overlaps(box, picture), `the ${name} covers the picture`);
          for (const selector of ['#bar', '#status']) {
            assert.ok(!overlaps(await boxOf(page, selector), box), `${selector} covers the ${name}`);
          }
        }
        const cx = (dpad.left + dpad.right) / 2;
        const cy = (dpad.top + dpad.bottom) / 2;
        const r = dpad.width / 2;
        const console = await settledPicture(page);
        await finger.start(1, start.left + start.width / 2, start.top + start.height / 2);
        await keysAre(['Enter']);
        await finger.end(1);
        await keysAre([]);
        const map = await settledPicture(page);
        assert.notEqual(map, console, 'Start takes the program to the map');
        assert.deepEqual(await litColumns(page), {first: Math.round(picture.left), last: Math.round(picture.right) - 1}, 'the picture keeps its 4:3');

        await finger.start(1, cx + r * 0.7, cy);
        await keysAre(['ArrowRight']);
        await pause(700);
        await finger.move(1, cx + r * 0.1, cy + r * 0.7);  // slid to the down arrow without lifting
        await keysAre(['ArrowDown']);
        await pause(500);
        // A second finger on Esc while the first holds the arrow.
        await finger.start(2, esc.left + esc.width / 2, esc.top + esc.height / 2);
        await keysAre(['ArrowDown', 'Escape']);
        await finger.end(1);
        await keysAre(['Escape']);
        await finger.end(2);
        await keysAre([]);
        await page.waitForFunction(() => document.getElementById('status').textContent.includes('ended (status 0)'),
                                   {timeout: 10_000});
        assert.notEqual(await canvasHash(page), map, 'the hero walked');
        // Nothing scrolled or zoomed.
        assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]), [0, 0, 1]);
        assert.deepEqual(errors, [], 'the page threw');
      } finally {
        await page.close();
      }
    });
  }
});
