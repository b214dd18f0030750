// The song player's page in headless Chromium: a render of the title song gives rolplay's
// native render sample for sample; songs and banks that cannot be used get rolplay's own words;
// songs dropped on the page get their message, play, and download as rolplay writes the WAV.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launch, nativeDir, serve, sourceDir, webDir} from './browser.mjs';

const kChipRateHz = 49716;
const kWavHeadBytes = 44;

let server;
let browser;
let scratch;

before(async () => {
  server = await serve();
  browser = await launch();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rolplay-web-'));
});
after(async () => {
  await browser?.close();
  server?.close();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

// A folder of its own under the scratch folder holding `files` ({NAME: bytes}).
function folderWith(files) {
  const dir = fs.mkdtempSync(path.join(scratch, 'case-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  return dir;
}

// rolplay as a copy outside the build tree runs it: the build tree's rolplay falls back to the
// build's STANDARD.BNK, which the page's file system does not hold.
function rolplayOutsideBuild() {
  const copy = path.join(scratch, 'bin', 'rolplay');
  if (!fs.existsSync(copy)) {
    fs.mkdirSync(path.dirname(copy), {recursive: true});
    fs.copyFileSync(path.join(nativeDir, 'bin/rolplay'), copy);
    fs.chmodSync(copy, 0o755);
  }
  return copy;
}

// rolplay's render in `cwd`: `rolplay ARGS... -o FILE --rate 49716`; status, standard error
// without its last newline, and the WAV file's bytes (null when it wrote none).
function nativeRender(cwd, args) {
  const out = path.join(fs.mkdtempSync(path.join(scratch, 'out-')), 'render.wav');
  const run = spawnSync(rolplayOutsideBuild(),
                        [...args, '-o', out, '--rate', String(kChipRateHz)],
                        {cwd, stdio: ['ignore', 'ignore', 'pipe']});
  const status = run.status;
  const stderr = run.stderr.toString();
  const wav = fs.existsSync(out) ? fs.readFileSync(out) : null;
  return {status, message: stderr.replace(/\n$/, ''), wav};
}

function samplesOf(wav) {
  const data = wav.subarray(kWavHeadBytes);
  return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
}

const base64 = (bytes) => Buffer.from(bytes).toString('base64');

async function openPage(query) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.url}music.html${query}`);
  return {page, errors};
}

// The page's render of `query`: status, message, samples (as an Int16Array, or null).
async function webRender(query) {
  const {page, errors} = await openPage(query);
  try {
    await page.waitForFunction(() => window.rolplayResult !== undefined, {timeout: 120_000});
    const r = await page.evaluate(() => {
      const {status, message, samples} = window.rolplayResult;
      let text = null;
      if (samples) {
        const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
        text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        text = btoa(text);
      }
      return {status, message, samples: text, timing: window.rolplayTiming ?? null};
    });
    assert.deepEqual(errors, [], 'the page threw');
    const buffer = r.samples === null ? null : Buffer.from(r.samples, 'base64');
    const samples = buffer ? new Int16Array(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length)) : null;
    return {status: r.status, message: r.message, samples, timing: r.timing};
  } finally {
    await page.close();
  }
}

describe('a render named in the URL', () => {
  test('the title song is rolplay\'s native render, sample for sample', async () => {
    const native = nativeRender(webDir, ['songs/TITLE.ROL']);
    assert.equal(native.status, 0);
    const web = await webRender('?song=songs/TITLE.ROL&render=1');
    assert.equal(web.status, 0, web.message);
    assert.equal(web.message, native.message);
    const expected = samplesOf(native.wav);
    assert.ok(expected.length > kChipRateHz * 10, 'the native render holds the song');
    assert.equal(web.samples.length, expected.length);
    const first = web.samples.findIndex((s, i) => s !== expected[i]);
    assert.equal(first, -1, `the samples differ from sample ${first} on`);
    console.log(`# title song: ${(web.timing.seconds).toFixed(1)} s rendered in ` +
                `${(web.timing.elapsedMs / 1000).toFixed(2)} s in the page ` +
                `(${(web.timing.seconds / (web.timing.elapsedMs / 1000)).toFixed(1)}x real time)`);
  });

  // What cannot be rendered gets rolplay's status and words, and no samples.
  const cases = [
    {what: 'a song that is not there', song: 'songs/NOPE.ROL'},
    {what: 'a bank named as the song', song: 'songs/STANDARD.BNK'},
    {what: 'a song named as the bank', song: 'songs/TITLE.ROL', bank: 'songs/TITLE.ROL'},
    {what: 'a bank that is not there', song: 'songs/TITLE.ROL', bank: 'songs/NONE.BNK'},
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const native = nativeRender(webDir, [c.song, ...(c.bank ? ['--bank', c.bank] : [])]);
      assert.equal(native.status, 2);
      const web = await webRender(`?song=${c.song}${c.bank ? `&bank=${c.bank}` : ''}&render=1`);
      assert.equal(web.status, native.status);
      assert.equal(web.message, native.message);
      assert.equal(web.samples, null);
    });
  }
});

// The player's page as a user has it: files dropped on it, the buttons.
describe('the player', () => {
  const title = fs.readFileSync(path.join(webDir, 'songs/TITLE.ROL'));
  let page;
  let errors;
  let downloads;

  before(async () => {
    ({page, errors} = await openPage(''));
    await page.waitForFunction(() => window.rolplayPage !== undefined, {timeout: 60_000});
    downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const client = await page.createCDPSession();
    await client.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  });
  after(async () => {
    assert.deepEqual(errors, [], 'the page threw');
    await page?.close();
  });

  const drop = (files) => page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const f of list) {
      const bytes = Uint8Array.from(atob(f.bytes), (c) => c.charCodeAt(0));
      dt.items.add(new File([bytes], f.name));
    }
    document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
  }, Object.entries(files).map(([name, bytes]) => ({name, bytes: base64(bytes)})));

  const state = () => page.evaluate(() => window.rolplayPage.state());
  const until = (condition, timeout = 60_000) =>
    page.waitForFunction(condition, {timeout, polling: 50});

  // Damaged and wrong files: each gets rolplay's message, and the page goes on to the next.
  const bad = [
    {what: 'a song cut short in its header', files: {'CUT.ROL': title.subarray(0, 20)}},
    {what: 'a song cut short in a track', files: {'TORN.ROL': title.subarray(0, 400)}},
    {what: 'an empty file', files: {'EMPTY.ROL': Buffer.alloc(0)}},
    {what: 'a Standard MIDI file', files: {'TUNE.ROL': Buffer.from([0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96])}},
    {what: 'a name without a dot', files: {'TITLE': title}},
  ];
  for (const c of bad) {
    test(`${c.what} gets rolplay's message`, async () => {
      const [song] = Object.keys(c.files);
      const native = nativeRender(folderWith(c.files), [song]);
      assert.equal(native.status, 2);
      await drop(c.files);
      await until(() => !window.rolplayPage.state().busy && window.rolplayPage.state().messages !== '');
      const s = await state();
      assert.equal(s.status, native.status);
      // Only the way to name a bank differs: a command line's option, the page's files.
      assert.equal(s.messages, native.message.replace('(name one with --bank BANK)', '(drop or choose one with the song)'));
      assert.equal(await page.$eval('#messages', (e) => e.textContent), s.messages);
      assert.deepEqual([s.play, s.download], [false, false], 'Play and Download are off after a song that cannot be played');
      await page.keyboard.press('Space');
      assert.equal((await state()).busy, false, 'nor does Space play it');
    });
  }

  test('a song dropped without a bank plays with songs/STANDARD.BNK, and the buttons come back', async () => {
    const files = {'TITLE.ROL': title};
    // rolplay with the site's STANDARD.BNK beside the song.
    const native = nativeRender(folderWith({...files, 'STANDARD.BNK': fs.readFileSync(path.join(webDir, 'songs/STANDARD.BNK'))}), ['TITLE.ROL']);
    assert.equal(native.status, 0);
    await drop(files);
    await until(() => window.rolplayPage.state().busy && window.rolplayPage.state().info !== '');
    const s = await state();
    assert.match(s.info, /^TITLE\.ROL with STANDARD\.BNK: 1:28/);
    assert.equal(s.messages, native.message);
    assert.match(await page.$eval('#chosen', (e) => e.textContent), /songs\/STANDARD\.BNK/);
    await page.click('#stop');
    await until(() => !window.rolplayPage.state().busy);
    const after = await state();
    assert.deepEqual([after.play, after.download], [true, true]);
  });

  test('a drop with a file that cannot be read says so and frees all it loaded', async () => {
    const before = await state();
    const message = await page.evaluate(async (bytes) => {
      // A File whose reading fails, as one removed or locked after the drop does.
      const unreadable = new File([''], 'LOCKED.BNK');
      unreadable.arrayBuffer = () => Promise.reject(new DOMException('the file could not be read', 'NotReadableError'));
      const song = new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], 'BIG.ROL');
      const e = new DragEvent('drop', {bubbles: true, cancelable: true});
      Object.defineProperty(e, 'dataTransfer', {value: {files: [song, unreadable]}});
      document.body.dispatchEvent(e);
      await new Promise((r) => setTimeout(r, 500));
      return document.getElementById('messages').textContent;
    }, base64(title));
    assert.match(message, /^rolplay: LOCKED\.BNK: cannot be read: /);
    const s = await state();
    assert.deepEqual(s.files, before.files, 'the module keeps only the chosen song\'s files');
    assert.equal(s.folders, before.folders);
    assert.deepEqual([s.play, s.download], [before.play, before.download], 'the song chosen before stays chosen');
  });

  test('a song dropped with a bank of its name lacking instruments plays, stops and downloads as rolplay renders it', async () => {
    const small = path.join(scratch, 'SMALL.BNK');
    execFileSync(path.join(nativeDir, 'bin/bnkc'), [path.join(sourceDir, 'tests/fixtures/music/small.bnktxt'), '-o', small]);
    const files = {'TITLE.ROL': title, 'TITLE.BNK': fs.readFileSync(small)};
    const native = nativeRender(folderWith(files), ['TITLE.ROL']);
    assert.equal(native.status, 0);
    assert.match(native.message, /TITLE\.BNK: lacks \d+ of the song's instruments/);

    await drop(files);
    // It plays: the progress line counts the time and the measures, the worklet gets sound.
    await until(() => /^0:0[2-9] \/ 1:28 {3}measure \d+ beat \d$/.test(window.rolplayPage.state().progress));
    await until(() => window.rolplayPage.state().audio.played > 0);
    let s = await state();
    assert.equal(s.busy, true);
    assert.equal(s.messages, native.message);
    assert.match(s.info, /^TITLE\.ROL with TITLE\.BNK: 1:28, 172 beats of 4 to a measure/);
    console.log(`# playing: ${s.audio.played} samples, ${s.audio.underruns} underruns`);

    await page.click('#stop');
    await until(() => !window.rolplayPage.state().busy);
    s = await state();
    assert.equal(s.status, 0, s.messages);
    assert.equal(await page.$eval('#state', (e) => e.textContent), 'Stopped');

    await page.click('#wav');
    const file = path.join(downloads, 'TITLE.wav');
    await until(() => !window.rolplayPage.state().busy, 120_000);
    for (let i = 0; i < 600 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 100));
    const wav = fs.readFileSync(file);
    assert.equal(wav.length, native.wav.length);
    assert.ok(wav.equals(native.wav), 'the downloaded WAV is rolplay\'s, byte for byte');
  });

  test('a render longer than the page keeps ends at 600 modelled seconds, as rolplay --max-seconds 600 does', async () => {
    // One voice for 12 minutes: two long notes at a slow tempo.
    const text = path.join(scratch, 'long.roltxt');
    fs.writeFileSync(text, 'ticks_per_beat 1\nbeats_per_measure 4\nbasic_tempo 10\ntempo 0 1.0\n\n' +
                           'voice 0\n  instr 0 piano1\n  notes 60/70 62/50\n');
    const long = path.join(scratch, 'LONG.ROL');
    execFileSync(path.join(nativeDir, 'bin/rolc'), [text, '-o', long]);
    const files = {'LONG.ROL': fs.readFileSync(long), 'STANDARD.BNK': fs.readFileSync(path.join(webDir, 'songs/STANDARD.BNK'))};
    const native = nativeRender(folderWith(files), ['LONG.ROL', '--max-seconds', '600']);
    assert.equal(native.status, 3);

    await drop(files);
    await until(() => window.rolplayPage.state().busy);
    await page.click('#stop');
    await until(() => !window.rolplayPage.state().busy);
    await page.click('#wav');
    await until(() => window.rolplayPage.state().busy);
    await until(() => !window.rolplayPage.state().busy, 300_000);
    const s = await state();
    assert.equal(s.status, native.status);
    assert.equal(s.messages, native.message.replace('(--max-seconds)', "(the page's longest render)"));
    const file = path.join(downloads, 'LONG.wav');
    for (let i = 0; i < 600 && !(fs.existsSync(file) && fs.statSync(file).size === native.wav.length); ++i) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(fs.readFileSync(file).equals(native.wav), 'the downloaded WAV is rolplay\'s, byte for byte');
  });

  test('the title song loops until stopped', async () => {
    await page.click('#title');
    await until(() => window.rolplayPage.state().busy);
    await page.click('#stop');
    await until(() => !window.rolplayPage.state().busy);
    await page.click('#loop');
    await page.click('#play');
    await until(() => /^0:0[1-9] \/ 1:28 .* {3}play 1$/.test(window.rolplayPage.state().progress));
    const s = await state();
    assert.equal(s.messages, '');
    assert.match(s.info, /^TITLE\.ROL with STANDARD\.BNK: 1:28/);
    await page.click('#stop');
    await until(() => !window.rolplayPage.state().busy);
  });

  test('a song named in the URL asks the server for no bank that is not there', async () => {
    const {page: p, errors: thrown} = await openPage('');
    const failed = [];
    p.on('console', (m) => { if (m.type() === 'error') failed.push(m.text()); });
    p.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
    try {
      await p.waitForFunction(() => window.rolplayPage !== undefined, {timeout: 60_000});
      await p.click('#title');
      await p.waitForFunction(() => window.rolplayPage.state().info !== '', {timeout: 60_000, polling: 50});
      assert.match(await p.evaluate(() => window.rolplayPage.state().info), /^TITLE\.ROL with STANDARD\.BNK/);
      await p.click('#stop');
      await p.waitForFunction(() => !window.rolplayPage.state().busy, {timeout: 60_000, polling: 50});
      assert.deepEqual(failed, []);
      assert.deepEqual(thrown, []);
    } finally {
      await p.close();
    }
  });

  test('every worklet let go of its ring, and only the chosen song\'s files are kept', async () => {
    const s = await state();
    assert.equal(s.unanswered, 0);
    assert.equal(s.folders, 1);
  });
});
