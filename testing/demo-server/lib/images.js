'use strict';
// Item pictures, drawn on request: the item's colour with a darker frame (Primary) or darker bands
// (Backdrop), so the centre always shows the item's exact colour.
const { encodePng } = require('./png');

const cache = new Map();

function drawImage(kind, colour, width, height) {
  const rgb = Buffer.alloc(width * height * 3);
  const dark = colour.map((c) => Math.round(c * 0.45));
  const border = Math.max(1, Math.round(Math.min(width, height) * 0.06));
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let edge;
      if (kind === 'Backdrop') edge = y < height / 8 || y >= height - height / 8;
      else edge = x < border || y < border || x >= width - border || y >= height - border;
      const c = edge ? dark : colour;
      const o = (y * width + x) * 3;
      rgb[o] = c[0];
      rgb[o + 1] = c[1];
      rgb[o + 2] = c[2];
    }
  }
  return encodePng(width, height, rgb);
}

// info: {colour, width, height} native size; maxWidth scales down (never up), keeping the aspect ratio.
function renderImage(kind, info, maxWidth) {
  let { width, height } = info;
  if (maxWidth && maxWidth < width) {
    height = Math.max(1, Math.round((height * maxWidth) / width));
    width = maxWidth;
  }
  const key = `${kind}/${info.colour.join(',')}/${width}x${height}`;
  let png = cache.get(key);
  if (!png) {
    png = drawImage(kind, info.colour, width, height);
    cache.set(key, png);
  }
  return { png, width, height };
}

module.exports = { renderImage, drawImage };
