// Shared pieces of the desktop window test: Xvfb, WebKitWebDriver and a small
// W3C WebDriver client, all started here and stopped at the end.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const binary = process.env.NORVEL_APP_BINARY ?? join(here, '../../build/norvel-maraichage');
export const shots = process.env.NORVEL_SCREENSHOT_DIR ?? join(here, '../../build/screenshots');
export const SCREEN = { width: 1920, height: 1080 };

export function tempDir(prefix = 'norvel-desktop-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

export function removeDir(dir) {
  // The web view's helpers may still be writing their caches as the window ends.
  rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts Xvfb on a free display; its screen is kept as an XWD file in fbdir. */
export async function startXvfb(fbdir) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`,
    '-nolisten', 'tcp', '-fbdir', fbdir], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('Xvfb ne démarre pas : ' + errors)), 15000);
    child.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(':' + out.trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`Xvfb s’est arrêté (${code}) : ${errors}`)));
  });
  return { display, stop: () => child.kill('SIGTERM'), screenFile: join(fbdir, 'Xvfb_screen0') };
}

/** Starts WebKitWebDriver with the given environment for the browser it launches. */
export async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) return { base, stop: () => child.kill('SIGTERM'), log: () => log };
    } catch {
      /* not listening yet */
    }
    if (child.exitCode !== null) break;
    await sleep(100);
  }
  child.kill('SIGTERM');
  throw new Error('WebKitWebDriver ne répond pas : ' + log);
}

/** A W3C WebDriver session on the app's window. */
export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  /** program: the binary by default, or a wrapper that starts it (to record its exit status). */
  static async create(base, browserArgs, program = binary) {
    const body = {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: program, args: browserArgs },
          timeouts: { script: 20000, pageLoad: 20000 },
        },
      },
    };
    const value = await call(base, 'POST', '/session', body);
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }
  execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }
  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  url() {
    return this.cmd('GET', '/url');
  }
  title() {
    return this.cmd('GET', '/title');
  }
  async waitFor(script, what, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      last = await this.execute(script);
      if (last) return last;
      await sleep(100);
    }
    throw new Error(`attente dépassée : ${what} (dernier résultat : ${JSON.stringify(last)})`);
  }
  close() {
    return this.cmd('DELETE', '');
  }
}

async function call(base, method, path, body) {
  const r = await fetch(base + path, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await r.json();
  if (!r.ok) {
    const e = new Error(`${method} ${path} : ${json.value?.error} ${json.value?.message}`);
    e.webdriver = json.value;
    throw e;
  }
  return json.value;
}

/** The top-level windows of the X server: [{id, name, width, height, x, y, shown}]. */
export function topWindows(display) {
  const env = { ...process.env, DISPLAY: display };
  const out = execFileSync('xwininfo', ['-root', '-children'], { env }).toString();
  const windows = [];
  for (const line of out.split('\n')) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
    if (!m) continue;
    let shown = false;
    try {
      shown = /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', m[1]], { env, stdio: ['ignore', 'pipe', 'ignore'] }).toString());
    } catch {
      /* gone meanwhile */
    }
    windows.push({ id: m[1], name: m[2], width: +m[3], height: +m[4], x: +m[5], y: +m[6], shown });
  }
  return windows;
}

export function ensureShots() {
  mkdirSync(shots, { recursive: true });
  return shots;
}

export function toolsPresent() {
  const has = (cmd) => {
    try {
      execFileSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  };
  return has('Xvfb') && has('WebKitWebDriver') && has('xwininfo') && has('xdotool') && existsSync(binary);
}
