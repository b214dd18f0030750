// The game page's keys from every source: the keyboard, gamepads (the browser's Gamepad API)
// and the on-screen touch controls. Each source holds keys; a key is down while any source
// holds it, so a pad and the keyboard holding the same arrow release it only when both let go.

// Gamepads as the window maps them (docs/window.md): the d-pad and the left stick beyond the
// dead zone hold the arrows, A holds Enter, Start Space, B and Back Escape, each as long as it
// is down. Buttons are the standard mapping's: 0 A, 1 B, 8 Back,
// 9 Start, 12-15 up, down, left, right.
export const kDeadZone = 12000 / 32767;  // of the axis' travel, as the window's
const kPadButtons = [[0, 'Enter'], [9, 'Space'], [1, 'Escape'], [8, 'Escape']];
const kPadArrows = [[12, 'ArrowUp', 1, -1], [13, 'ArrowDown', 1, 1], [14, 'ArrowLeft', 0, -1],
                    [15, 'ArrowRight', 0, 1]];

export class Keys {
  // `send(code, down)` gives a key to the machine and says whether it knows the key.
  constructor(send) {
    this.send = send;
    this.holders = new Map();  // code -> the sources holding it
  }

  // True when the machine knows the key (it is then held by `source`).
  hold(source, code) {
    const holders = this.holders.get(code);
    if (holders) {
      holders.add(source);
      return true;
    }
    if (!this.send(code, true)) return false;
    this.holders.set(code, new Set([source]));
    return true;
  }

  release(source, code) {
    const holders = this.holders.get(code);
    if (!holders || !holders.delete(source)) return false;
    if (holders.size === 0) {
      this.holders.delete(code);
      this.send(code, false);
    }
    return true;
  }

  // Presses and releases a key at once; one held already is pressed again, as a repeat.
  type(code) {
    if (this.holders.has(code)) {
      this.send(code, true);
      return;
    }
    if (this.send(code, true)) this.send(code, false);
  }

  // Every key `source` holds is let go.
  releaseAll(source) {
    for (const code of [...this.holders.keys()]) this.release(source, code);
  }

  // A source holds exactly `codes` from now on.
  holdOnly(source, codes) {
    for (const [code, holders] of [...this.holders]) if (holders.has(source) && !codes.has(code)) this.release(source, code);
    for (const code of codes) this.hold(source, code);
  }

  held() {
    return [...this.holders.keys()].sort();
  }
}

const pressed = (pad, i) => pad.buttons[i] !== undefined && (pad.buttons[i].pressed || pad.buttons[i].value > 0.5);

// The arrows a pad holds now.
function padArrows(pad) {
  const codes = new Set();
  for (const [button, code, axis, sign] of kPadArrows) {
    const a = pad.axes[axis] ?? 0;
    if (pressed(pad, button) || a * sign > kDeadZone) codes.add(code);
  }
  return codes;
}

// Polled each frame: a pad connected while the game runs works at once; one gone lets go of
// every key it held.
export class Gamepads {
  constructor(keys, onPress = () => {}) {
    this.keys = keys;
    this.onPress = onPress;
    this.known = new Set();  // the pad indices seen at the last poll
    window.addEventListener('gamepaddisconnected', (e) => this.forget(e.gamepad.index));
  }

  forget(index) {
    this.keys.releaseAll(`pad${index}`);
    this.known.delete(index);
  }

  poll() {
    const pads = navigator.getGamepads ? [...navigator.getGamepads()] : [];
    const present = new Set();
    for (const pad of pads) {
      if (!pad || pad.connected === false) continue;
      present.add(pad.index);
      this.known.add(pad.index);
      const codes = padArrows(pad);
      for (const [button, code] of kPadButtons) if (pressed(pad, button)) codes.add(code);
      const before = this.keys.held().length;
      this.keys.holdOnly(`pad${pad.index}`, codes);
      if (this.keys.held().length > before) this.onPress();
    }
    for (const index of [...this.known]) if (!present.has(index)) this.forget(index);
  }
}

// The on-screen d-pad and buttons: each finger is a source of its own. A finger on the d-pad
// holds the arrow of its direction from the centre and changes arrows as it slides, without
// lifting; one on a button holds that button's key until it lifts.
export class Touch {
  constructor(keys, dpad, buttons, onPress = () => {}) {
    this.keys = keys;
    this.dpad = dpad;
    this.onPress = onPress;
    const source = (e) => `touch${e.pointerId}`;
    const arrowAt = (e) => {
      const r = dpad.getBoundingClientRect();
      const dx = (e.clientX - (r.left + r.width / 2)) / (r.width / 2);
      const dy = (e.clientY - (r.top + r.height / 2)) / (r.height / 2);
      if (Math.hypot(dx, dy) < 0.2) return null;  // the centre holds nothing
      if (Math.abs(dx) > Math.abs(dy)) return dx > 0 ? 'ArrowRight' : 'ArrowLeft';
      return dy > 0 ? 'ArrowDown' : 'ArrowUp';
    };
    const aim = (e) => {
      const code = arrowAt(e);
      this.keys.holdOnly(source(e), new Set(code ? [code] : []));
      for (const arrow of dpad.querySelectorAll('[data-key]')) {
        arrow.classList.toggle('down', this.keys.holders.get(arrow.dataset.key)?.size > 0);
      }
    };
    const lift = (e) => {
      this.keys.releaseAll(source(e));
      for (const arrow of dpad.querySelectorAll('[data-key]')) {
        arrow.classList.toggle('down', this.keys.holders.get(arrow.dataset.key)?.size > 0);
      }
    };
    dpad.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      dpad.setPointerCapture(e.pointerId);
      aim(e);
      this.onPress();
    });
    dpad.addEventListener('pointermove', (e) => {
      if (dpad.hasPointerCapture(e.pointerId)) aim(e);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) dpad.addEventListener(type, lift);

    for (const button of buttons) {
      const code = button.dataset.key;
      button.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        button.setPointerCapture(e.pointerId);
        this.keys.hold(source(e), code);
        button.classList.add('down');
        this.onPress();
      });
      const up = (e) => {
        this.keys.release(source(e), code);
        if (!this.keys.holders.get(code)?.size) button.classList.remove('down');
      };
      for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) button.addEventListener(type, up);
    }
    // No menu on a long press, no selection.
    for (const e of [dpad, ...buttons]) e.addEventListener('contextmenu', (ev) => ev.preventDefault());
  }
}
