import { useEffect, useRef } from 'react';

export const GLYPHS = 'abcdefghijklmnopqrstuvwxyz0123456789{}[]();:=><+-*/&|!?.#@$%^~';
export const CELL_PX = 14;

const isDarkDocument = () => document.documentElement.classList.contains('dark');

const BACKGROUND = { dark: [15, 15, 18], light: [250, 250, 250] } as const;
/**
 * A 4 % veil cannot fade an 8-bit pixel the last few levels (it moves a pixel 12 levels off
 * the background by less than half a level), so faint glyphs would stay for good. Every
 * `SETTLE_EVERY` frames, pixels that close to the background are set to it.
 */
const SETTLE_EVERY = 60;
const SETTLE_LEVELS = 12;

export function settle(pixels: Uint8ClampedArray, [r, g, b]: readonly number[]) {
  for (let i = 0; i < pixels.length; i += 4) {
    if (Math.abs(pixels[i] - r) <= SETTLE_LEVELS && Math.abs(pixels[i + 1] - g) <= SETTLE_LEVELS && Math.abs(pixels[i + 2] - b) <= SETTLE_LEVELS) {
      pixels[i] = r;
      pixels[i + 1] = g;
      pixels[i + 2] = b;
    }
  }
}

/** Falling glyphs on a full-window canvas behind the sign-in and sign-up cards. */
export function CodeRainBackground() {
  const canvasRef = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = canvasRef.current!;
    let columns: number[] = [];
    const size = () => {
      canvas.width = window.innerWidth;
      canvas.height = window.innerHeight;
      const count = Math.floor(canvas.width / CELL_PX);
      columns = Array.from({ length: count }, () => -Math.random() * 100);
    };
    size();
    window.addEventListener('resize', size);

    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    let frame = 0;
    let frames = 0;
    if (ctx) {
      ctx.fillStyle = isDarkDocument() ? '#0F0F12' : '#FAFAFA';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      let wasDark = isDarkDocument();
      const draw = () => {
        const dark = isDarkDocument();
        // A change of theme starts the rain on the new background at once, not through a slow fade.
        ctx.fillStyle = dark !== wasDark ? (dark ? '#0F0F12' : '#FAFAFA') : dark ? 'rgba(15, 15, 18, 0.04)' : 'rgba(250, 250, 250, 0.04)';
        wasDark = dark;
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.font = `${CELL_PX}px monospace`;
        columns.forEach((row, i) => {
          const glyph = GLYPHS[Math.floor(Math.random() * GLYPHS.length)];
          const x = CELL_PX * i;
          const y = CELL_PX * row;
          ctx.fillStyle = `rgba(124, 58, 237, ${0.05 + Math.random() * 0.15})`;
          ctx.fillText(glyph, x, y);
          if (Math.random() < 0.05) {
            ctx.fillStyle = 'rgba(124, 58, 237, 0.35)';
            ctx.fillText(glyph, x, y);
          }
          let next = row;
          if (y > canvas.height && Math.random() < 0.025) next = 0;
          columns[i] = next + 0.4 + Math.random() * 0.4;
        });
        frames += 1;
        if (frames % SETTLE_EVERY === 0 && canvas.width > 0 && canvas.height > 0) {
          const image = ctx.getImageData(0, 0, canvas.width, canvas.height);
          settle(image.data, dark ? BACKGROUND.dark : BACKGROUND.light);
          ctx.putImageData(image, 0, 0);
        }
        frame = requestAnimationFrame(draw);
      };
      draw();
    }
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', size);
    };
  }, []);

  return <canvas ref={canvasRef} aria-hidden="true" className="fixed inset-0 z-0" />;
}
