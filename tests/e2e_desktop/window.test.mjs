// The real window under Xvfb, driven by WebKitWebDriver: size and title, the
// embedded assets and their fallbacks, the bridge, refused navigation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, chmodSync, existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import * as d from './desktop.mjs';
import { xwdRegionToPng, xwdPixel } from './xwd.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TITLE = 'NORVEL Maraîchage Pro';

let work, home, xvfb, driver, s;

// Real key presses through the X server, as a person's keyboard: the menu's
// shortcuts only see those (WebDriver's keys go straight to the page).
const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display } });
const popups = () => d.topWindows(xvfb.display).filter((w) => w.shown && w.name !== TITLE && w.width > 50);
// Waits until check() holds; fails with what it was waiting for.
async function until(check, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`attente dépassée : ${what}`);
    await sleep(100);
  }
}
const mainWindows = () => d.topWindows(xvfb.display).filter((w) => w.shown && w.name === TITLE);

before(async () => {
  work = d.tempDir();
  home = join(work, 'home');
  mkdirSync(join(home, 'Downloads'), { recursive: true });
  mkdirSync(join(work, 'fb'));
  // The opener records what it is given instead of opening it.
  writeFileSync(join(work, 'opener'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(work, 'opened.log')}'\n`);
  chmodSync(join(work, 'opener'), 0o755);
  xvfb = await d.startXvfb(join(work, 'fb'));
  const env = { ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'), NORVEL_OPENER: join(work, 'opener') };
  delete env.WAYLAND_DISPLAY;
  driver = await d.startDriver(env);
  s = await d.Session.create(driver.base, ['--automation', '--data-dir', join(work, 'data'), '--tz', 'Africa/Niamey']);
  await s.waitFor('return document.querySelector(".nav-item") !== null', 'le premier écran de la session');
});

after(async () => {
  await s?.close().catch(() => {});
  driver?.stop();
  xvfb?.stop();
  if (work) d.removeDir(work);
});

test('the window opens centred at 1440 × 900 with its title, and is shown', async () => {
  const windows = mainWindows();
  assert.equal(windows.length, 1, JSON.stringify(d.topWindows(xvfb.display)));
  const [win] = windows;
  const inner = await s.execute('return [innerWidth, innerHeight]');
  assert.deepEqual(inner, [1440, 900]);
  assert.equal(win.width, 1440);
  assert.ok(win.height > 900 && win.height < 960, `la barre de menus au-dessus de la page : ${win.height}`);
  assert.ok(Math.abs(win.x - (d.SCREEN.width - win.width) / 2) <= 1, `centrée en largeur : ${win.x}`);
  assert.ok(Math.abs(win.y - (d.SCREEN.height - win.height) / 2) <= 1, `centrée en hauteur : ${win.y}`);
  assert.equal(await s.url(), 'app://norvel/index.html');

  // What a person sees: the menu bar and, once painted, the dark green sidebar.
  await s.waitFor('return !document.querySelector(".splash")', 'la fin de l’écran d’accueil');
  const sidebarPainted = () => Math.max(...xwdPixel(xvfb.screenFile, win.x + 12, win.y + win.height - 300)) <= 90;
  await until(sidebarPainted, 'la barre latérale vert foncé peinte à l’écran').finally(() =>
    xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), 'desktop-window.png'), win));
});

test('the window cannot be made smaller than 1000 × 700', async () => {
  await s.cmd('POST', '/window/rect', { width: 1200, height: 800 });
  await until(async () => (await s.execute('return innerWidth')) === 1200, 'la fenêtre redimensionnée à 1200 de large');
  await s.cmd('POST', '/window/rect', { width: 700, height: 500 });
  await sleep(500);
  const [w, h] = await s.execute('return [innerWidth, innerHeight]');
  assert.deepEqual([w, h], [1000, 700]);
  await s.cmd('POST', '/window/rect', { width: 1440, height: 925 });
});

test('assets: exact paths, the ".html" fallback and the entry page for the rest', async () => {
  const probe = `const done = arguments[arguments.length - 1];
    const get = async (p) => { const r = await fetch(p); return [r.status, r.headers.get('content-type'), await r.text()]; };
    Promise.all(['/index.html', '/index', '/rapports', '/assets/absent.js', '/logo-norvel.png'].map(get))
      .then(done, (e) => done(String(e)));`;
  const [index, indexFallback, rapports, absent, logo] = await s.executeAsync(probe);
  assert.equal(index[0], 200);
  assert.equal(index[1], 'text/html; charset=utf-8');
  assert.match(index[2], /^<!doctype html>/);
  assert.deepEqual(indexFallback, index);
  assert.deepEqual(rapports, index);
  assert.deepEqual(absent, index);
  assert.equal(logo[1], 'image/png');

  for (const path of ['/rapports', '/index']) {
    await s.navigate(`app://norvel${path}`);
    assert.equal(await s.url(), `app://norvel${path}`);
    assert.equal(await s.title(), TITLE);
    await s.waitFor('return document.querySelector(".nav-item") !== null', `l’application sur ${path}`);
  }
});

test('the content-security policy keeps out inline and evaluated scripts', async () => {
  const result = await s.execute(`
    let evaluated = 'refusé';
    try { evaluated = eval('"exécuté"'); } catch (e) { evaluated = e.name; }
    const script = document.createElement('script');
    script.textContent = 'window.__inline = true';
    document.body.appendChild(script);
    return [evaluated, window.__inline === true];`);
  assert.deepEqual(result, ['EvalError', false]);
});

test('the bridge carries host commands both ways', async () => {
  const call = (name, args) =>
    s.executeAsync(`const done = arguments[arguments.length - 1];
      window.norvelBridge.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ error: e }));`,
    name, args);
  const written = await call('save_report_csv', { filename: 'recoltes-maraichage.csv', content: '"a";"b"\r\n' });
  assert.ok(written.ok?.startsWith(join(home, 'Downloads', 'recoltes-maraichage-')), JSON.stringify(written));
  assert.equal(readFileSync(written.ok, 'utf8'), '"a";"b"\r\n');
  for (let i = 0; i < 50 && !existsSync(join(work, 'opened.log')); i++) await sleep(50);
  assert.equal(readFileSync(join(work, 'opened.log'), 'utf8'), written.ok + '\n');

  assert.deepEqual(await call('save_report_csv', { filename: 'Recoltes-maraichage.csv', content: 'x' }),
    { error: 'Nom de CSV invalide ou contenu trop volumineux' });
  assert.deepEqual(await call('save_backup', { contenu: '{}' }),
    { error: 'Argument « horodatage » manquant ou invalide pour « save_backup » : un texte est attendu.' });
  assert.deepEqual(readdirSync(join(home, 'Downloads')).length, 1);

  const frozen = await s.execute(`window.norvelBridge.invoke = null; return typeof window.norvelBridge.invoke;`);
  assert.equal(frozen, 'function');
});

test('a click goes through the bridge to the session and back', async () => {
  await s.execute('document.querySelector(\'[data-module="maraichers"]\').click()');
  await s.waitFor('return document.querySelector(\'[aria-current="page"][data-module="maraichers"]\') !== null',
    'le module Maraîchers ouvert');
});

test('navigation away from the app and new windows are refused', async () => {
  const before = await s.url();
  await s.execute('location.href = "http://127.0.0.1:9/"');
  await sleep(500);
  assert.equal(await s.url(), before);
  await s.cmd('POST', '/timeouts', { pageLoad: 2000 });
  await s.navigate('http://127.0.0.1:9/').catch(() => {});
  assert.equal(await s.url(), before);
  assert.equal(await s.execute('return window.open("app://norvel/index.html")'), null);
  await sleep(300);
  assert.equal(mainWindows().length, 1);
  assert.equal(await s.execute('return typeof window.norvelBridge.invoke'), 'function');
});

test('the French menu bar opens from the keyboard', async () => {
  const [win] = mainWindows();
  xdotool('mousemove', String(win.x + 700), String(win.y + 500));
  assert.equal(popups().length, 0);
  xdotool('key', 'F10');
  await until(() => popups().length === 1, 'le premier menu ouvert');
  xdotool('key', 'Right', 'Right');
  await sleep(600);
  xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), 'desktop-menu-edition.png'),
    { x: win.x, y: win.y, width: 720, height: 260 });
  xdotool('key', 'Escape');
  await until(() => popups().length === 0, 'le menu refermé');
});

// Last: closing the one window ends the application.
test('Ctrl+W closes the window and the application ends', async () => {
  xdotool('key', 'ctrl+w');
  // The process's own hidden windows go only when it has ended.
  await until(() => d.topWindows(xvfb.display).length === 0, 'plus aucune fenêtre : le processus est terminé');
});
