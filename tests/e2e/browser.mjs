// Shared pieces of the browser tests: start the application's loopback
// server on a fresh data folder and drive Debian's Chromium against it.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { before, after } from 'node:test';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../ui/package.json'));
const { chromium } = require('playwright-core');

export const binary = process.env.NORVEL_APP_BINARY ?? join(here, '../../build/norvel-maraichage');
export const shots = process.env.NORVEL_SCREENSHOT_DIR ?? join(here, '../../build/screenshots');

// Starts `norvel-maraichage --serve` and resolves with its URL once printed.
export function startApp(dataDir, extra = []) {
  const child = spawn(binary, ['--serve', '--data-dir', dataDir, '--tz', 'Africa/Niamey', ...extra], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('le serveur ne répond pas : ' + out)), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]+/);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[0], stop: () => child.kill('SIGTERM'), child });
      }
    });
    child.on('exit', (code) => reject(new Error('le serveur s’est arrêté (' + code + ') : ' + out)));
  });
}

export function tempDir() {
  return mkdtempSync(join(tmpdir(), 'norvel-e2e-'));
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

export async function launchBrowser() {
  mkdirSync(shots, { recursive: true });
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-quic'],
  });
}

// The program and a browser for one test file: a fresh data folder, made
// ready by prepare(dir) (a generated store, steps through the headless
// driver), then everything stopped and removed after the file's tests.
export function appForFile(args, prepare = () => {}) {
  const ctx = {};
  before(async () => {
    ctx.dir = tempDir();
    await prepare(ctx.dir);
    ctx.app = await startApp(ctx.dir, args);
    ctx.browser = await launchBrowser();
  });
  after(async () => {
    await ctx.browser?.close();
    ctx.app?.stop();
    removeDir(ctx.dir);
  });
  return ctx;
}

// Driver steps run on dir by the headless program (data entered as a user would).
export function runSteps(dir, steps, today) {
  const run = spawnSync(binary, ['--headless', '--data-dir', dir, '--today', today, '--tz', 'Africa/Niamey'], {
    input: steps.map((s) => JSON.stringify(s)).join('\n') + '\n',
    encoding: 'utf8',
  });
  if (run.status !== 0) throw new Error(run.stdout + run.stderr);
}

// A generated store of the given size in dir.
export function generateStore(dir, size = 'S') {
  const generator = process.env.NORVEL_BENCH_GENERATE ?? join(dirname(binary), 'bench', 'norvel-bench-generate');
  execFileSync(generator, ['--size', size, '--data-dir', dir], { stdio: 'ignore' });
}
