// Reads the PNG files of the tests: the 8-bit indexed ones the native headless run writes (the
// colour indices and the palette, as the web page hands them over), and the page's screenshots
// (8-bit RGB or RGBA, as the canvas encodes them).
import fs from 'node:fs';
import zlib from 'node:zlib';

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The chunks and the unfiltered rows of a PNG file without interlacing.
function decode(file) {
  const bytes = fs.readFileSync(file);
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (!signature.every((b, i) => bytes[i] === b)) throw new Error(`${file}: not a PNG file`);
  let header = null;
  let palette = new Uint8Array(768);
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = {width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8],
                colour: data[9], interlace: data[12]};
    } else if (type === 'PLTE') {
      palette = new Uint8Array(768);
      palette.set(data.subarray(0, 768));
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[header?.colour];
  if (!header || header.depth !== 8 || header.interlace !== 0 || !channels) {
    throw new Error(`${file}: not an 8-bit picture without interlacing`);
  }
  const {width, height} = header;
  const stride = width * channels;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined) throw new Error(`${file}: unknown filter ${filter}`);
      out[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return {width, height, colour: header.colour, channels, data: out, palette};
}

export function readIndexedPng(file) {
  const png = decode(file);
  if (png.colour !== 3) throw new Error(`${file}: not an indexed picture`);
  return {width: png.width, height: png.height, pixels: png.data, palette: png.palette};
}

// A truecolour PNG as R, G, B bytes per pixel.
export function readRgbPng(file) {
  const png = decode(file);
  if (png.colour !== 2 && png.colour !== 6) throw new Error(`${file}: not a truecolour picture`);
  const rgb = new Uint8Array(png.width * png.height * 3);
  for (let i = 0; i < png.width * png.height; ++i) {
    rgb.set(png.data.subarray(i * png.channels, i * png.channels + 3), i * 3);
  }
  return {width: png.width, height: png.height, rgb};
}
