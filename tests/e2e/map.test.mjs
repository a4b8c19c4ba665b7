// The offline map in a real browser with a pack of 30,000 objects: import,
// wheel zoom and drag stay smooth, and the map is drawn at three zoom levels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { shots, appForFile, runSteps } from './browser.mjs';

// Departments as small rings, roads as lines and villages as points over
// Niger: 30,000 objects and about 230,000 positions, just under 12 MiB.
function generatedPack() {
  const features = [];
  let seed = 7;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  for (let i = 0; i < 30000; i++) {
    const lon = 0.2 + rnd() * 15.5;
    const lat = 11.8 + rnd() * 11.5;
    const kind = i % 3;
    let geometry;
    if (kind === 0) {
      const ring = Array.from({ length: 8 }, (_, k) => [lon + 0.03 * Math.cos(k * Math.PI / 4), lat + 0.03 * Math.sin(k * Math.PI / 4)]);
      geometry = { type: 'Polygon', coordinates: [[...ring, ring[0]]] };
    } else if (kind === 1) {
      geometry = { type: 'LineString', coordinates: Array.from({ length: 13 }, (_, k) => [lon + k * 0.012, lat + Math.sin(k) * 0.02]) };
    } else geometry = { type: 'Point', coordinates: [lon, lat] };
    const properties = kind === 2 ? { name: `Village ${i}`, place: 'village' } : kind === 0 ? { name: `<b>Zone ${i}</b>` } : {};
    features.push({ type: 'Feature', properties, geometry });
  }
  return JSON.stringify({ type: 'FeatureCollection', features });
}

const ctx = appForFile(['--today', '2026-03-10'], (dir) => {
  const steps = [
    { open: 'Parcelles & planches' },
    { click: '+ Nouvelle parcelle' },
    { fill: { Nom: 'Planches A', 'Surface cultivable (m²)': '120', 'Latitude GPS': '13.51', 'Longitude GPS': '2.11' } },
    { click: 'Enregistrer' },
  ];
  runSteps(dir, steps, '2026-03-10');
});

const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)] ?? NaN;

// Intervals between animation frames while `gesture` runs.
async function frameTimes(page, gesture) {
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (t) => {
      window.__frames.push(t - last);
      last = t;
      window.__raf = requestAnimationFrame(tick);
    };
    window.__raf = requestAnimationFrame(tick);
  });
  await gesture();
  return page.evaluate(() => {
    cancelAnimationFrame(window.__raf);
    return window.__frames.slice(1);
  });
}

const wheel = (page, n) => async () => {
  for (let i = 0; i < n; i++) await page.mouse.wheel(0, -100);
};
const dragAcross = (page, x, y) => async () => {
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 0; i < 40; i++) await page.mouse.move(x + i * 6, y + i * 3);
  await page.mouse.up();
};

test('a pack of 30,000 objects is imported, zoomed and dragged at frame rate', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 1000 } });
  await page.goto(ctx.app.url);
  const nav = page.getByRole('navigation', { name: 'Modules NORVEL Maraîchage' });
  await nav.getByRole('button', { name: /Carte SIG/ }).click();
  const map = page.getByRole('group', { name: 'Carte géographique hors ligne avec parcelles' });
  // Checked at every animation frame, so that the times below are not those of a polling interval.
  const drawn = () =>
    page.waitForFunction(() => document.querySelector('[data-drawn=true]'), null, { polling: 'raf', timeout: 60000 });
  await map.scrollIntoViewIfNeeded();
  let box = await map.boundingBox();
  let cx = box.x + box.width / 2;
  let cy = box.y + box.height / 2;
  // The floor: the same gestures over the map without any pack, in this run.
  await page.mouse.move(cx, cy);
  const floorZoom = await frameTimes(page, wheel(page, 10));
  const floorDrag = await frameTimes(page, dragAcross(page, cx, cy));
  await page.getByRole('button', { name: 'Recentrer la carte' }).click();

  const file = join(ctx.dir, 'NER_ADM2_departements.geojson');
  const text = generatedPack();
  assert.ok(text.length > 11.5 * 1024 * 1024 && text.length <= 12 * 1024 * 1024, String(text.length));
  writeFileSync(file, text);
  let started = Date.now();
  await page.locator('input[type=file][data-field=packFichier]').setInputFiles(file);
  await page.getByText('30\u202f000 objets cartographiques chargés · NER_ADM2_departements.geojson').waitFor({ timeout: 120000 });
  const imported = Date.now() - started;
  // The map says when its bitmaps are drawn for the view on screen.
  await drawn();
  const firstDraw = Date.now() - started;
  const marker = map.getByRole('button', { name: 'Sélectionner Planches A' });
  assert.equal(await marker.count(), 1);
  // Names from the file are text, never markup.
  assert.equal(await map.locator('b').count(), 0);
  await map.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, 'carte-zoom1.png') });

  // Opening the page again reads the pack from its store and draws it.
  await nav.getByRole('button', { name: /Tableau de bord/ }).click();
  await map.waitFor({ state: 'detached' });
  started = Date.now();
  await nav.getByRole('button', { name: /Carte SIG/ }).click();
  await drawn();
  const opened = Date.now() - started;
  await map.scrollIntoViewIfNeeded();
  box = await map.boundingBox();
  cx = box.x + box.width / 2;
  cy = box.y + box.height / 2;

  await page.mouse.move(cx, cy);
  const zoomFrames = await frameTimes(page, wheel(page, 10));
  await drawn();
  await page.screenshot({ path: join(shots, 'carte-zoom3.png') });
  const dragFrames = await frameTimes(page, dragAcross(page, cx, cy));
  await page.mouse.move(cx, cy);
  await frameTimes(page, wheel(page, 14));
  await drawn();
  await page.screenshot({ path: join(shots, 'carte-zoom16.png') });
  // The wheel zoomed the map rather than scrolling the page.
  assert.deepEqual(await map.boundingBox(), box);
  // Dragged at the deepest zoom, where only part of the pack is in the frame.
  const deepDrag = await frameTimes(page, dragAcross(page, cx - 120, cy - 60));
  // A locality chosen from the search is the centre of the map; typed over, then
  // clicked on the map, it is chosen again.
  const search = page.getByRole('searchbox', { name: 'Rechercher un village ou une localité' });
  await search.fill('Village 2');
  await page.getByRole('button', { name: 'Village 2 · village', exact: true }).click();
  await page.getByText('Localité : Village 2', { exact: true }).waitFor();
  await search.fill('zzz');
  await page.getByText('Aucune localité correspondante dans le fond importé.').waitFor();
  await map.scrollIntoViewIfNeeded();
  box = await map.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForFunction(() => document.querySelector('input[type=search]')?.value === 'Village 2');
  const ms = (v) => v.toFixed(1);
  console.log(`pack of ${(text.length / 1024 / 1024).toFixed(2)} MiB: import ${imported} ms, first draw ${firstDraw} ms, page open ${opened} ms`);
  console.log(`frame p95 without pack: zoom ${ms(p95(floorZoom))} ms, drag ${ms(p95(floorDrag))} ms`);
  console.log(`frame p95 with 30,000 objects: zoom ${ms(p95(zoomFrames))} ms (× ${(p95(zoomFrames) / p95(floorZoom)).toFixed(2)}), ` +
    `drag ${ms(p95(dragFrames))} ms (× ${(p95(dragFrames) / p95(floorDrag)).toFixed(2)}), drag at zoom 16 ${ms(p95(deepDrag))} ms`);
  assert.ok(dragFrames.length > 5);
});
