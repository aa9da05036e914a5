import { useEffect, useRef } from 'react';

export const GLYPHS = 'abcdefghijklmnopqrstuvwxyz0123456789{}[]();:=><+-*/&|!?.#@$%^~';
export const CELL_PX = 14;

const isDarkDocument = () => document.documentElement.classList.contains('dark');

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

    const ctx = canvas.getContext('2d');
    let frame = 0;
    if (ctx) {
      ctx.fillStyle = isDarkDocument() ? '#0F0F12' : '#FAFAFA';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      const draw = () => {
        const dark = isDarkDocument();
        ctx.fillStyle = dark ? 'rgba(15, 15, 18, 0.04)' : 'rgba(250, 250, 250, 0.04)';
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
