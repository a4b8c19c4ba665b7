// The registers in the real window (WebKitGTK) on generated data: the tables
// fit the window at its own size and at its smallest, numbers and dates are
// typed on the X keyboard as a person does, and the posting question is
// answered from it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as d from './desktop.mjs';
import { xwdRegionToPng } from './xwd.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const generator = process.env.NORVEL_BENCH_GENERATE ?? join(here, '../../build/bench/norvel-bench-generate');
const TITLE = 'NORVEL Maraîchage Pro';
const REGISTERS = ['maraichers', 'exploitations', 'parcelles', 'cultures', 'production', 'stocks'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let work, xvfb, driver, s;

const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display } });
const mainWindow = () => d.topWindows(xvfb.display).find((w) => w.shown && w.name === TITLE);
const js = (code) => s.execute(code);
const waitFor = (code, what, ms) => s.waitFor(code, what, ms);

before(async () => {
  work = d.tempDir();
  const home = join(work, 'home');
  mkdirSync(join(work, 'fb'));
  mkdirSync(home);
  execFileSync(generator, ['--size', 'S', '--data-dir', join(work, 'data')], { stdio: 'ignore' });
  xvfb = await d.startXvfb(join(work, 'fb'));
  const env = { ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache') };
  delete env.WAYLAND_DISPLAY;
  driver = await d.startDriver(env);
  s = await d.Session.create(driver.base, ['--automation', '--data-dir', join(work, 'data'), '--tz', 'Africa/Niamey',
    '--today', '2025-06-27', '--now', '2025-06-27T09:00:00Z']);
  await waitFor('return document.querySelector(".nav-item") !== null && !document.querySelector(".splash")',
    'le premier écran');
});

after(async () => {
  await s?.close().catch(() => {});
  driver?.stop();
  xvfb?.stop();
  if (work) d.removeDir(work);
});

async function open(id) {
  await js(`document.querySelector('[data-module="${id}"]').click()`);
  await waitFor(`return document.querySelector('[aria-current="page"][data-module="${id}"]') !== null`, `le module ${id}`);
}

function shot(name) {
  const win = mainWindow();
  if (win) xwdRegionToPng(xvfb.screenFile, join(d.ensureShots(), name), win);
}

// Focuses a control found by a script, then the X keyboard does the rest.
async function focus(selectorScript, what) {
  const ok = await js(`const el = (${selectorScript})(); if (!el) return false; el.focus(); return document.activeElement === el;`);
  assert.equal(ok, true, `pas de focus sur ${what}`);
}

const labelled = (label) =>
  `() => { const l = [...document.querySelectorAll('[data-scope="dialog"] label')].find((x) => x.textContent.replace(/\\s*\\*$/, '') === ${JSON.stringify(label)});
    return l && document.getElementById(l.htmlFor); }`;
const fieldValue = (label) => js(`return (${labelled(label)})().value`);

// Real key presses into a field, emptied first; the keys are delivered after
// xdotool returns, so the field is watched until it shows what was typed.
async function typeInto(label, keys, shown = keys) {
  await focus(labelled(label), label);
  xdotool('key', 'ctrl+a', 'BackSpace');
  await waitFor(`return (${labelled(label)})().value === ''`, `${label} vidé`);
  xdotool('type', '--delay', '50', keys);
  await waitFor(`return (${labelled(label)})().value === ${JSON.stringify(shown)}`, `« ${shown} » dans ${label}`)
    .catch(async (e) => assert.fail(`${e.message} : « ${await fieldValue(label)} »`));
}

test('every register fits the window with its status column in view, at 1440 × 900 and 1000 × 700', async () => {
  for (const [width, height] of [[1440, 900], [1000, 700]]) {
    if (width === 1000) {
      await s.cmd('POST', '/window/rect', { width: 700, height: 500 });
      await waitFor('return innerWidth === 1000', 'la fenêtre à sa plus petite taille');
    }
    assert.deepEqual(await js('return [innerWidth, innerHeight]'), [width, height]);
    for (const id of REGISTERS) {
      await open(id);
      await waitFor('return document.querySelector(\'[data-scope="page"] tbody tr.table-body-row\') !== null', `les lignes de ${id}`);
      const tables = await js(`
        const frames = [...document.querySelectorAll('[data-scope="page"] .table-scroll')];
        frames[0].closest('.table-block').scrollIntoView({ block: 'center' });
        return frames.map((f) => {
          const heads = [...f.querySelectorAll('thead th')];
          const col = heads.findIndex((th) => /^(Statut|État|Entrée stock)$/.test(th.textContent.trim()));
          const cell = col >= 0 ? f.querySelector('tbody tr.table-body-row').children[col] : null;
          const r = cell ? cell.getBoundingClientRect() : null;
          const hit = r ? document.elementFromPoint(Math.min(r.left + r.width / 2, innerWidth - 1), r.top + Math.min(r.height / 2, 12)) : null;
          return { width: f.scrollWidth, frame: f.clientWidth, col, seen: !r || (r.right <= innerWidth && r.width > 8 && !!hit && cell.contains(hit)) };
        });`);
      await sleep(1000); // the X framebuffer follows the painting with a delay
      shot(`desktop-register-${id}-${width}.png`);
      for (const t of tables) {
        assert.ok(t.width <= t.frame + 1, `${id} à ${width} : tableau de ${t.width} px dans ${t.frame} px`);
        assert.equal(t.seen, true, `${id} à ${width} : colonne de statut cachée`);
      }
    }
  }
  await s.cmd('POST', '/window/rect', { width: 1440, height: 925 });
  await waitFor('return innerWidth === 1440', 'la fenêtre revenue à 1440 de large');
});

test('numbers and a date typed on the keyboard are stored as typed', async () => {
  await open('exploitations');
  // Names in plain letters: xdotool maps accented ones through the X keymap, not always.
  for (const [name, typed, stored] of [['Jardin virgule', '1,5', '1.5'], ['Perimetre groupe', '1 234,5', '1234.5']]) {
    await js(`[...document.querySelectorAll('button')].find((b) => b.textContent === '+ Ajouter une exploitation').click()`);
    await waitFor('return document.querySelector(\'[data-scope="dialog"]\') !== null', 'le formulaire');
    await typeInto('Nom de l’exploitation', name);
    await typeInto('Surface totale du site (ha)', typed);
    xdotool('key', 'Return');
    await waitFor('return document.querySelector(\'[data-scope="dialog"]\') === null', 'le formulaire fermé');
    await js(`const b = [...document.querySelectorAll('[data-scope="page"] tbody tr')].find((r) => r.textContent.includes(${JSON.stringify(name)}));
      b.querySelector('[data-opener^="exploitations.edit"]').click()`);
    await waitFor('return document.querySelector(\'[data-scope="dialog"]\') !== null', 'la fiche modifiée');
    assert.equal(await fieldValue('Surface totale du site (ha)'), stored);
    xdotool('key', 'Escape');
    await waitFor('return document.querySelector(\'[data-scope="dialog"]\') === null', 'la fiche fermée par Échap');
  }

  await open('production');
  await js(`[...document.querySelectorAll('button')].find((b) => b.textContent === '+ Nouvelle récolte').click()`);
  await waitFor('return document.querySelector(\'[data-scope="dialog"]\') !== null', 'le formulaire de récolte');
  assert.equal(await fieldValue('Date de récolte'), '27/06/2025');
  await js(`const t = (${labelled('Type de récolte')})(); t.value = 'Hors culture'; t.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitFor(`return !(${labelled('Culture récoltée')})()`, 'la récolte hors culture');
  await typeInto('Légume / produit', 'Gombo');
  await typeInto('Date de récolte', '20062025', '20/06/2025');
  await typeInto('Quantité récoltée', '12,5');
  await sleep(300);
  shot('desktop-harvest-form.png');
  xdotool('key', 'Return');
  await waitFor('return document.querySelector(\'[data-scope="dialog"]\') === null', 'la récolte enregistrée');
  await js(`const r = [...document.querySelectorAll('[data-scope="page"] tbody tr')].find((x) => x.textContent.includes('Gombo'));
    r.querySelector('[data-opener^="production.edit"]').click()`);
  await waitFor('return document.querySelector(\'[data-scope="dialog"]\') !== null', 'la récolte rouverte');
  assert.equal(await fieldValue('Quantité récoltée'), '12.5');
  assert.equal(await fieldValue('Date de récolte'), '20/06/2025');
  xdotool('key', 'Escape');
  await waitFor('return document.querySelector(\'[data-scope="dialog"]\') === null', 'la récolte fermée');
});

test('the posting question is answered from the keyboard, focus back on its button', async () => {
  await open('production');
  const count = () => js(`return [...document.querySelectorAll('button')].filter((b) => b.textContent === '+ Entrer en stock').length`);
  const before = await count();
  const post = `() => [...document.querySelectorAll('button')].find((b) => b.textContent === '+ Entrer en stock')`;
  await focus(post, '« + Entrer en stock »');
  xdotool('key', 'Return');
  await waitFor('return document.querySelector(\'[role="alertdialog"]\') !== null', 'la question');
  assert.match(await js('return document.querySelector(\'[role="alertdialog"]\').innerText'), /dans un nouvel article de stock \?/);
  await sleep(300);
  shot('desktop-question.png');
  xdotool('key', 'Escape');
  await waitFor('return document.querySelector(\'[role="alertdialog"]\') === null', 'la question refermée');
  await waitFor('return document.activeElement?.textContent === "+ Entrer en stock"', 'le focus rendu au bouton');
  assert.equal(await count(), before);
  xdotool('key', 'Return');
  await waitFor('return document.querySelector(\'[role="alertdialog"]\') !== null', 'la question à nouveau');
  xdotool('key', 'Return');
  await waitFor('return /^✓ Entrée en stock STK-\\d+ enregistrée$/.test(document.querySelector(".notice")?.textContent ?? "")',
    'l’entrée en stock enregistrée');
  assert.equal(await count(), before - 1);
});
