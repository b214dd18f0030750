// The picture on the page's canvas, placed and scaled by the module (host/core/scaling.h, sharp as
// in the window): the frame enlarged with nearest-neighbour to whole multiples, then filtered
// linearly to the 4:3 area that fills the canvas, a black field around it.
export class Screen {
  constructor(module, canvas) {
    this.module = module;
    this.canvas = canvas;
    this.context = canvas.getContext('2d', {alpha: false});
    this.source = document.createElement('canvas');  // the frame, one pixel per pixel
    this.prescaled = document.createElement('canvas');
    this.image = null;
    this.dirty = true;
    new ResizeObserver(() => { this.dirty = true; }).observe(canvas);
  }

  // Takes the newest frame from the module; draws when there is one or the canvas changed size.
  update() {
    const m = this.module;
    if (m._walkdemo_take_frame()) {
      const w = m._walkdemo_picture_width();
      const h = m._walkdemo_picture_height();
      if (!this.image || this.image.width !== w || this.image.height !== h) {
        this.image = new ImageData(w, h);
        this.source.width = w;
        this.source.height = h;
      }
      this.image.data.set(m.HEAPU8.subarray(m._walkdemo_picture(), m._walkdemo_picture() + w * h * 4));
      this.source.getContext('2d').putImageData(this.image, 0, 0);
      this.dirty = true;
    }
    if (this.dirty) this.draw();
  }

  draw() {
    this.dirty = false;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    const c = this.context;
    c.fillStyle = '#000';
    c.fillRect(0, 0, w, h);
    if (!this.image) return;
    const at = this.module._walkdemo_place(w, h) >> 2;
    const [x, y, pw, ph, px, py, linear] = this.module.HEAP32.subarray(at, at + 7);
    let from = this.source;
    if (px > 1 || py > 1) {
      const p = this.prescaled;
      if (p.width !== this.source.width * px || p.height !== this.source.height * py) {
        p.width = this.source.width * px;
        p.height = this.source.height * py;
      }
      const pc = p.getContext('2d');
      pc.imageSmoothingEnabled = false;
      pc.drawImage(this.source, 0, 0, p.width, p.height);
      from = p;
    }
    c.imageSmoothingEnabled = linear !== 0;
    c.imageSmoothingQuality = 'low';  // bilinear, as the window's linear filter
    c.drawImage(from, x, y, pw, ph);
  }

  // The shown frame as a PNG file (the canvas encodes it), or null in text mode.
  async png() {
    if (!this.image || !this.module._walkdemo_picture_graphics()) return null;
    return new Promise((resolve) => this.source.toBlob(resolve, 'image/png'));
  }
}
