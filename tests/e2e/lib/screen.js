'use strict';
// Screenshots of the whole X screen (ImageMagick's import) with pixel access.
const fs = require('node:fs');
const path = require('node:path');
const { run } = require('./processes');
const { encodePng } = require('../../../testing/demo-server/lib/png');

class Screenshot {
  constructor(width, height, rgb) {
    this.width = width;
    this.height = height;
    this.rgb = rgb;
  }

  pixel(x, y) {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height)
      throw new RangeError(`pixel ${x},${y} is off the screen`);
    const o = (Math.floor(y) * this.width + Math.floor(x)) * 3;
    return [this.rgb[o], this.rgb[o + 1], this.rgb[o + 2]];
  }

  // Mean colour of a rectangle.
  mean(x, y, w, h) {
    const sum = [0, 0, 0];
    let n = 0;
    for (let j = y; j < y + h; j++) {
      for (let i = x; i < x + w; i++) {
        const p = this.pixel(i, j);
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
        n++;
      }
    }
    return sum.map((s) => Math.round(s / n));
  }

  // Share (0..1) of the rectangle's pixels within tolerance of colour.
  coverage(colour, { x = 0, y = 0, w = this.width, h = this.height, tolerance = 24 } = {}) {
    let hit = 0,
      n = 0;
    for (let j = y; j < y + h; j++) {
      for (let i = x; i < x + w; i++) {
        if (colourNear(this.pixel(i, j), colour, tolerance)) hit++;
        n++;
      }
    }
    return n ? hit / n : 0;
  }

  toPng() {
    return encodePng(this.width, this.height, this.rgb);
  }

  save(file) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, this.toPng());
    return file;
  }
}

function colourNear(actual, expected, tolerance = 24) {
  return actual.every((c, i) => Math.abs(c - expected[i]) <= tolerance);
}

function parsePpm(buf) {
  let pos = 0;
  const tokens = [];
  while (tokens.length < 4) {
    while (pos < buf.length && /\s/.test(String.fromCharCode(buf[pos]))) pos++;
    if (buf[pos] === 0x23) {
      // comment
      while (pos < buf.length && buf[pos] !== 0x0a) pos++;
      continue;
    }
    let start = pos;
    while (pos < buf.length && !/\s/.test(String.fromCharCode(buf[pos]))) pos++;
    tokens.push(buf.toString('ascii', start, pos));
  }
  pos++; // the single white space after maxval
  const [magic, w, h, max] = tokens;
  if (magic !== 'P6' || Number(max) !== 255) throw new Error(`unexpected screenshot format ${magic}/${max}`);
  const width = Number(w),
    height = Number(h);
  const rgb = Buffer.from(buf.subarray(pos, pos + width * height * 3));
  if (rgb.length !== width * height * 3) throw new Error('screenshot data is truncated');
  return new Screenshot(width, height, rgb);
}

async function screenshot(display) {
  const { stdout } = await run('import', ['-display', display, '-window', 'root', '-depth', '8', 'ppm:-'], {
    timeoutMs: 20000,
  });
  return parsePpm(stdout);
}

module.exports = { screenshot, Screenshot, colourNear, parsePpm };
