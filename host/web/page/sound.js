// The page's sound: an AudioContext at the chip's rate (the browser resamples to the device)
// and the worklet that drains the module's ring. Browsers start sound only after a key or a
// click, so it starts at the first.
export const kChipRateHz = 49716;

export class Sound {
  constructor(module) {
    this.module = module;
    this.context = null;
    this.gain = null;
    this.on = true;
    this.header = null;
  }

  // Starts the sound of the run whose ring is at `ring` (a module address), once.
  async start() {
    const m = this.module;
    const ring = m._walkdemo_audio_ring();
    if (this.context || !ring) return;
    this.context = new AudioContext({sampleRate: kChipRateHz, latencyHint: 'interactive'});
    await this.context.audioWorklet.addModule('audio-worklet.js');
    const node = new AudioWorkletNode(this.context, 'ring-player', {
      numberOfInputs: 0,
      outputChannelCount: [1],
      processorOptions: {memory: m.HEAPU8.buffer, ring, frames: m._walkdemo_audio_ring_frames()},
    });
    this.gain = new GainNode(this.context, {gain: this.on ? 1 : 0});
    node.connect(this.gain).connect(this.context.destination);
    this.header = new Int32Array(m.HEAPU8.buffer, ring, 8);
    if (this.context.state !== 'running') await this.context.resume();
  }

  // The run has ended: the sound stops, as the window closes its device.
  stop() {
    if (this.context && this.context.state !== 'closed') this.context.close();
  }

  toggle() {
    this.on = !this.on;
    if (this.gain) this.gain.gain.value = this.on ? 1 : 0;
    return this.on;
  }

  // What the worklet has played: samples, samples with sound, underruns; what the ring holds
  // and what it could not hold.
  stats() {
    if (!this.header) return {running: false, closed: false, rateHz: 0, played: 0, withSound: 0, underruns: 0, fill: 0, dropped: 0};
    const h = this.header;
    return {
      running: this.context.state === 'running',
      closed: this.context.state === 'closed',
      rateHz: this.context.sampleRate,
      played: Atomics.load(h, 5) >>> 0,
      withSound: Atomics.load(h, 6) >>> 0,
      underruns: Atomics.load(h, 3) >>> 0,
      fill: (Atomics.load(h, 0) - Atomics.load(h, 1)) | 0,
      dropped: Atomics.load(h, 7) >>> 0,
    };
  }
}
