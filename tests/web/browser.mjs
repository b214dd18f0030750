// What the web tests share: the site served from build/web/site on a free port of 127.0.0.1 (by
// host/web/serve.mjs, with its headers), and a headless Chromium driven by puppeteer-core.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = process.env.WALKDEMO_WEB_DIR ?? path.join(sourceDir, 'build/web/site');
export const nativeDir = process.env.WALKDEMO_NATIVE_DIR ?? path.join(sourceDir, 'build/release');

// Serves `folder` (the site by default); resolves to {url, close()} once the server listens.
export function serve(folder = webDir) {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [path.join(sourceDir, 'host/web/serve.mjs'), folder, '0'],
                         {stdio: ['ignore', 'pipe', 'inherit']});
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const found = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found) resolve({url: found[0], close: () => server.kill('SIGTERM')});
    });
    server.on('exit', (code) => reject(new Error(`the server ended with status ${code}`)));
  });
}

// A headless Chromium of its own (a fresh profile, nothing that reaches the network).
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args,
    userDataDir: profile,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}
