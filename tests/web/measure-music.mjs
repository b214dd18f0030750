// node tests/web/measure-music.mjs: what a visitor downloads for the player's page (compressed,
// as the server sends it) and how fast the chip renders the title song in the browser, against
// rolplay's native render. A measurement to read, never a test.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launch, nativeDir, serve, webDir} from './browser.mjs';

const kChipRateHz = 49716;
const runs = 5;
const server = await serve();
const browser = await launch();

const page = await browser.newPage();
const sizes = new Map();
page.on('response', (response) => {
  const headers = response.headers();
  sizes.set(new URL(response.url()).pathname,
            {length: Number(headers['content-length'] ?? 0), encoding: headers['content-encoding'] ?? ''});
});
await page.goto(`${server.url}music.html`);
await page.waitForFunction(() => window.rolplayPage !== undefined, {timeout: 120_000});
let total = 0;
console.log('music.html:');
for (const [file, {length, encoding}] of sizes) {
  total += length;
  console.log(`  ${file.padEnd(28)} ${String(length).padStart(9)} bytes ${encoding}`);
}
console.log(`  ${'total'.padEnd(28)} ${String(total).padStart(9)} bytes`);

// The title song's render: the player's run on its worker, from the start call to its end.
const times = [];
let seconds = 0;
for (let i = 0; i < runs; ++i) {
  await page.goto(`${server.url}music.html?song=songs/TITLE.ROL&render=1`);
  await page.waitForFunction(() => window.rolplayResult !== undefined, {timeout: 120_000});
  const t = await page.evaluate(() => window.rolplayTiming);
  times.push(t.elapsedMs);
  seconds = t.seconds;
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rolplay-measure-'));
const native = [];
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  execFileSync(path.join(nativeDir, 'bin/rolplay'),
               [path.join(webDir, 'songs/TITLE.ROL'), '-o', path.join(dir, 'title.wav'), '--rate', String(kChipRateHz)],
               {stdio: 'ignore'});
  native.push(Number(process.hrtime.bigint() - start) / 1e6);
}
fs.rmSync(dir, {recursive: true, force: true});
const line = (what, list) => {
  const best = Math.min(...list);
  const median = [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`  ${what.padEnd(34)} best ${best.toFixed(0)} ms (${(seconds / best * 1000).toFixed(1)}x real time), ` +
              `median ${median.toFixed(0)} ms (${(seconds / median * 1000).toFixed(1)}x)`);
};
console.log(`TITLE.ROL, ${seconds.toFixed(2)} s of sound at ${kChipRateHz} Hz, ${runs} runs:`);
line('page (the player on its worker)', times);
line('native rolplay process', native);
await browser.close();
server.close();
