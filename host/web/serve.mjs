// serve.mjs FOLDER [PORT]: serves FOLDER on 127.0.0.1 (port 8080 by default) for the web pages,
// with the two headers that let a page share memory between its threads (cross-origin
// isolation), and compressed with gzip where the browser takes it.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.json': 'application/json',
  '.script': 'text/plain; charset=utf-8',
  '.rol': 'application/octet-stream',
  '.bnk': 'application/octet-stream',
};
const kCompressed = new Set(['.png']);  // already compressed

function fail(message) {
  console.error(`serve: ${message}`);
  process.exit(1);
}

const [folder, portText = '8080', ...rest] = process.argv.slice(2);
if (!folder || rest.length > 0) fail('usage: serve.mjs FOLDER [PORT]');
if (!/^[0-9]+$/.test(portText) || Number(portText) > 65535) {
  fail(`PORT: a number from 1 to 65535 (0: any free port), not '${portText}'`);
}
const root = path.resolve(folder);
if (!fs.existsSync(path.join(root, 'index.html'))) fail(`${folder}/index.html: not found`);

// The file a request names, beneath the root only; a folder stands for its index.html.
function fileFor(url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (name.includes('\0')) return null;
  let file = path.join(root, path.normalize(name));
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  try {
    if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    return fs.statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

const server = http.createServer((request, response) => {
  response.setHeader('Cross-Origin-Opener-Policy', 'same-origin');
  response.setHeader('Cross-Origin-Embedder-Policy', 'require-corp');
  response.setHeader('Cache-Control', 'no-cache');
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, {'Allow': 'GET, HEAD'}).end();
    return;
  }
  const file = fileFor(request.url);
  if (!file) {
    response.writeHead(404, {'Content-Type': 'text/plain; charset=utf-8'}).end('not found\n');
    return;
  }
  const ext = path.extname(file).toLowerCase();
  let body = fs.readFileSync(file);
  const headers = {'Content-Type': kTypes[ext] ?? 'application/octet-stream'};
  if (!kCompressed.has(ext) && /\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
    body = zlib.gzipSync(body, {level: 9});
    headers['Content-Encoding'] = 'gzip';
  }
  headers['Content-Length'] = body.length;
  response.writeHead(200, headers);
  response.end(request.method === 'HEAD' ? undefined : body);
});
server.on('error', (e) => fail(`127.0.0.1:${portText}: ${e.code === 'EADDRINUSE' ? 'the port is in use' : e.message}`));
server.listen(Number(portText), '127.0.0.1', () => {
  console.log(`Serving ${folder} at http://127.0.0.1:${server.address().port}/`);
});
// Ended by a signal: the status says which, as every program here does (130 after Ctrl+C).
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => process.exit(128 + os.constants.signals[signal]));
}
