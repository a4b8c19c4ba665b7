// The irrigation history in a real browser: the daily curve is drawn where
// the session placed its points, with the value above each dot and its date.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile, runSteps } from './browser.mjs';

const ctx = appForFile(['--today', '2026-03-10'], (dir) => {
  // A plot and three waterings on two dates, entered through the headless driver.
  const steps = [
    { open: 'Parcelles & planches' },
    { click: '+ Nouvelle parcelle' },
    { fill: { Nom: 'Planches A', 'Surface cultivable (m²)': '120' } },
    { click: 'Enregistrer' },
    { open: 'Irrigation' },
    ...[['2026-03-05', '400'], ['2026-03-09', '300'], ['2026-03-09', '200']].flatMap(([date, volume]) => [
      { click: '+ Nouvel arrosage' },
      { fill: { Date: date, 'Volume d’eau (litres)': volume } },
      { click: 'Enregistrer l’arrosage' },
    ]),
  ];
  runSteps(dir, steps, '2026-03-10');
});

test('the watering history draws one point a day with its litres and date', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(ctx.app.url);
  await page.getByRole('navigation', { name: 'Modules NORVEL Maraîchage' }).getByRole('button', { name: /Irrigation/ }).click();
  const row = page.getByRole('row').filter({ hasText: 'Planches A' });
  assert.match(await row.innerText(), /Planches A[\s\S]*0 m²[\s\S]*09\/03\/2026 07:00[\s\S]*il y a 1 j[\s\S]*Sans culture/);
  await page.screenshot({ path: join(shots, 'irrigation.png') });
  await row.getByRole('button', { name: 'Historique' }).click();
  const dialog = page.getByRole('dialog');
  const curve = dialog.getByRole('img', { name: 'Courbe de croissance' });
  await curve.waitFor();
  assert.equal(await curve.locator('circle').count(), 2);
  assert.deepEqual(await curve.locator('text').allTextContents(), ['400 L', '05/03/2026', '500 L', '09/03/2026']);
  const points = await curve.locator('polyline').getAttribute('points');
  const [first, second] = points.split(' ').map((p) => p.split(',').map(Number));
  assert.deepEqual([first[0], second[0]], [38, 602]);
  assert.ok(second[1] < first[1], 'more litres draw higher');
  assert.equal(await dialog.getByRole('row').count(), 4);
  await page.screenshot({ path: join(shots, 'irrigation-historique.png') });
});
