// An administration's window: two cooperatives' backups chosen at once in the
// native chooser, imported, and read on the national dashboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, copyFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as d from './desktop.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const generator = process.env.NORVEL_BENCH_GENERATE ?? join(here, '../../build/bench/norvel-bench-generate');

let work, xvfb, driver, s;
const js = (code) => s.execute(code);
const waitFor = (code, what, ms) => s.waitFor(code, what, ms);
const pageText = () => js('return document.querySelector(\'[data-scope="page"]\').innerText');

// A cooperative of its own name and its manual backup, made through the headless driver.
function cooperative(name, seed, day) {
  const data = join(work, `coop-${seed}`), home = join(work, `home-${seed}`);
  mkdirSync(home);
  execFileSync(generator, ['--size', 'S', '--seed', String(seed), '--data-dir', data], { stdio: 'ignore' });
  const steps = [{ open: 'Paramètres' }, { click: 'Modifier ma structure' }, { fill: { 'Nom de la structure': name } },
    { click: 'Enregistrer' }, { click: '💾 Sauvegarder maintenant' }, { wait: true }];
  execFileSync(d.binary, ['--headless', '--desktop-host', '--data-dir', data, '--today', day],
    { input: steps.map((x) => JSON.stringify(x)).join('\n') + '\n', env: { ...process.env, HOME: home }, stdio: ['pipe', 'ignore', 'inherit'] });
  const folder = join(home, 'NORVEL Sauvegardes', 'Maraichage');
  const file = readdirSync(folder).find((f) => /^sauvegarde-\d/.test(f));
  const copy = join(work, `${seed}.json`);
  copyFileSync(join(folder, file), copy);
  return copy;
}

before(async () => {
  work = d.tempDir();
  const home = join(work, 'home');
  mkdirSync(join(work, 'fb'));
  mkdirSync(home);
  const chosen = [cooperative('Coopérative de Say', 31, '2026-03-10'), cooperative('Union de Dosso', 32, '2026-03-11')];
  xvfb = await d.startXvfb(join(work, 'fb'));
  const env = { ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'), NORVEL_TEST_CHOOSER: chosen.join(':') };
  delete env.WAYLAND_DISPLAY;
  driver = await d.startDriver(env);
  s = await d.Session.create(driver.base, ['--automation', '--data-dir', join(work, 'data'), '--tz', 'Africa/Niamey']);
  await waitFor('return document.querySelector(".nav-item") !== null && !document.querySelector(".splash")',
    'le premier écran');
});

after(async () => {
  await s?.close().catch(() => {});
  driver?.stop();
  xvfb?.stop();
  if (work) d.removeDir(work);
});

test('backups chosen at once in the native chooser are imported and read on the national dashboard', async () => {
  await js('document.querySelector(\'[data-module="national"]\').click()');
  await waitFor('return document.querySelector(\'[aria-current="page"][data-module="national"]\') !== null', 'le tableau national');
  await js('[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Importer des sauvegardes")).click()');
  await waitFor('return document.querySelector(\'[data-scope="page"]\').innerText.includes("2 sauvegarde(s) importée(s)")',
    'les deux sauvegardes importées', 60000);
  let text = await pageText();
  assert.match(text, /Coopérative de Say[\s\S]*Vérifiée/);
  assert.match(text, /Union de Dosso[\s\S]*Vérifiée/);

  await js(`const l = [...document.querySelectorAll('label')].find((x) => x.textContent.trim() === 'Données affichées');
    const sel = document.getElementById(l.htmlFor); sel.value = '*'; sel.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitFor('return document.querySelector(\'[data-scope="page"]\').innerText.includes("Données consolidées de 2 structure(s)")',
    'les deux structures ensemble');
  text = await pageText();
  // The generated cooperatives are near Kollo: the two together have growers in Tillabéri.
  assert.match(text, /Tillabéri\s+\d+/);
});
