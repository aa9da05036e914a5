// Draws the logo images in public/ (run once: node scripts/make-logos.mjs).
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const VIOLET = [124, 58, 237, 255];
const WHITE = [255, 255, 255, 255];
const INK = [31, 41, 55, 255];
const BLACK = [0, 0, 0, 255];

const GLYPHS = {
  T: ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
  A: ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
  V: ['10001', '10001', '10001', '10001', '10001', '01010', '00100'],
  R: ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
  E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
  L: ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
};

function canvas(w, h, fill = [0, 0, 0, 0]) {
  const px = Buffer.alloc(w * h * 4);
  for (let i = 0; i < w * h; i++) px.set(fill, i * 4);
  return { w, h, px };
}

function set(c, x, y, rgba) {
  if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  c.px.set(rgba, (y * c.w + x) * 4);
}

function rect(c, x0, y0, w, h, rgba) {
  for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) set(c, x, y, rgba);
}

// The mark: a violet rounded square with two white slanted strokes.
function mark(c, x0, y0, size, ground = VIOLET, stroke = WHITE) {
  const r = size / 5;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const dx = Math.max(r - x, 0, x - (size - 1 - r));
      const dy = Math.max(r - y, 0, y - (size - 1 - r));
      if (dx * dx + dy * dy > r * r) continue;
      const slant = x - (size - y) * 0.35;
      const onStroke = [0.3, 0.55].some((at) => Math.abs(slant - size * at + size * 0.17) < size * 0.07);
      const inBand = y > size * 0.2 && y < size * 0.8;
      set(c, x0 + x, y0 + y, onStroke && inBand ? stroke : ground);
    }
  }
}

function word(c, text, x0, y0, scale, rgba) {
  let x = x0;
  for (const ch of text) {
    GLYPHS[ch].forEach((row, gy) => {
      [...row].forEach((bit, gx) => {
        if (bit === '1') rect(c, x + gx * scale, y0 + gy * scale, scale, scale, rgba);
      });
    });
    x += 6 * scale;
  }
}

function png(c) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let v = n;
    for (let k = 0; k < 8; k++) v = v & 1 ? 0xedb88320 ^ (v >>> 1) : v >>> 1;
    return v >>> 0;
  });
  const crc = (buf) => {
    let v = 0xffffffff;
    for (const b of buf) v = crcTable[(v ^ b) & 0xff] ^ (v >>> 8);
    return (v ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(c.w, 0);
  header.writeUInt32BE(c.h, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < c.h; y++) {
    rows.push(Buffer.from([0]), c.px.subarray(y * c.w * 4, (y + 1) * c.w * 4));
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function wordmark(textColour) {
  const c = canvas(300, 64);
  mark(c, 4, 4, 56);
  word(c, 'TAVREL', 76, 11, 6, textColour);
  return c;
}

const out = (name, c) => writeFileSync(new URL(`../public/${name}`, import.meta.url), png(c));

const icon = canvas(64, 64);
mark(icon, 0, 0, 64);
out('White LOGO.png', icon);
out('Rect Logo.png', wordmark(WHITE));
out('Rectangle Light Logo.png', wordmark(INK));
out('Dark Trans Logo.png', wordmark(INK));
const black = canvas(64, 64);
mark(black, 0, 0, 64, BLACK, WHITE);
out('Black Logo.png', black);
const swatches = canvas(192, 48);
[VIOLET, [139, 92, 246, 255], [15, 15, 18, 255], [240, 240, 242, 255]].forEach((rgba, i) =>
  rect(swatches, i * 48, 0, 48, 48, rgba),
);
out('Assets Colors.png', swatches);
