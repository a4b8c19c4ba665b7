// The operations registers in a real browser: forms drawn in the page rather
// than in a dialog, their status lines, and a read-only figure that follows
// the typing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile } from './browser.mjs';

const ctx = appForFile(['--today', '2026-03-10']);

test('equipment is added and edited through the form in the page', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(ctx.app.url);
  const nav = page.getByRole('navigation', { name: 'Modules NORVEL Maraîchage' });
  await nav.getByRole('button', { name: /Équipements/ }).click();
  await page.getByText('Aucun équipement ne correspond aux critères.').waitFor();

  await page.getByLabel("Nom de l'équipement").fill('Motopompe Honda');
  await page.getByLabel('Catégorie', { exact: true }).fill('Pompage');
  await page.getByLabel('État', { exact: true }).selectOption('En panne');
  await page.getByRole('button', { name: "+ Ajouter l'équipement" }).click();
  await page.getByText('Équipement enregistré.').waitFor();
  const row = page.getByRole('row').filter({ hasText: 'EQP-0001' });
  await row.waitFor();
  assert.match(await row.innerText(), /Motopompe Honda[\s\S]*Pompage[\s\S]*En panne/);
  assert.equal(await page.getByLabel("Nom de l'équipement").inputValue(), '');

  await row.getByRole('button', { name: 'Modifier' }).click();
  await page.getByText("Modifier l'équipement EQP-0001").waitFor();
  assert.equal(await page.getByLabel("Nom de l'équipement").inputValue(), 'Motopompe Honda');
  await page.getByLabel("Nom de l'équipement").fill('Motopompe Yamaha');
  await page.getByRole('button', { name: 'Enregistrer les modifications' }).click();
  await page.getByText('Équipement modifié.').waitFor();
  await page.getByRole('row').filter({ hasText: 'Motopompe Yamaha' }).waitFor();
  await page.screenshot({ path: join(shots, 'operations-equipements.png'), fullPage: true });
});

test('the processing yield follows the quantities as they are typed', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(ctx.app.url);
  const nav = page.getByRole('navigation', { name: 'Modules NORVEL Maraîchage' });
  await nav.getByRole('button', { name: /Transformation/ }).click();
  await page.getByLabel('Quantité entrante').fill('1 000,5');
  await page.getByLabel('Quantité sortante').fill('250');
  const yieldField = page.getByLabel('Rendement indicatif');
  await page.waitForFunction(() => [...document.querySelectorAll('input')].some((i) => i.value === '24,99 %'));
  assert.equal(await yieldField.inputValue(), '24,99 %');
  await page.screenshot({ path: join(shots, 'operations-transformation.png'), fullPage: true });
});
