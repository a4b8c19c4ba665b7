// The window as a Linux desktop application, under the users' French locale
// (fr_FR.UTF-8): the map places the generated plots, a long step leaves the
// window answering, a backup restored through the host's file chooser, a
// report printed to a PDF file through the print operation, one program per
// data folder, and every way out ends with status 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, readdirSync, chmodSync, existsSync, copyFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as d from './desktop.mjs';
import { xwdRegionToPng } from './xwd.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const generator = process.env.NORVEL_BENCH_GENERATE ?? join(here, '../../build/bench/norvel-bench-generate');
const closeWindow = process.env.NORVEL_CLOSE_WINDOW ?? join(here, '../../build/tests/norvel-test-close-window');
const TITLE = 'NORVEL Maraîchage Pro';
const SLOW_MS = 2500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let work, home, data, xvfb, driver, s, env, oracleLocated;

const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display } });
const mainWindows = () => d.topWindows(xvfb.display).filter((w) => w.shown && w.name === TITLE);
const js = (code) => s.execute(code);
const waitFor = (code, what, ms) => s.waitFor(code, what, ms);
const exitLog = () => join(work, 'exit.log');
const exits = () => (existsSync(exitLog()) ? readFileSync(exitLog(), 'utf8').trim().split('\n').filter(Boolean) : []);

async function until(check, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`attente dépassée : ${what}`);
    await sleep(100);
  }
}

// The figure under a label, in the visible texts in reading order.
function figureAfter(lines, label) {
  const i = lines.indexOf(label);
  if (i < 0) return null;
  const value = lines.slice(i + 1).find((l) => /^\d[\d\u202f ]*$/.test(l));
  return value ? Number(value.replace(/\D/g, '')) : null;
}

async function startWindow() {
  s = await d.Session.create(driver.base, ['--automation', '--data-dir', data, '--tz', 'Africa/Niamey',
    '--today', '2025-06-27', '--now', '2025-06-27T09:00:00Z'], join(work, 'app'));
  await waitFor('return document.querySelector(".nav-item") !== null && !document.querySelector(".splash")',
    'le premier écran');
}

async function open(id) {
  await js(`document.querySelector('[data-module="${id}"]').click()`);
  await waitFor(`return document.querySelector('[aria-current="page"][data-module="${id}"]') !== null`, `le module ${id}`);
}

const clickButton = (text) =>
  js(`const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === ${JSON.stringify(text)});
      if (!b) return false; b.click(); return true;`);

before(async () => {
  work = d.tempDir();
  home = join(work, 'home');
  data = join(work, 'data');
  mkdirSync(join(home, 'Downloads'), { recursive: true });
  mkdirSync(join(home, 'Documents'), { recursive: true });
  mkdirSync(join(work, 'fb'));
  execFileSync(generator, ['--size', 'S', '--data-dir', data], { stdio: 'ignore' });
  // The same program without a window reads the same plots: the count to find in the window.
  const headless = spawnSync(d.binary, ['--headless', '--text', '--data-dir', data, '--today', '2025-06-27'],
    { input: '{"open":"Carte SIG"}\n', encoding: 'utf8', env: { ...process.env, LC_ALL: 'C', LANG: 'C' } });
  oracleLocated = figureAfter(headless.stdout.split('\n').map((l) => l.trim()), 'Géolocalisées');
  // The window's program through a wrapper that records how it ended.
  writeFileSync(join(work, 'app'), `#!/bin/sh\n'${d.binary}' "$@" 2>> '${join(work, 'app.err')}'\necho $? >> '${exitLog()}'\n`);
  chmodSync(join(work, 'app'), 0o755);
  xvfb = await d.startXvfb(join(work, 'fb'));
  env = { ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'), LC_ALL: 'fr_FR.UTF-8', LANG: 'fr_FR.UTF-8',
    NORVEL_OPENER: '/bin/true',
    NORVEL_TEST_CHOOSER: join(work, 'choisi.json'), NORVEL_TEST_PRINT_TO: join(work, 'impression.pdf'),
    NORVEL_TEST_SLOW_STEP: `help:${SLOW_MS}` };
  delete env.WAYLAND_DISPLAY;
  driver = await d.startDriver(env);
  await startWindow();
});

after(async () => {
  await s?.close().catch(() => {});
  driver?.stop();
  // The web view's own processes end after the window.
  if (xvfb) await until(() => d.topWindows(xvfb.display).length === 0, 'plus aucune fenêtre', 15000).catch(() => {});
  xvfb?.stop();
  if (work) d.removeDir(work);
});

test('under fr_FR.UTF-8 the map places every plot the registers locate', async () => {
  assert.ok(oracleLocated > 100, `parcelles géolocalisées sans fenêtre : ${oracleLocated}`);
  await open('carte');
  const located = await until(async () => figureAfter(
    (await js('return document.querySelector(\'[data-scope="page"]\').innerText')).split('\n').map((l) => l.trim()),
    'Géolocalisées'), 'le chiffre « Géolocalisées »');
  assert.equal(located, oracleLocated);
  await sleep(300);
  xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), 'desktop-carte-fr.png'), mainWindows()[0]);
});

test('during a long step the window paints and answers, and shows that work is in progress', async () => {
  await js(`window.__seen = null; window.__answered = null;
    document.addEventListener('pointerdown', () => { window.__seen ??= performance.now(); }, { once: true });
    new MutationObserver((_, o) => { if (document.querySelector('[data-scope="dialog"]')) {
      window.__answered = performance.now(); o.disconnect(); } }).observe(document.body, { childList: true, subtree: true });
    window.__started = performance.now();
    document.querySelector('.help-button').click();`);
  // The renderer says that the session is busy; this script itself runs through the window's main loop.
  await waitFor('return !!document.querySelector(".busy-indicator:not([hidden])")', 'l’indicateur « Traitement en cours… »',
    SLOW_MS - 500);
  const [win] = mainWindows();
  await sleep(200);
  xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), 'desktop-etape-longue.png'), win);
  xdotool('mousemove', String(win.x + 700), String(win.y + 120), 'click', '1');
  await waitFor('return window.__seen !== null', 'le clic vu par la page pendant l’étape', SLOW_MS);
  await waitFor('return window.__answered !== null', 'le guide ouvert', SLOW_MS * 3);
  const [started, seen, answered] = await js('return [window.__started, window.__seen, window.__answered]');
  assert.ok(seen < answered, `clic vu à ${seen - started} ms, réponse à ${answered - started} ms`);
  assert.ok(answered - started >= SLOW_MS - 50);
  assert.equal(await js('return document.querySelector(".busy-indicator").hidden'), true);
  const guide = await js('return document.querySelector(\'[data-scope="dialog"]\').innerText');
  for (const line of ['Guide de prise en main', 'Configurer votre structure', 'Faire une première vente',
    'Encaisser le paiement', 'Sortir un rapport', 'Sauvegarder'])
    assert.ok(guide.includes(line), line);
  await sleep(300);
  xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), 'desktop-guide.png'), win);
  assert.equal(await clickButton('Fermer'), true);
  await waitFor('return !document.querySelector(\'[data-scope="dialog"]\')', 'le guide refermé');
});

test('a backup restored through the host’s file chooser', async () => {
  await open('parametres');
  assert.equal(await clickButton('💾 Sauvegarder maintenant'), true);
  await waitFor('return document.body.innerText.includes("Sauvegarde terminée")', 'la sauvegarde manuelle', 60000);
  const folder = join(home, 'Documents', 'NORVEL Sauvegardes', 'Maraichage');
  const [manual] = readdirSync(folder).filter((n) => n.startsWith('sauvegarde-') && n.endsWith('.json'));
  copyFileSync(join(folder, manual), join(work, 'choisi.json'));
  // The click's answer opens the host's chooser; its answer comes back as the chosen file.
  assert.equal(await clickButton('♻️ Restaurer une sauvegarde…'), true);
  await waitFor('return document.body.innerText.includes("Restaurer cette sauvegarde ?")', 'la sauvegarde lue et présentée');
  assert.match(await js('return document.body.innerText'), /Contrôle d'intégrité : ✓ fichier complet et non modifié/);
  assert.equal(await clickButton('Remplacer mes données par cette sauvegarde'), true);
  await waitFor('return document.body.innerText.includes("Restauration terminée")', 'la restauration', 60000);
  assert.ok(readdirSync(folder).some((n) => n.startsWith('avant-restauration-')), 'la copie de sécurité');
  // The page reloads itself a moment later, on the restored data.
  await js('window.__avantRechargement = true');
  await waitFor('return window.__avantRechargement === undefined && document.querySelector(".nav-item") !== null && ' +
    '!document.querySelector(".splash")', 'l’application rechargée', 30000);
});

test('a report printed to a PDF file through the print operation', async () => {
  await open('rapports');
  const printed = join(work, 'impression.pdf');
  assert.equal(await js(`const b = document.querySelector('button[aria-label="Imprimer · Parcelles & planches"]');
    if (!b) return false; b.click(); return true;`), true);
  await until(() => existsSync(printed) && readFileSync(printed).length > 1000, 'le PDF imprimé', 60000).catch((e) => {
    throw new Error(e.message + ' ; ' + readFileSync(join(work, 'app.err'), 'utf8').slice(-2000));
  });
  await sleep(500);  // the print operation finishes writing
  const text = execFileSync('pdftotext', ['-layout', printed, '-']).toString();
  assert.match(text, /Rapport des parcelles/);
  assert.match(text, /Total : 240/);
  assert.match(text, /Code +Parcelle +Type/);
  // No message box about Cmd+P: the print dialog is the answer.
  assert.equal(await js('return document.body.innerText.includes("Cmd + P")'), false);
});

test('one program per data folder: a second window or a server is turned away', async () => {
  for (const args of [['--data-dir', data], ['--serve', '--data-dir', data]]) {
    const r = spawnSync(d.binary, args, { env, encoding: 'utf8', timeout: 20000 });
    const said = r.stdout + r.stderr;
    if (args[0] === '--serve' || r.status !== 0) {
      assert.equal(r.status, 1, said);
      assert.match(said, /est déjà utilisé par la fenêtre de NORVEL Maraîchage Pro \(processus \d+\)/);
    } else {
      assert.match(said, /est déjà ouvert sur ces données : sa fenêtre passe au premier plan/);
    }
  }
  assert.equal(mainWindows().length, 1);
});

test('a store that cannot be opened ends the window with its cause, in French, and status 1', async () => {
  // The store opens on the session's thread while the window shows: its failure still ends the program.
  const broken = join(work, 'store-folder');
  mkdirSync(join(broken, 'norvel-maraichage.sqlite3'), { recursive: true });
  const r = spawnSync(d.binary, ['--data-dir', broken], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 1, r.stdout + r.stderr);
  assert.match(r.stderr, /^Erreur pendant le démarrage de NORVEL Maraîchage Pro : Impossible d'ouvrir les données locales/m);
  assert.equal(mainWindows().length, 1, 'only the running window is left');
});

test('F1, Ctrl+N, Ctrl+F, Ctrl+? and the About box from the keyboard, in French', async () => {
  await open('maraichers');
  await js('document.activeElement?.blur()');
  xdotool('key', 'F1');
  await waitFor('return document.querySelector(\'[data-scope="dialog"]\')?.innerText.includes("Guide de prise en main")',
    'le guide par F1', SLOW_MS * 3);
  assert.equal(await clickButton('Fermer'), true);
  await waitFor('return !document.querySelector(\'[data-scope="dialog"]\')', 'le guide refermé');
  xdotool('key', 'ctrl+n');
  await waitFor('return document.querySelector(\'[data-scope="dialog"]\') !== null', 'le formulaire de création par Ctrl+N');
  assert.match(await js('return document.querySelector(\'[data-scope="dialog"]\').innerText'), /maraîcher/i);
  await clickButton('Annuler');
  await waitFor('return !document.querySelector(\'[data-scope="dialog"]\')', 'le formulaire refermé');
  xdotool('key', 'ctrl+f');
  await waitFor('return document.activeElement?.dataset.kind === "search"', 'la recherche de la page par Ctrl+F');

  const popups = () => d.topWindows(xvfb.display).filter((w) => w.shown && w.name !== TITLE && w.width > 50);
  xdotool('key', 'ctrl+question');
  const [shortcuts] = await until(() => { const p = popups(); return p.length ? p : null; }, 'la fenêtre des raccourcis');
  assert.equal(shortcuts.name, 'Raccourcis clavier');
  xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), 'desktop-raccourcis.png'), shortcuts);
  xdotool('key', 'Escape');
  await until(() => popups().length === 0, 'la fenêtre des raccourcis refermée');

  // Aide › À propos, from the menu bar.
  xdotool('key', 'F10');
  await until(() => popups().length === 1, 'le menu Fichier ouvert');
  xdotool('key', 'Left', 'Up', 'Return');
  const [about] = await until(() => { const p = popups().filter((w) => w.name.startsWith('À propos')); return p.length ? p : null; },
    'la boîte À propos');
  assert.equal(about.name, 'À propos de NORVEL Maraîchage Pro');
  await sleep(300);
  xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), 'desktop-a-propos.png'), about);
  xdotool('key', 'Escape');
  await until(() => popups().length === 0, 'la boîte À propos refermée');
});

test('Ctrl+Q ends the application with status 0', async () => {
  xdotool('key', 'ctrl+q');
  await until(() => exits().length === 1, 'la fin du programme');
  assert.deepEqual(exits(), ['0']);
  await s.close().catch(() => {});
});

test('the title bar’s × ends the application with status 0', async () => {
  await startWindow();
  const [win] = mainWindows();
  execFileSync(closeWindow, [win.id], { env: { ...process.env, DISPLAY: xvfb.display } });
  await until(() => exits().length === 2, 'la fin du programme');
  assert.deepEqual(exits(), ['0', '0']);
  await s.close().catch(() => {});
});

test('Ctrl+W ends the application with status 0', async () => {
  await startWindow();
  xdotool('key', 'ctrl+w');
  await until(() => exits().length === 3, 'la fin du programme');
  assert.deepEqual(exits(), ['0', '0', '0']);
  s = null;
});
