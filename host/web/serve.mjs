// serve.mjs FOLDER [PORT]: serves the web site in FOLDER on 127.0.0.1 (port 8080 by default),
// with the two headers that let a page share memory between its threads (cross-origin
// isolation), and compressed with gzip where the browser takes it. Only files that resolve
// inside FOLDER are served, only to a Host that names this server (127.0.0.1, localhost or
// [::1], with its port: a page of another name that reaches it through DNS rebinding is
// refused), and every failure is an HTTP error: the server goes on.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pipeline} from 'node:stream';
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
const kLargestGzipped = 64 << 20;     // larger files go as they are, without the wait for gzip

function fail(message) {
  console.error(`serve: ${message}`);
  process.exit(1);
}

const [folder, portText = '8080', ...rest] = process.argv.slice(2);
if (!folder || rest.length > 0) fail('usage: serve.mjs FOLDER [PORT]');
if (!/^[0-9]+$/.test(portText) || Number(portText) > 65535) {
  fail(`PORT: a number from 1 to 65535 (0: any free port), not '${portText}'`);
}
let root;
try {
  root = fs.realpathSync(folder);
} catch {
  fail(`${folder}: not found`);
}
if (!fs.existsSync(path.join(root, 'index.html'))) fail(`${folder}/index.html: not found`);

const inside = (file) => file === root || file.startsWith(root + path.sep);

// The file a request names, resolved (links followed) to a path inside the root, or an HTTP
// status; a folder stands for its index.html.
async function fileFor(url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return 400;
  }
  if (name.includes('\0')) return 400;
  let file = path.join(root, path.normalize(name));
  if (!inside(file)) return 404;
  try {
    file = await fs.promises.realpath(file);
    if (!inside(file)) return 404;
    if ((await fs.promises.stat(file)).isDirectory()) {
      file = await fs.promises.realpath(path.join(file, 'index.html'));
      if (!inside(file)) return 404;
    }
    return file;
  } catch (e) {
    return e.code === 'EACCES' || e.code === 'EPERM' ? 403 : 404;
  }
}

// The names this server answers to: the address it listens on, with its port.
let hosts = new Set();
function allowedHost(host) {
  return typeof host === 'string' && hosts.has(host.toLowerCase());
}

const kReasons = {400: 'bad request', 403: 'forbidden', 404: 'not found', 421: 'not this server',
                  500: 'cannot be read'};
function refuse(response, status) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8'}).end(`${kReasons[status]}\n`);
}

async function answer(request, response) {
  response.setHeader('Cross-Origin-Opener-Policy', 'same-origin');
  response.setHeader('Cross-Origin-Embedder-Policy', 'require-corp');
  response.setHeader('Cache-Control', 'no-cache');
  if (!allowedHost(request.headers.host)) {
    refuse(response, 421);
    return;
  }
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, {'Allow': 'GET, HEAD'}).end();
    return;
  }
  const file = await fileFor(request.url);
  if (typeof file === 'number') {
    refuse(response, file);
    return;
  }
  let handle;
  try {
    handle = await fs.promises.open(file, 'r');
  } catch (e) {
    refuse(response, e.code === 'EACCES' || e.code === 'EPERM' ? 403 : 404);
    return;
  }
  let size;
  try {
    const st = await handle.stat();
    if (!st.isFile()) throw Object.assign(new Error('not a file'), {code: 'ENOENT'});
    size = st.size;
  } catch (e) {
    await handle.close().catch(() => {});
    refuse(response, e.code === 'ENOENT' ? 404 : 500);
    return;
  }
  const ext = path.extname(file).toLowerCase();
  const headers = {'Content-Type': kTypes[ext] ?? 'application/octet-stream'};
  const gzip = !kCompressed.has(ext) && size <= kLargestGzipped &&
               /\bgzip\b/.test(request.headers['accept-encoding'] ?? '');
  if (gzip) headers['Content-Encoding'] = 'gzip';
  else headers['Content-Length'] = size;
  if (request.method === 'HEAD') {
    await handle.close().catch(() => {});
    response.writeHead(200, headers).end();
    return;
  }
  const stream = handle.createReadStream();  // closes the file when it ends or fails
  response.writeHead(200, headers);
  // A read that fails once the answer has begun can only cut the connection.
  const done = (e) => {
    if (e) response.destroy();
  };
  if (gzip) pipeline(stream, zlib.createGzip({level: 9}), response, done);
  else pipeline(stream, response, done);
}

const server = http.createServer((request, response) => {
  answer(request, response).catch((e) => {
    console.error(`serve: ${request.url}: ${e.message}`);
    refuse(response, 500);
  });
});
server.on('error', (e) => fail(`127.0.0.1:${portText}: ${e.code === 'EADDRINUSE' ? 'the port is in use' : e.message}`));
server.listen(Number(portText), '127.0.0.1', () => {
  const port = server.address().port;
  hosts = new Set([`127.0.0.1:${port}`, `localhost:${port}`, `[::1]:${port}`]);
  if (port === 80) for (const h of ['127.0.0.1', 'localhost', '[::1]']) hosts.add(h);
  console.log(`Serving ${folder} at http://127.0.0.1:${port}/`);
});
// Ended by a signal: the status says which, as every program here does (130 after Ctrl+C).
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => process.exit(128 + os.constants.signals[signal]));
}
