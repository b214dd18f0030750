// The game's page: the module runs the program on a worker thread; this thread draws the
// newest frame, hands the keys over (the keyboard's, gamepads', the touch controls') and starts
// the sound. With ?script=PATH the page runs a
// headless script instead, without pacing, and leaves what it did in window.walkdemoResult.
import {Gamepads, Keys, Touch} from './controls.js';
import {Screen} from './screen.js';
import {Sound} from './sound.js';

const kRunning = -1;
const kUnusable = 2;
const kFault = 70;  // as a machine fault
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

// The module's thread died (out of memory, a trap): the run cannot end by itself.
let broken = null;
window.addEventListener('error', (e) => { broken = e.message; });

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
  const started = m.ccall('walkdemo_start_script', 'number', ['string', 'string'], [path, maxSeconds]);
  if (started !== 0) return {status: started, shots: {}, samples: null, message: messages.join('\n')};
  say(`Running ${url}…`);
  let s;
  while ((s = m._walkdemo_status()) === kRunning) {
    if (broken !== null) {
      return {status: kFault, shots: {}, samples: null, message: `walkdemo: ${broken}`};
    }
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

// Touch controls: on a touch screen, or with ?touch=1 (?touch=0 hides them).
function wantsTouch(params) {
  if (params.has('touch')) return params.get('touch') !== '0';
  return matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
}

// Places the bar, the status line and the touch controls in the picture's free margins: beside
// it when the page is wider than 4:3, above and below it when taller; over the picture, half
// transparent, only where a margin is too narrow for them.
function layout(touch) {
  const w = window.innerWidth;
  const h = window.innerHeight;
  const pictureWidth = Math.min(w, (h * 4) / 3);
  const side = (w - pictureWidth) / 2;           // the margin left and right of the picture
  const band = (h - (pictureWidth * 3) / 4) / 2;  // the margin above and below it
  const bar = document.getElementById('bar');
  const status = document.getElementById('status');
  const gap = 8;
  const place = (e, at) => {
    for (const k of ['left', 'right', 'top', 'bottom']) e.style[k] = 'auto';
    for (const k of ['width', 'height', 'maxWidth']) e.style[k] = '';
    Object.assign(e.style, at);
  };
  bar.classList.add('side');
  const sideBar = bar.getBoundingClientRect();
  bar.classList.remove('side');
  const wideBar = bar.getBoundingClientRect();
  const px = (v) => `${Math.floor(v)}px`;
  let barBottom = 0;
  if (side >= sideBar.width + gap) {
    bar.classList.add('side');
    place(bar, {right: px((side - sideBar.width) / 2), top: px(gap)});
    barBottom = gap + sideBar.height;
    place(status, {left: px(gap / 2), top: px(gap), maxWidth: px(side - gap)});
    status.classList.remove('over');
  } else if (band >= wideBar.height + 2 * gap) {
    place(bar, {right: px(gap), top: px(Math.max(gap, (band - wideBar.height) / 2))});
    const lineRoom = band - wideBar.height - 3 * gap;
    if (lineRoom >= 20) {
      place(status, {left: px(gap), top: px(2 * gap + wideBar.height), maxWidth: px(w - 2 * gap)});
    } else {
      place(status, {left: px(gap), bottom: px(gap), maxWidth: px(w - 2 * gap)});
    }
    status.classList.toggle('over', lineRoom < 20 && band < 28);
  } else {
    // No margin: the line goes over the map's top border, clear of the panel below the map.
    place(bar, {right: px(gap), top: px(gap)});
    place(status, {left: px(gap), top: px(gap), maxWidth: px(w - wideBar.width - 3 * gap)});
    status.classList.add('over');
  }
  if (!touch) return;

  // The d-pad at the lower left, the buttons at the lower right.
  const area = document.getElementById('touch');
  const dpad = document.getElementById('dpad');
  const actions = document.getElementById('actions');
  const shorter = Math.min(w, h);
  let size;
  let over = false;
  if (side >= band) {
    size = Math.min(side - 2 * gap, h - barBottom - 3 * gap, 220);
    if (size < 110) over = true;
  } else {
    size = Math.min(band - 2 * gap, w / 2 - 2 * gap, 220);
    if (size < 110) over = true;
  }
  if (over) size = Math.max(110, Math.min(shorter * 0.42, 200));
  size = Math.floor(size);
  const button = Math.floor(Math.min(size * 0.46, 90));
  const inSide = !over && side >= band;
  const left = inSide ? (side - size) / 2 : gap * 2;
  place(dpad, {left: px(left), bottom: px(gap * 2), width: px(size), height: px(size)});
  place(actions, {right: px(inSide ? (side - button) / 2 : gap * 2), bottom: px(gap * 2)});
  actions.style.flexDirection = inSide ? 'column' : 'row';
  for (const b of actions.querySelectorAll('button')) {
    b.style.width = px(button);
    b.style.height = px(button);
  }
  area.classList.toggle('over', over);
}

function interactive(m, screen, params) {
  const sound = new Sound(m);
  let shots = 0;
  // A line for the status bar that stays a few seconds.
  let noted = '';
  let notedUntil = 0;
  const note = (text) => {
    noted = text;
    notedUntil = performance.now() + 4000;
  };
  const startSound = () => {
    if (m._walkdemo_status() !== kRunning) return;
    sound.start().catch((e) => console.error(`walkdemo: no sound (${e.message})`));
  };
  // Every key given to the machine, the last 200, for tests and the curious.
  const given = [];
  const send = (code, down) => {
    const known = m.ccall('walkdemo_key', 'number', ['string', 'number'], [code, down ? 1 : 0]) !== 0;
    if (known) given.push(`${down ? '+' : '-'}${code}`);
    if (given.length > 200) given.shift();
    return known;
  };
  const keys = new Keys(send);
  const key = (e, down) => {
    if (down && e.code === 'Enter' && e.altKey) {  // Alt+Enter: full screen, as in the window
      e.preventDefault();
      if (!e.repeat) fullScreen();
      return;
    }
    // A held key's repeats reach the machine as the keyboard's typematic repeats do.
    const known = down && keys.holders.get(e.code)?.has('keyboard') ? send(e.code, true)
                : down ? keys.hold('keyboard', e.code) : keys.release('keyboard', e.code);
    if (known) e.preventDefault();
    if (down) startSound();
  };
  window.addEventListener('keydown', (e) => key(e, true));
  window.addEventListener('keyup', (e) => key(e, false));
  // Keys held when the page loses the keyboard are released, as a window's are.
  window.addEventListener('blur', () => keys.releaseAll('keyboard'));
  window.addEventListener('pointerdown', startSound);
  canvas.addEventListener('pointerdown', () => canvas.focus());
  const pads = new Gamepads(keys, startSound);
  const touch = wantsTouch(params);
  if (touch) {
    document.body.classList.add('touch');
    new Touch(keys, document.getElementById('dpad'), [...document.querySelectorAll('#actions button')], startSound);
    // No scrolling or zooming by a finger anywhere on the page.
    for (const type of ['touchstart', 'touchmove']) {
      document.addEventListener(type, (e) => { if (e.target.tagName !== 'BUTTON') e.preventDefault(); },
                                {passive: false});
    }
  }
  const arrange = () => layout(touch);
  window.addEventListener('resize', arrange);
  arrange();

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
      note('No screenshot: the screen is in text mode');
      return;
    }
    const a = document.createElement('a');
    a.href = URL.createObjectURL(png);
    a.download = `walkdemo-${String(++shots).padStart(3, '0')}.png`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  });
  document.getElementById('sound').textContent = 'Sound: on';

  // For tests and the curious: what the worklet played so far, the keys held, and the module.
  window.walkdemoAudio = () => sound.stats();
  window.walkdemoKeys = () => keys.held();
  window.walkdemoKeysGiven = () => [...given];
  window.walkdemoModule = m;

  const started = m.ccall('walkdemo_start_interactive', 'number', ['number'], [1]);
  if (started !== 0) {
    say(`The program could not start (status ${started}); see the console`);
    return;
  }
  canvas.focus();
  const frame = () => {
    pads.poll();
    screen.update();
    const s = m._walkdemo_status();
    const a = sound.stats();
    if (s !== kRunning) {
      sound.stop();
      say(`The program has ended (status ${s}). Reload the page to start it again.`);
      return;
    }
    if (performance.now() < notedUntil) {
      say(noted);
    } else if (a.played === 0) {
      say('Press a key or click to start the sound');
    } else {
      say(a.underruns > 0 ? `Sound: ${a.underruns} underrun${a.underruns === 1 ? '' : 's'}` : '');
    }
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
      result = await scripted(m, screen, params.get('script'), params.get('max-seconds') ?? '');
    } catch (e) {
      console.error(`walkdemo: ${e.message}`);
      result = {status: kUnusable, shots: {}, samples: null, message: e.message};
    }
    say(`Script ended with status ${result.status}`);
    window.walkdemoResult = result;
    return;
  }
  say('');
  interactive(m, screen, params);
}

main();
