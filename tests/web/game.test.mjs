// The game's page in headless Chromium: a scripted run gives the native headless run's frames
// and samples exactly; an interactive run walks the hero with the test's keys and plays sound
// without an underrun.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launch, nativeDir, serve, sourceDir, webDir} from './browser.mjs';
import {readIndexedPng} from './png.mjs';

const kChipRateHz = 49716;

let server;
let browser;

// This test's own scripts, served beside the project's.
const testScripts = path.join(webDir, 'test-scripts');

before(async () => {
  fs.rmSync(testScripts, {recursive: true, force: true});
  fs.cpSync(path.join(sourceDir, 'tests/web/scripts'), testScripts, {recursive: true});
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(testScripts, {recursive: true, force: true});
});

// The native headless run of `script` (a path from webDir, where it runs, so that messages name
// it as the page does): status, standard error, shots, samples at 49716 Hz.
function nativeRun(script, maxSeconds) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-native-'));
  const wav = path.join(dir, 'run.wav');
  const args = ['--headless', '--script', script, '--wav', wav, '--rate', String(kChipRateHz)];
  if (maxSeconds) args.push('--max-seconds', String(maxSeconds));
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
    const limit = maxSeconds ? `&max-seconds=${maxSeconds}` : '';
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
  // the time limit (status 3, the samples up to then).
  const cases = [
    ['out-of-order.script', 0],
    ['unknown-key.script', 0],
    ['shots-skipped.script', 1.5],
    ['time-limit.script', 2.5],
    ['empty.script', 1],
  ];
  for (const [name, maxSeconds] of cases) {
    test(`ends as the native run does: ${name}`, async () => {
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

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('an interactive run in the page', () => {
  test('walks the hero with the keys pressed and plays 10 s of sound without an underrun',
       async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    try {
      await page.goto(`${server.url}index.html`);
      await page.waitForFunction(() => window.walkdemoAudio !== undefined);
      await pause(500);
      const console = await canvasHash(page);  // the free-memory lines, waiting for a key
      await page.click('#screen');             // starts the sound
      await page.keyboard.press('Space');
      await pause(2000);
      const map = await canvasHash(page);
      assert.notEqual(map, console, 'a key takes the program from its console to the map');
      await pause(500);
      assert.equal(await canvasHash(page), map, 'without a key held the picture stays');

      await page.keyboard.down('ArrowRight');
      await pause(800);
      await page.keyboard.up('ArrowRight');
      await pause(500);
      const walked = await canvasHash(page);
      assert.notEqual(walked, map, 'the hero walks right while the arrow is held');
      await page.keyboard.down('ArrowDown');
      await pause(600);
      await page.keyboard.up('ArrowDown');
      await pause(500);
      assert.notEqual(await canvasHash(page), walked, 'and then down');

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
