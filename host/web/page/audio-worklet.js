// The page's audio: drains the module's ring (host/web/audio_stream.h) on the browser's audio
// thread, at the chip's rate, as the window's audio callback pulls from its stream: nothing
// until the ring has first held its target, then what is there, and silence for the rest of a
// pull that found too little, counted as one underrun.
const kWritten = 0;
const kRead = 1;
const kStarted = 2;
const kUnderruns = 3;
const kOpen = 4;
const kPlayed = 5;
const kWithSound = 6;

class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const {memory, ring, frames} = options.processorOptions;
    this.header = new Int32Array(memory, ring, 8);
    this.samples = new Int16Array(memory, ring + 32, frames);
    this.mask = frames - 1;
    this.opened = false;
    // 'stop': the ring is let go; from the answer on, the processor never touches it again.
    this.stopped = false;
    this.port.onmessage = (e) => {
      if (e.data !== 'stop') return;
      this.stopped = true;
      this.port.postMessage('stopped');
    };
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    const out = outputs[0][0];
    const h = this.header;
    // The ring fills from the first pull on, so that playing starts at the target fill.
    if (!this.opened) {
      Atomics.store(h, kOpen, 1);
      this.opened = true;
    }
    let n = 0;
    const started = Atomics.load(h, kStarted) !== 0;
    if (started) {
      const read = Atomics.load(h, kRead);
      const fill = (Atomics.load(h, kWritten) - read) | 0;
      n = Math.min(out.length, fill);
      let loud = 0;
      for (let i = 0; i < n; ++i) {
        const s = this.samples[(read + i) & this.mask];
        out[i] = s / 32768;
        if (s !== 0) ++loud;
      }
      Atomics.store(h, kRead, (read + n) | 0);
      Atomics.add(h, kWithSound, loud);
      if (n < out.length) Atomics.add(h, kUnderruns, 1);
    }
    out.fill(0, n);
    Atomics.add(h, kPlayed, out.length);
    return true;
  }
}

registerProcessor('ring-player', RingPlayer);
