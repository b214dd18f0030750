// The game's page: the module runs the program on a worker thread; this thread draws the
// newest frame, hands the keys over and starts the sound. With ?script=PATH the page runs a
// headless script instead, without pacing, and leaves what it did in window.walkdemoResult.
import {Screen} from './screen.js';
import {Sound} from './sound.js';

const kRunning = -1;
const kUnusable = 2;
const status = document.getElementById('status');
const canvas = document.getElementById('screen');

function say(text) {
  status.textContent = text;
}

// What the module wrote to its standard error (walkdemo's messages), as well as on the console.
const messages = [];

// The module, its console lines on the browser's console.
async function load() {
  if (!self.crossOriginIsolated) {
    throw new Error('it needs a server that sends the cross-origin isolation headers: ./dev web serve');
  }
  return createWalkdemo({
    print: (line) => console.log(line),
    printErr: (line) => {
      messages.push(line);
      console.error(line);
    },
  });
}

// A path of the script in the module's file system: the URL's path, beneath the root.
function modulePath(url) {
  const parts = url.split('?')[0].split('/').filter((p) => p !== '' && p !== '.' && p !== '..');
  return parts.join('/') || 'script';
}

function copyShots(m) {
  const shots = {};
  const kPixels = 320 * 200;
  for (let i = 0; i < m._walkdemo_shot_count(); ++i) {
    const name = m.UTF8ToString(m._walkdemo_shot_name(i));
    const at = m._walkdemo_shot_bytes(i);
    shots[name] = {
      pixels: m.HEAPU8.slice(at, at + kPixels),
      palette: m.HEAPU8.slice(at + kPixels, at + kPixels + 768),
    };
  }
  return shots;
}

async function scripted(m, screen, url, maxSeconds) {
  const response = await fetch(url).catch((e) => ({ok: false, statusText: e.message}));
  if (!response.ok) {
    const message = `walkdemo: ${url}: ${response.status === 404 ? 'not found' : 'cannot be read: ' + response.statusText}`;
    console.error(message);
    return {status: kUnusable, shots: {}, samples: null, message};
  }
  const path = modulePath(url);
  const dir = path.split('/').slice(0, -1).join('/');
  if (dir) m.FS.mkdirTree('/' + dir);
  m.FS.writeFile('/' + path, new Uint8Array(await response.arrayBuffer()));
  performance.mark('walkdemo-script-start');
  messages.length = 0;
  const started = m.ccall('walkdemo_start_script', 'number', ['string', 'number'], [path, maxSeconds]);
  if (started !== 0) return {status: started, shots: {}, samples: null, message: messages.join('\n')};
  say(`Running ${url}…`);
  let s;
  while ((s = m._walkdemo_status()) === kRunning) {
    screen.update();
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  // The run's wall time, for measurements: performance.measure('walkdemo-script').
  performance.measure('walkdemo-script', 'walkdemo-script-start');
  screen.update();
  const at = m._walkdemo_samples() >> 1;
  const samples = m.HEAP16.slice(at, at + m._walkdemo_sample_count());
  // The messages of a worker thread reach this thread through its event loop.
  await new Promise((resolve) => setTimeout(resolve, 0));
  return {status: s, shots: copyShots(m), samples, message: messages.join('\n')};
}

function interactive(m, screen) {
  const sound = new Sound(m);
  const held = new Set();
  let shots = 0;
  const startSound = () => {
    if (m._walkdemo_status() !== kRunning) return;
    sound.start().catch((e) => console.error(`walkdemo: no sound (${e.message})`));
  };
  const key = (e, down) => {
    if (down && e.code === 'Enter' && e.altKey) {  // Alt+Enter: full screen, as in the window
      e.preventDefault();
      if (!e.repeat) fullScreen();
      return;
    }
    if (m.ccall('walkdemo_key', 'number', ['string', 'number'], [e.code, down ? 1 : 0])) {
      e.preventDefault();
      if (down) held.add(e.code); else held.delete(e.code);
    }
    if (down) startSound();
  };
  window.addEventListener('keydown', (e) => key(e, true));
  window.addEventListener('keyup', (e) => key(e, false));
  // Keys held when the page loses the keyboard are released, as a window's are.
  window.addEventListener('blur', () => {
    for (const code of held) m.ccall('walkdemo_key', 'number', ['string', 'number'], [code, 0]);
    held.clear();
  });
  window.addEventListener('pointerdown', startSound);
  canvas.addEventListener('pointerdown', () => canvas.focus());

  const fullScreen = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  };
  // The buttons give the keyboard back to the game after a click.
  const button = (id, action) => {
    document.getElementById(id).addEventListener('click', (e) => {
      action(e.currentTarget);
      canvas.focus();
    });
  };
  button('full', fullScreen);
  button('sound', (b) => {
    b.textContent = sound.toggle() ? 'Sound: on' : 'Sound: off';
    startSound();
  });
  button('shot', async () => {
    const png = await screen.png();
    if (!png) {
      say('No screenshot: the screen is in text mode');
      return;
    }
    const a = document.createElement('a');
    a.href = URL.createObjectURL(png);
    a.download = `walkdemo-${String(++shots).padStart(3, '0')}.png`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  });
  document.getElementById('sound').textContent = 'Sound: on';

  // For tests and the curious: what the worklet played so far.
  window.walkdemoAudio = () => sound.stats();

  const started = m.ccall('walkdemo_start_interactive', 'number', ['number'], [1]);
  if (started !== 0) {
    say(`The program could not start (status ${started}); see the console`);
    return;
  }
  canvas.focus();
  const frame = () => {
    screen.update();
    const s = m._walkdemo_status();
    const a = sound.stats();
    if (s !== kRunning) {
      sound.stop();
      say(`The program has ended (status ${s}). Reload the page to start it again.`);
      return;
    }
    say(a.played === 0 ? 'Press a key or click to start the sound'
                       : a.underruns > 0 ? `Sound: ${a.underruns} underrun${a.underruns === 1 ? '' : 's'}` : '');
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

async function main() {
  const params = new URLSearchParams(location.search);
  let m;
  try {
    m = await load();
  } catch (e) {
    say(`walkdemo cannot run: ${e.message}`);
    if (params.has('script')) window.walkdemoResult = {status: kUnusable, shots: {}, samples: null, message: e.message};
    return;
  }
  const screen = new Screen(m, canvas);
  if (params.has('script')) {
    let result;
    try {
      result = await scripted(m, screen, params.get('script'), Number(params.get('max-seconds') || 0));
    } catch (e) {
      console.error(`walkdemo: ${e.message}`);
      result = {status: kUnusable, shots: {}, samples: null, message: e.message};
    }
    say(`Script ended with status ${result.status}`);
    window.walkdemoResult = result;
    return;
  }
  say('');
  interactive(m, screen);
}

main();
