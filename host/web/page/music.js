// The song player's page: the module's player (host/web/rolplay_web.cpp) checks the song and the
// bank, chooses the bank and plays or renders on a worker thread; this thread puts the files
// into the module's file system, shows what the player says and feeds its samples to the audio
// worklet or to a WAV download. With ?song=PATH[&bank=PATH]&render=1 the page renders as
// `rolplay SONG -o FILE --rate 49716` does and leaves what it did in window.rolplayResult.
import {kChipRateHz} from './sound.js';

const kRunning = -1;
const kUnusable = 2;
const kWavHeadBytes = 44;
const kOpen = 4;  // the ring's word that tells the machine the page's audio runs
const kTitleSong = 'songs/TITLE.ROL';
const kSongs = 'songs';                     // the site's songs, named in songs/index.json
const kStandardBank = 'songs/STANDARD.BNK';  // the bank of a song given without one
const kPageHint = '(drop or choose one with the song)';
const kUrlHint = '(name one with &bank=PATH)';

const $ = (id) => document.getElementById(id);

function show(id, text) {
  $(id).textContent = text;
}

// A path beneath the module folder's root: the URL's path without its query, '.' and '..'.
function modulePath(url) {
  return url.split(/[?#]/)[0].split('/').filter((p) => p !== '' && p !== '.' && p !== '..').join('/');
}

function dirOf(path) {
  return path.split('/').slice(0, -1).join('/');
}

function join(dir, name) {
  return dir ? `${dir}/${name}` : name;
}

function stemOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function isBank(name) {
  return /\.bnk$/i.test(name);
}

// Every file beneath `dir` in the module's file system.
function walk(FS, dir) {
  const found = [];
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = `${dir}/${name}`;
    if (FS.isDir(FS.stat(path).mode)) found.push(...walk(FS, path));
    else found.push(path);
  }
  return found;
}

function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// The player in the module: one run at a time.
class Player {
  constructor(m, listing) {
    this.m = m;
    this.listing = listing;  // the files in songs/, or null when the site does not say
    this.standard = null;    // songs/STANDARD.BNK's bytes, once fetched
    this.folders = 0;
    m.FS.mkdirTree('/drop');  // the files dropped or picked, a folder for each choice
    m.FS.mkdirTree('/web');   // the files named by URL
  }

  // A fresh folder of the module's file system for one choice's files.
  folder(kind) {
    const dir = `/${kind}/${++this.folders}`;
    this.m.FS.mkdirTree(dir);
    return dir;
  }

  // Removes a folder of a choice no longer made, and what it holds.
  forget(folder) {
    const FS = this.m.FS;
    const remove = (path) => {
      if (FS.isDir(FS.stat(path).mode)) {
        for (const name of FS.readdir(path)) if (name !== '.' && name !== '..') remove(`${path}/${name}`);
        FS.rmdir(path);
      } else {
        FS.unlink(path);
      }
    };
    try {
      remove(folder);
    } catch (e) {
      console.error(`rolplay: ${folder}: not removed (${e.message})`);
    }
  }

  // songs/STANDARD.BNK, for a song given without a bank of its own or STANDARD.BNK beside it.
  async standardBank() {
    if (!this.standard) {
      const got = await fetchBytes(kStandardBank);
      if (got.problem) return null;
      this.standard = got.bytes;
    }
    return this.standard;
  }

  // Puts songs/STANDARD.BNK beside the song in `folder` unless a STANDARD.BNK (in any case) is
  // there: rolplay then plays with it when the song has no usable bank of its own name, as it
  // plays with the installed one natively. True when it was put there.
  async standardBeside(folder, song) {
    const dir = dirOf(`${folder}/${song}`);
    if (this.m.FS.readdir(dir).some((n) => n.toUpperCase() === 'STANDARD.BNK')) return false;
    const bytes = await this.standardBank();
    if (!bytes) return false;
    this.m.FS.writeFile(`${dir}/STANDARD.BNK`, bytes);
    return true;
  }

  write(folder, path, bytes) {
    const dir = dirOf(path);
    if (dir) this.m.FS.mkdirTree(`${folder}/${dir}`);
    this.m.FS.writeFile(`${folder}/${path}`, bytes);
  }

  // Starts a render (play false) or a play of the choice; 0, or the status it could not start with.
  start(choice, play, loops) {
    return this.m.ccall('rolplay_start', 'number',
                        ['string', 'string', 'string', 'number', 'number', 'string'],
                        [choice.folder, choice.song, choice.bank ?? '', play ? 1 : 0, loops,
                         choice.hint]);
  }

  status() { return this.m._rolplay_status(); }
  stop() { this.m._rolplay_stop(); }
  text(name) { return this.m.UTF8ToString(this.m[`_rolplay_${name}`]()); }
  ring() { return this.m._rolplay_audio_ring(); }

  // After a render that ran its course: the samples and the WAV file's header, copied out.
  rendered() {
    const m = this.m;
    const at = m._rolplay_samples();
    if (!at) return null;
    const samples = m.HEAP16.slice(at >> 1, (at >> 1) + m._rolplay_sample_count());
    const head = m._rolplay_wav_head();
    return {samples, head: m.HEAPU8.slice(head, head + kWavHeadBytes)};
  }

  // Resolves to the status once the run has ended, calling `each` as it goes.
  finished(each = () => {}) {
    return new Promise((resolve) => {
      const poll = () => {
        each();
        const s = this.status();
        if (s === kRunning) setTimeout(poll, 15);
        else resolve(s);
      };
      poll();
    });
  }
}

// The page's sound: an AudioContext at the chip's rate (the browser resamples to the device)
// and the worklet that drains a run's ring. Browsers start sound only after a key or a click.
class Speaker {
  constructor(m) {
    this.m = m;
    this.context = null;
    this.ready = null;
    this.node = null;
    this.connecting = null;
    this.unanswered = 0;  // worklets that did not let go of their ring (kept, never freed)
  }

  // Called from a key or a click.
  wake() {
    if (!this.context) {
      this.context = new AudioContext({sampleRate: kChipRateHz, latencyHint: 'interactive'});
      this.ready = this.context.audioWorklet.addModule('audio-worklet.js');
    }
    if (this.context.state !== 'running') this.context.resume().catch(() => {});
    return this.ready;
  }

  // Plays the ring at module address `ring`. The ring before must have been let go.
  connect(ring) {
    this.connecting = this.open(ring);
    return this.connecting;
  }

  async open(ring) {
    await this.wake();
    const m = this.m;
    this.node = new AudioWorkletNode(this.context, 'ring-player', {
      numberOfInputs: 0,
      outputChannelCount: [1],
      processorOptions: {memory: m.HEAPU8.buffer, ring, frames: m._walkdemo_audio_ring_frames()},
    });
    this.node.connect(this.context.destination);
    this.lastStats = null;
    this.header = new Int32Array(m.HEAPU8.buffer, ring, 8);
  }

  // Resolves to true once the worklet has let go of the ring it played, if any: the run that
  // owns the ring may then be freed. False when it does not answer (a context that does not
  // run): the ring must then be kept.
  async release() {
    await this.connecting?.catch(() => {});
    this.connecting = null;
    const node = this.node;
    if (!node) return true;
    this.node = null;
    this.lastStats = this.statsOf(node);
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        ++this.unanswered;
        resolve(false);
      }, 2000);
      node.port.onmessage = (e) => {
        if (e.data !== 'stopped') return;
        clearTimeout(timer);
        node.disconnect();
        resolve(true);
      };
      node.port.postMessage('stop');
    });
  }

  statsOf(node) {
    if (!node) return this.lastStats ?? {played: 0, underruns: 0};
    return {played: Atomics.load(this.header, 5) >>> 0, underruns: Atomics.load(this.header, 3) >>> 0};
  }

  // What the worklet has played of the last ring: samples, underruns.
  stats() {
    return this.statsOf(this.node);
  }
}

async function fetchBytes(url) {
  try {
    const response = await fetch(url);
    if (!response.ok) return {problem: response.status === 404 ? 'not found' : `cannot be read: ${response.statusText}`};
    return {bytes: new Uint8Array(await response.arrayBuffer())};
  } catch (e) {
    return {problem: `cannot be read: ${e.message}`};
  }
}

// A song named by its URL (relative to the page), with its bank or the banks rolplay would
// look for beside it: the song's name .BNK (.bnk for a song in .rol), then STANDARD.BNK.
// A bank asked for in songs/ that the listing does not name is not asked of the server.
async function fromUrl(player, songUrl, bankUrl) {
  const folder = player.folder('web');
  const failed = (problem) => {
    player.forget(folder);
    return {problem};
  };
  const song = modulePath(songUrl) || 'song';
  const got = await fetchBytes(songUrl);
  if (got.problem) return failed(`rolplay: ${songUrl}: ${got.problem}`);
  player.write(folder, song, got.bytes);
  let bank = null;
  if (bankUrl) {
    bank = modulePath(bankUrl) || 'bank';
    const b = await fetchBytes(bankUrl);
    if (b.problem) return failed(`rolplay: ${bankUrl}: ${b.problem}`);
    player.write(folder, bank, b.bytes);
  } else {
    const name = song.split('/').pop();
    const own = stemOf(name) + (/\.[a-z]+$/.test(name) ? '.bnk' : '.BNK');
    const urlDir = songUrl.split(/[?#]/)[0].split('/').slice(0, -1);
    const listed = modulePath(urlDir.join('/')) === kSongs && player.listing;
    for (const candidate of [own, 'STANDARD.BNK']) {
      if (listed && !player.listing.includes(candidate)) continue;
      const b = await fetchBytes([...urlDir, candidate].join('/'));
      if (b.bytes) player.write(folder, join(dirOf(song), candidate), b.bytes);
    }
    await player.standardBeside(folder, song);
  }
  return {folder, song, bank, hint: kUrlHint, label: songUrl};
}

// A picked or dropped file's bytes, or what keeps them from being read (a folder, a file gone).
async function readFile(file) {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    return {problem: `rolplay: ${file.name}: cannot be read: ${e.message}`};
  }
}

// Files picked or dropped: the song (the first that is not a bank) and every file beside it,
// among which the bank is chosen; or, for banks alone, the bank for the chosen song.
// A drop that fails frees all it loaded. Without a bank of the song's name or STANDARD.BNK
// among them, the song plays with songs/STANDARD.BNK.
async function fromFiles(player, files, choice) {
  const list = [...files];
  const songFile = list.find((f) => !isBank(f.name));
  if (!songFile) {
    if (!choice || list.length === 0) return {problem: 'rolplay: no song to play: choose or drop a ROL song'};
    const bankFile = list[0];
    const bytes = await readFile(bankFile);
    if (bytes.problem) return bytes;
    player.write(choice.folder, join(dirOf(choice.song), bankFile.name), bytes);
    return {...choice, bank: join(dirOf(choice.song), bankFile.name)};
  }
  const folder = player.folder('drop');
  for (const f of list) {
    const bytes = await readFile(f);
    if (bytes.problem) {
      player.forget(folder);
      return bytes;
    }
    player.write(folder, f.name, bytes);
  }
  const standard = await player.standardBeside(folder, songFile.name);
  return {folder, song: songFile.name, bank: null, hint: kPageHint, label: songFile.name,
          banks: standard ? kStandardBank : null};
}

// ?song=PATH[&bank=PATH]&render=1
async function scripted(player, params) {
  const choice = await fromUrl(player, params.get('song'), params.get('bank'));
  if (choice.problem) return {status: kUnusable, samples: null, message: choice.problem};
  const started = performance.now();
  if (player.start(choice, false, 1) !== 0) return {status: 1, samples: null, message: 'rolplay: a run is going on already'};
  const status = await player.finished();
  const elapsedMs = performance.now() - started;
  const rendered = player.rendered();
  const samples = rendered ? rendered.samples : null;
  if (samples) window.rolplayTiming = {elapsedMs, seconds: samples.length / kChipRateHz};
  return {status, samples, message: player.text('messages')};
}

function interactive(m, player) {
  const speaker = new Speaker(m);
  let choice = null;
  let busy = false;
  let stopping = false;  // the run going on was asked to stop
  // After a song that cannot be played (status 2), Play and Download wait for another choice.
  const buttons = () => {
    $('play').disabled = !choice || choice.unplayable || busy;
    $('wav').disabled = !choice || choice.unplayable || busy;
    $('stop').disabled = !busy;
    $('title').disabled = busy;
  };
  const choose = (c) => {
    if (c.problem) {
      show('messages', c.problem);
      return false;
    }
    if (choice && choice.folder !== c.folder) player.forget(choice.folder);
    choice = {...c, unplayable: false};
    show('chosen', c.bank ? `${c.label} with ${c.bank.split('/').pop()}`
                 : c.banks ? `${c.label} (without a bank of its own: ${c.banks})` : c.label);
    show('messages', '');
    show('info', '');
    show('progress', '');
    buttons();
    return true;
  };
  // What the player says: the song line, the progress line, rolplay's messages.
  const report = () => {
    show('info', player.text('info'));
    show('progress', player.text('progress').trim());
    show('messages', player.text('messages'));
  };
  const ended = (status, what) => {
    busy = false;
    if (status === kUnusable && choice) choice.unplayable = true;
    buttons();
    report();
    show('state', stopping ? 'Stopped' : status === 0 ? what : `Ended with status ${status}`);
  };

  // Starts a run once the worklet has let go of the last run's ring (a ring it does not let
  // go of is kept, never freed).
  const begin = async (play, loops) => {
    busy = true;
    buttons();
    if (!(await speaker.release())) m._rolplay_keep();
    if (player.start(choice, play, loops) === 0) return true;
    busy = false;
    buttons();
    return false;
  };

  const play = async () => {
    if (!choice || choice.unplayable || busy) return;
    const ready = speaker.wake();
    const loops = $('loop').checked ? 0 : 1;
    if (!(await begin(true, loops))) return;
    buttons();
    show('state', loops === 0 ? 'Playing (looped)' : 'Playing');
    let connecting = false;
    const status = await player.finished(() => {
      report();
      const ring = player.ring();
      if (ring && !connecting) {
        connecting = true;
        ready.then(() => speaker.connect(ring)).catch((e) => show('state', `No sound: ${e.message}`));
      }
      const a = speaker.stats();
      if (a.underruns > 0) show('state', `Playing: ${a.underruns} underrun${a.underruns === 1 ? '' : 's'}`);
    });
    setTimeout(() => { if (!busy) speaker.release(); }, 500);  // what is queued plays out
    ended(status, 'Ended');
    stopping = false;
  };

  const download = async () => {
    if (!choice || choice.unplayable || busy) return;
    if (!(await begin(false, 1))) return;
    buttons();
    const started = performance.now();
    const status = await player.finished(() => {
      report();
      show('state', `Rendering… ${player.text('progress').trim()}`);
    });
    const rendered = status === 0 || status === 3 ? player.rendered() : null;
    ended(status, '');
    stopping = false;
    if (!rendered) return;
    const seconds = rendered.samples.length / kChipRateHz;
    const wall = (performance.now() - started) / 1000;
    show('state', `Rendered ${clock(seconds)} in ${wall.toFixed(1)} s (${(seconds / wall).toFixed(0)}× real time)`);
    const wav = new Blob([rendered.head, rendered.samples], {type: 'audio/wav'});
    const a = document.createElement('a');
    a.href = URL.createObjectURL(wav);
    a.download = `${stemOf(choice.label.split('/').pop())}.wav`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  };

  const stop = () => {
    if (!busy) return;
    stopping = true;
    player.stop();
  };

  // Files picked or dropped play at once, when nothing else runs.
  const take = async (files) => {
    if (busy) {
      show('state', 'Stop the song first');
      return;
    }
    if (choose(await fromFiles(player, files, choice))) play();
  };

  $('title').addEventListener('click', async () => {
    speaker.wake();
    if (!busy && choose(await fromUrl(player, kTitleSong, null))) play();
  });
  $('play').addEventListener('click', play);
  $('stop').addEventListener('click', stop);
  $('wav').addEventListener('click', download);
  for (const id of ['pick-song', 'pick-bank']) {
    $(id).addEventListener('change', (e) => {
      speaker.wake();
      take(e.target.files);
      e.target.value = '';
    });
  }
  window.addEventListener('pointerdown', () => speaker.wake(), {once: true});
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (e.dataTransfer && e.dataTransfer.files.length > 0) take(e.dataTransfer.files);
  });
  window.addEventListener('keydown', (e) => {
    if (e.code === 'Space' && e.target === document.body) {
      e.preventDefault();
      if (busy) stop(); else play();
    }
  });

  // For tests and the curious.
  window.rolplayPage = {
    state: () => ({busy, status: player.status(), progress: player.text('progress').trim(),
                   info: player.text('info'), messages: player.text('messages'),
                   audio: speaker.stats(), unanswered: speaker.unanswered,
                   folders: m.FS.readdir('/drop').length + m.FS.readdir('/web').length - 4,
                   files: [...walk(m.FS, '/drop'), ...walk(m.FS, '/web')],
                   play: !$('play').disabled, download: !$('wav').disabled}),
  };
  buttons();
  show('state', 'Choose a song, or play the title song');
  return choose;
}

async function main() {
  const params = new URLSearchParams(location.search);
  const render = params.has('song') && params.get('render') === '1';
  let m;
  try {
    if (!self.crossOriginIsolated) {
      throw new Error('the page needs cross-origin isolation (serve it with ./dev web serve)');
    }
    m = await createWalkdemo({print: (l) => console.log(l), printErr: (l) => console.error(l)});
  } catch (e) {
    show('state', `The player cannot run here: ${e.message}`);
    if (render) window.rolplayResult = {status: kUnusable, samples: null, message: e.message};
    return;
  }
  const listing = await fetch(`${kSongs}/index.json`).then((r) => (r.ok ? r.json() : null)).catch(() => null);
  const player = new Player(m, Array.isArray(listing) ? listing : null);
  if (render) {
    show('state', `Rendering ${params.get('song')}…`);
    let result;
    try {
      result = await scripted(player, params);
    } catch (e) {
      result = {status: kUnusable, samples: null, message: `rolplay: ${e.message}`};
    }
    show('messages', result.message);
    show('info', player.text('info'));
    show('state', `Rendered with status ${result.status}`);
    window.rolplayResult = result;
    return;
  }
  const chosen = interactive(m, player);
  // ?song=PATH[&bank=PATH] chooses the song; it plays after a click, as browsers want.
  if (params.has('song')) chosen(await fromUrl(player, params.get('song'), params.get('bank')));
}

main();
