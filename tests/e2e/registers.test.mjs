// The growers and farms registers in a real browser: a grower and a farm are
// created through their dialogs and are still there after a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile } from './browser.mjs';

const ctx = appForFile(['--today', '2026-03-10']);

test('a grower and a farm created in their dialogs are found after a reload', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(ctx.app.url);
  const nav = page.getByRole('navigation', { name: 'Modules NORVEL Maraîchage' });

  await nav.getByRole('button', { name: /Maraîchers/ }).click();
  await page.getByText('Votre registre est vide').waitFor();
  await page.getByRole('button', { name: '+ Ajouter un maraîcher' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Prénom').fill('Aïcha');
  await dialog.getByLabel('Nom', { exact: true }).fill('Issa');
  await dialog.getByLabel('Téléphone').fill('90 11 22 33');
  await dialog.getByLabel('Sexe').selectOption('Femme');
  await dialog.getByLabel('Village / site').fill('Kollo');
  await dialog.getByRole('button', { name: 'Créer le maraîcher' }).click();
  await page.getByRole('status').filter({ hasText: '✓ Maraîcher enregistré' }).waitFor();
  await page.getByRole('cell', { name: 'MAR-0001' }).waitFor();

  await nav.getByRole('button', { name: /Exploitations/ }).click();
  await page.getByRole('button', { name: '+ Ajouter une exploitation' }).click();
  await dialog.getByLabel('Nom de l’exploitation').fill('Jardin de Kollo');
  await dialog.getByLabel('Surface totale du site (ha)').fill('1.25');
  assert.equal(await dialog.getByLabel('Maraîcher responsable').inputValue() !== '', true);
  await dialog.getByRole('button', { name: 'Créer l’exploitation' }).click();
  await page.getByRole('status').filter({ hasText: '✓ Exploitation enregistrée' }).waitFor();

  await page.reload();
  await nav.getByRole('button', { name: /Exploitations/ }).click();
  const row = page.getByRole('row').filter({ hasText: 'EXP-0001' });
  await row.waitFor();
  assert.match(await row.innerText(), /Jardin de Kollo[\s\S]*Aïcha Issa[\s\S]*1,25 ha/);
  await page.getByRole('searchbox').fill('  kollo ');
  await row.waitFor();
  await page.screenshot({ path: join(shots, 'registers-exploitations.png') });

  await nav.getByRole('button', { name: /Maraîchers/ }).click();
  await page.getByRole('row').filter({ hasText: 'Aïcha Issa' }).waitFor();
  await page.screenshot({ path: join(shots, 'registers-maraichers.png') });
  await page.getByRole('row').filter({ hasText: 'Aïcha Issa' }).getByRole('button', { name: 'Modifier' }).click();
  await page.getByRole('dialog').getByText('Modifier le maraîcher').waitFor();
  await page.waitForTimeout(400); // the dialog's fade-in
  await page.screenshot({ path: join(shots, 'registers-grower-form.png') });
  await page.close();
});
