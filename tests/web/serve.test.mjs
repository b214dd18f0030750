// The site folder and the server: the build's site holds the pages, the module and the data
// only; host/web/serve.mjs serves what resolves inside its folder to a Host that names it,
// answers every failure with an HTTP error and goes on.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import zlib from 'node:zlib';

import {sourceDir, webDir} from './browser.mjs';

// Serves `folder`; resolves to {port, close()} once the server listens. `asNobody`: when the
// test runs as root, whom file modes do not stop, the server runs as `nobody`, from a copy of
// serve.mjs in a folder of its own (the source tree may be closed to others).
function serveFolder(folder, {asNobody = false} = {}) {
  let script = path.join(sourceDir, 'host/web/serve.mjs');
  let options = {};
  let copy = null;
  if (asNobody && process.getuid && process.getuid() === 0) {
    copy = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-server-'));
    fs.chmodSync(copy, 0o755);
    fs.copyFileSync(script, path.join(copy, 'serve.mjs'));
    script = path.join(copy, 'serve.mjs');
    options = {uid: 65534, gid: 65534, cwd: copy};
  }
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [script, folder, '0'], {stdio: ['ignore', 'pipe', 'pipe'], ...options});
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const found = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found) {
        resolve({port: Number(found[1]), close: () => {
          server.kill('SIGTERM');
          if (copy) fs.rmSync(copy, {recursive: true, force: true});
        }});
      }
    });
    server.stderr.on('data', (chunk) => process.stderr.write(chunk));
    server.on('exit', (code) => reject(new Error(`the server ended with status ${code}`)));
  });
}

// One request: status, headers and the body (the first `most` bytes only, then the connection
// is cut), decompressed when it came gzipped.
function get(port, target, {host = `127.0.0.1:${port}`, method = 'GET', gzip = false, most = Infinity} = {}) {
  return new Promise((resolve, reject) => {
    const headers = gzip ? {'Accept-Encoding': 'gzip'} : {};
    if (host !== null) headers.Host = host;
    const request = http.request({host: '127.0.0.1', port, path: target, method, headers, setHost: false}, (response) => {
      const chunks = [];
      let length = 0;
      response.on('data', (chunk) => {
        chunks.push(chunk);
        length += chunk.length;
        if (length >= most) {
          response.destroy();
          finish();
        }
      });
      let finished = false;
      const finish = () => {
        if (finished) return;
        finished = true;
        let body = Buffer.concat(chunks);
        if (response.headers['content-encoding'] === 'gzip' && length < most) body = zlib.gunzipSync(body);
        resolve({status: response.statusCode, headers: response.headers, body});
      };
      response.on('end', finish);
      response.on('error', finish);
    });
    request.on('error', reject);
    request.end();
  });
}

describe('the site folder', () => {
  test('holds the pages, the module, the scripts and the songs, and nothing of the build', () => {
    const found = [];
    const walk = (dir, prefix) => {
      for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
        const name = prefix + entry.name;
        if (entry.isDirectory()) walk(path.join(dir, entry.name), `${name}/`);
        else found.push(name);
      }
    };
    walk(webDir, '');
    const expected = [
      ...fs.readdirSync(path.join(sourceDir, 'host/web/page')),
      ...fs.readdirSync(path.join(sourceDir, 'tests/scripts')).filter((n) => n.endsWith('.script')).map((n) => `scripts/${n}`),
      'songs/STANDARD.BNK', 'songs/TITLE.ROL', 'songs/index.json',
      'walkdemo.data', 'walkdemo.js', 'walkdemo.wasm', 'walkdemo.worker.js',
    ];
    assert.deepEqual(found.sort(), expected.sort());
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(webDir, 'songs/index.json'), 'utf8')).sort(),
                     fs.readdirSync(path.join(webDir, 'songs')).filter((n) => n !== 'index.json').sort());
  });

  test('served, it answers for its files and not for the build folder around it', async () => {
    const s = await serveFolder(webDir);
    try {
      for (const name of ['index.html', 'music.html', 'walkdemo.wasm', 'songs/TITLE.ROL']) {
        const r = await get(s.port, `/${name}`, {gzip: true});
        assert.equal(r.status, 200, name);
        assert.ok(r.body.equals(fs.readFileSync(path.join(webDir, name))), `${name}: the file's bytes`);
        assert.equal(r.headers['cross-origin-opener-policy'], 'same-origin');
        assert.equal(r.headers['cross-origin-embedder-policy'], 'require-corp');
      }
      for (const target of ['/CMakeCache.txt', '/build.ninja', '/compile_commands.json',
                            '/../CMakeCache.txt', '/%2e%2e/build.ninja', '/CMakeFiles/']) {
        assert.equal((await get(s.port, target)).status, 404, target);
      }
    } finally {
      s.close();
    }
  });
});

describe('the server', () => {
  let folder;
  let outside;
  let s;

  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-serve-'));
    outside = fs.mkdtempSync(path.join(os.tmpdir(), 'walkdemo-outside-'));
    fs.chmodSync(folder, 0o755);
    fs.chmodSync(outside, 0o755);
    fs.writeFileSync(path.join(folder, 'index.html'), '<!doctype html><title>t</title>\n');
    fs.mkdirSync(path.join(folder, 'songs'));
    fs.writeFileSync(path.join(folder, 'songs/a.txt'), 'a file inside\n'.repeat(100));
    fs.writeFileSync(path.join(folder, 'locked.bnk'), 'no one may read this\n', {mode: 0o000});
    fs.chmodSync(path.join(folder, 'locked.bnk'), 0o000);
    // Sparse: 3 GiB of holes, more than one read of the whole file can take.
    fs.closeSync(fs.openSync(path.join(folder, 'huge.rol'), 'w'));
    fs.truncateSync(path.join(folder, 'huge.rol'), 3 * 2 ** 30);
    fs.writeFileSync(path.join(outside, 'secret.txt'), 'outside the folder\n');
    fs.mkdirSync(path.join(outside, 'dir'));
    fs.writeFileSync(path.join(outside, 'dir/index.html'), 'an index outside\n');
    fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(folder, 'out.txt'));
    fs.symlinkSync(path.join(outside, 'dir'), path.join(folder, 'outdir'));
    fs.symlinkSync('songs/a.txt', path.join(folder, 'in.txt'));
    s = await serveFolder(folder, {asNobody: true});
  });
  after(() => {
    s?.close();
    for (const dir of [folder, outside]) if (dir) fs.rmSync(dir, {recursive: true, force: true});
  });

  // After every case the server still answers.
  const stillServes = async () => {
    const r = await get(s.port, '/');
    assert.equal(r.status, 200, 'the server goes on');
    assert.match(r.body.toString(), /<title>t<\/title>/);
  };

  test('a file it cannot read is a 403, and the server goes on', async () => {
    for (const method of ['GET', 'HEAD']) {
      const r = await get(s.port, '/locked.bnk', {method});
      assert.equal(r.status, 403, method);
      await stillServes();
    }
  });

  test('a file over 2 GiB streams with its length, gzip or not, and the server goes on', async () => {
    for (const gzip of [false, true]) {
      const r = await get(s.port, '/huge.rol', {gzip, most: 1 << 20});
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-length'], String(3 * 2 ** 30));
      assert.equal(r.headers['content-encoding'], undefined);
      assert.ok(r.body.length >= 1 << 20 && r.body.subarray(0, 1 << 20).every((b) => b === 0));
      await stillServes();
    }
  });

  test('a small file comes whole, gzipped where asked', async () => {
    const bytes = fs.readFileSync(path.join(folder, 'songs/a.txt'));
    for (const gzip of [false, true]) {
      const r = await get(s.port, '/songs/a.txt', {gzip});
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-encoding'], gzip ? 'gzip' : undefined);
      assert.ok(r.body.equals(bytes));
    }
  });

  test('links that resolve outside the folder and paths that climb out of it are refused', async () => {
    const cases = [
      ['/out.txt', 404], ['/outdir/', 404], ['/outdir/index.html', 404],
      ['/../' + path.basename(outside) + '/secret.txt', 404],
      ['/%2e%2e/' + path.basename(outside) + '/secret.txt', 404],
      ['/songs/..%2f..%2f' + path.basename(outside) + '%2fsecret.txt', 404],
      ['/songs/../../etc/passwd', 404],
      ['/%00', 400], ['/%zz', 400],
      ['/in.txt', 200],  // a link inside to inside
      ['/songs/../songs/a.txt', 200],
    ];
    for (const [target, status] of cases) {
      const r = await get(s.port, target);
      assert.equal(r.status, status, target);
      assert.doesNotMatch(r.body.toString(), /outside/, target);
    }
    await stillServes();
  });

  test('only a Host that names the server is answered', async () => {
    const cases = [
      [`127.0.0.1:${s.port}`, 200], [`localhost:${s.port}`, 200], [`LocalHost:${s.port}`, 200],
      [`[::1]:${s.port}`, 200],
      [`evil.example:${s.port}`, 421], ['evil.example', 421], [`127.0.0.1:${s.port + 1}`, 421],
      ['127.0.0.1', 421], [`127.0.0.2:${s.port}`, 421], [`localhost.evil.example:${s.port}`, 421],
      [null, 400],  // no Host at all: HTTP/1.1 requires one, and Node's server says so
    ];
    for (const [host, status] of cases) {
      assert.equal((await get(s.port, '/', {host})).status, status, String(host));
    }
  });
});
