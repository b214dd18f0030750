// node tests/web/measure.mjs: what a visitor downloads for each page (compressed, as the server
// sends it) and how fast a scripted run goes in the browser, against the native headless run.
// A measurement to read, never a test.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launch, nativeDir, serve, sourceDir} from './browser.mjs';

const server = await serve();
const browser = await launch();

async function transferred(url, ready) {
  const page = await browser.newPage();
  const sizes = new Map();
  page.on('response', async (response) => {
    const headers = response.headers();
    const length = Number(headers['content-length'] ?? 0);
    sizes.set(new URL(response.url()).pathname, {length, encoding: headers['content-encoding'] ?? ''});
  });
  await page.goto(url);
  await page.waitForFunction(ready, {timeout: 120_000});
  await page.close();
  return sizes;
}

for (const [name, ready] of [['index.html', () => window.walkdemoAudio !== undefined]]) {
  const sizes = await transferred(server.url + name, ready);
  let total = 0;
  console.log(`${name}:`);
  for (const [file, {length, encoding}] of sizes) {
    total += length;
    console.log(`  ${file.padEnd(28)} ${String(length).padStart(9)} bytes ${encoding}`);
  }
  console.log(`  ${'total'.padEnd(28)} ${String(total).padStart(9)} bytes`);
}

// The demo script, without pacing: modelled seconds per wall second, page and native.
const script = path.join(sourceDir, 'tests/scripts/demo.script');
const page = await browser.newPage();
await page.goto(server.url + 'index.html');  // the module compiled once
await page.waitForFunction(() => window.walkdemoAudio !== undefined);
const runs = 5;
let webMs = Infinity;
let modelled = 0;
for (let i = 0; i < runs; ++i) {
  await page.goto(`${server.url}index.html?script=scripts/demo.script`);
  const t = await page.evaluate(async () => {
    while (window.walkdemoResult === undefined) await new Promise((r) => setTimeout(r, 1));
    const [run] = performance.getEntriesByName('walkdemo-script');
    return {ms: run.duration, samples: window.walkdemoResult.samples.length};
  });
  webMs = Math.min(webMs, t.ms);
  modelled = t.samples / 49716;
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-measure-'));
let nativeMs = Infinity;
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  execFileSync(path.join(nativeDir, 'bin/walkdemo'),
               ['--headless', '--script', script, '--wav', 'run.wav', '--rate', '49716'],
               {cwd: dir, stdio: 'ignore'});
  nativeMs = Math.min(nativeMs, Number(process.hrtime.bigint() - start) / 1e6);
}
fs.rmSync(dir, {recursive: true, force: true});
console.log(`demo.script, ${modelled.toFixed(2)} s modelled, best of ${runs}:`);
console.log(`  page (the run on its worker)                  ${webMs.toFixed(0)} ms: ${(modelled / webMs * 1000).toFixed(1)}x real time`);
console.log(`  native process                               ${nativeMs.toFixed(0)} ms: ${(modelled / nativeMs * 1000).toFixed(1)}x real time`);
await browser.close();
server.close();
