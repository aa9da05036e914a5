/// <reference types="vitest" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The window shell embeds dist/ and looks for these file names: the main
// script and style sheet as index-[hash], the bridge modules as their own
// chunks core-[hash].js and event-[hash].js.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    // The minifier would round the palette's oklch() colours to hex; keep them as written.
    cssMinify: false,
    rollupOptions: {
      preserveEntrySignatures: 'exports-only',
      // The bridge modules are entries of their own, so they keep their
      // exports whether or not the pages use them yet.
      input: {
        index: 'index.html',
        core: 'src/shell/core.ts',
        event: 'src/shell/event.ts',
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  // Named by address: a machine may have no "localhost" entry.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  preview: { host: '127.0.0.1' },
  test: {
    // The lighter DOM; tests of plain logic say `@vitest-environment node` and load none.
    environment: 'happy-dom',
    environmentOptions: { happyDOM: { url: 'http://127.0.0.1/' } },
    // Worker threads start cheaper than processes. Vitest runs at most one fewer than the
    // cores this process may use (its affinity counts, as under taskset), and at least one.
    pool: 'threads',
    setupFiles: ['./src/test/setup.ts'],
    globalSetup: ['./src/test/commandTable.setup.mjs'],
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Bounds that only a fault reaches: two busy cores may run a test many times slower.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
