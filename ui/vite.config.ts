import { defineConfig } from 'vite';

// The host embeds dist/ and serves it on its own scheme and on a loopback
// server, so every asset path is relative. `NORVEL_API` (e.g.
// http://127.0.0.1:8765) lets the dev server talk to a running session.
const api = process.env.NORVEL_API;

export default defineConfig({
  base: './',
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    target: 'es2021',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  server: api ? { proxy: { '/api': { target: api, changeOrigin: false } } } : {},
});
