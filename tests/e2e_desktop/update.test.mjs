// Application updates in the real window: the banner a few seconds after
// start, an installation refused for its signature (shown in red, the buttons
// back), "Plus tard", and the settings page's search. The publisher's site is
// a stub on 127.0.0.1.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as d from './desktop.mjs';

let work, xvfb, driver, s, server;
let failed = false;
const noting = (body) => async (t) => {
  try {
    await body(t);
  } catch (e) {
    failed = true;
    throw e;
  }
};

// A minisign public-key file for a fresh Ed25519 key, as the setting holds it.
function publicKeySetting() {
  const { publicKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const line = Buffer.concat([Buffer.from('Ed'), randomBytes(8), raw]).toString('base64');
  return Buffer.from(`untrusted comment: minisign public key\n${line}\n`).toString('base64');
}

// The web view as WebKit paints it.
async function shot(name) {
  const png = await s.cmd('GET', '/screenshot');
  writeFileSync(join(d.ensureShots(), name), Buffer.from(png, 'base64'));
}

const bannerText = () => s.execute('return document.querySelector(".update-slot")?.innerText ?? ""');
const click = (text) =>
  s.execute(`const b = [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === arguments[0]);
             if (!b) return false; b.click(); return true;`, text);

before(async () => {
  work = d.tempDir();
  const home = join(work, 'home');
  mkdirSync(home);
  mkdirSync(join(work, 'fb'));
  server = createServer((req, res) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === '/mises-a-jour/maraichage.json') {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ version: '1.0.5', notes: 'Nouveau tableau des ventes.', pub_date: '2026-12-01T10:00:00Z',
        platforms: { 'linux-x86_64': { url: `${base}/archive.tar.gz`, signature: 'eA==' } } }));
    } else if (req.url === '/archive.tar.gz') {
      // 30 chunks over 3 seconds, with the announced size: the progress shows.
      res.setHeader('Content-Length', 30 * 10000);
      let sent = 0;
      const timer = setInterval(() => {
        res.write(randomBytes(10000));
        if (++sent === 30) {
          clearInterval(timer);
          res.end();
        }
      }, 100);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  xvfb = await d.startXvfb(join(work, 'fb'));
  const env = { ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    NORVEL_UPDATE_URLS: `http://127.0.0.1:9/mises-a-jour/maraichage.json http://127.0.0.1:${server.address().port}/mises-a-jour/maraichage.json`,
    NORVEL_UPDATE_PUBLIC_KEY: publicKeySetting() };
  delete env.WAYLAND_DISPLAY;
  driver = await d.startDriver(env);
  s = await d.Session.create(driver.base, ['--automation', '--data-dir', join(work, 'data'), '--tz', 'Africa/Niamey']);
  await s.waitFor('return document.querySelector(".nav-item") !== null', 'le premier écran');
});

after(async () => {
  // What the program and WebKit printed, to tell a crash of the web engine from a hang.
  if (failed) process.stderr.write(`journal du pilote :\n${driver?.log() ?? ''}\n`);
  await s?.close().catch(() => {});
  driver?.stop();
  xvfb?.stop();
  server?.close();
  if (work) d.removeDir(work);
});

test('the banner offers the new version, refuses a bad signature in red, and "Plus tard" hides it', noting(async () => {
  await s.waitFor('return (document.querySelector(".update-slot")?.innerText ?? "").includes("Nouvelle version 1.0.5 disponible")',
    'la bannière de mise à jour', 20000);
  const text = await bannerText();
  assert.match(text, /Nouveau tableau des ventes\./);
  assert.match(text, /Plus tard/);
  await shot('desktop-update-banner.png');

  assert.ok(await click('Installer maintenant'));
  await s.waitFor('return /Téléchargement… ([1-9]\\d?) %/.test(document.querySelector(".update-slot")?.innerText ?? "")',
    'la progression du téléchargement', 20000);
  assert.ok(await s.execute('return document.querySelector(".update-slot .meter-fill") !== null'), 'the progress bar');
  await shot('desktop-update-progress.png');
  await s.waitFor('return (document.querySelector(".update-slot")?.innerText ?? "").includes("Installation impossible")',
    "l'échec de l'installation", 20000);
  assert.match(await bannerText(),
    /Installation impossible : signature de la mise à jour illisible\. Vérifiez la connexion Internet et réessayez\./);
  assert.equal(await s.execute('const t = document.querySelector(".update-slot .text-error"); ' +
    'return t ? getComputedStyle(t).color : null'), 'rgb(164, 57, 41)', 'the failure is drawn in red');
  await shot('desktop-update-refused.png');

  assert.ok(await click('Plus tard'));
  await s.waitFor('return document.querySelector(".update-slot") === null', 'la bannière masquée');
}));

test('the settings page searches and offers the version to install', noting(async () => {
  await s.execute('document.querySelector(\'[data-module="parametres"]\').click()');
  await s.waitFor('return document.body.innerText.includes("Version installée")', 'la page Paramètres');
  assert.ok(await click('🔄 Rechercher les mises à jour'));
  await s.waitFor('return document.body.innerText.includes("⬆️ Installer la version 1.0.5")', "l'offre", 20000);
  assert.match(await s.execute('return document.body.innerText'),
    /Nouvelle version 1\.0\.5 disponible\. Nouveau tableau des ventes\. Une sauvegarde de vos données est faite avant l'installation\./);
  await s.execute('[...document.querySelectorAll("button")].find((b) => b.innerText.includes("Installer la version")).scrollIntoView()');
  await shot('desktop-update-settings.png');
}));
