// A sale and a payment in a real browser: the sale's totals follow the typing,
// the payment is confirmed against it, and the treasury shows its balance.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile } from './browser.mjs';

const ctx = appForFile(['--today', '2026-03-10']);

test('a sale paid in part shows its payment in the treasury balance', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(ctx.app.url);
  const nav = page.getByRole('navigation', { name: 'Modules NORVEL Maraîchage' });
  const dialog = page.getByRole('dialog');
  const notice = (text) => page.getByRole('status').filter({ hasText: text }).waitFor();

  await nav.getByRole('button', { name: /Stocks/ }).click();
  await page.getByRole('button', { name: '+ Nouveau stock' }).click();
  await dialog.getByLabel('Produit').fill('Tomate');
  await dialog.getByLabel('Quantité initiale (modifications via « Mouvement »)').fill('20');
  await dialog.getByRole('button', { name: 'Créer le stock' }).click();
  await notice('✓ Article créé');

  await nav.getByRole('button', { name: /Ventes & achats/ }).click();
  await page.getByRole('button', { name: '+ Vendre un produit' }).click();
  await dialog.getByLabel('Client').fill('Awa');
  await dialog.getByLabel('Quantité').fill('4');
  await dialog.getByLabel('Prix unitaire (FCFA)').fill('2500');
  await page.waitForFunction(() =>
    [...document.querySelectorAll('input')].some((i) => i.value === '10\u202F000 FCFA'));
  await page.screenshot({ path: join(shots, 'commerce-vente-form.png') });
  await dialog.getByRole('button', { name: 'Valider la vente et sortir du stock' }).click();
  await notice('✓ Vente VTE-0001 enregistrée');

  const row = page.getByRole('row', { name: /^VTE-0001/ });
  await row.getByRole('button', { name: '+ Encaisser' }).click();
  await dialog.getByLabel('Montant réellement reçu (FCFA)').fill('4000');
  await dialog.getByRole('button', { name: 'Confirmer l’encaissement réel' }).click();
  await notice('✓ REC-0001 confirmé · 4\u202F000 FCFA');
  assert.match(await row.innerText(), /Partiellement payée/);
  await page.screenshot({ path: join(shots, 'commerce-ventes.png') });

  // Without a desktop host the invoice opens in a new tab, ready to print.
  const [invoice] = await Promise.all([
    page.waitForEvent('popup'),
    row.getByRole('button', { name: 'Imprimer facture' }).click(),
  ]);
  await invoice.waitForLoadState();
  assert.equal(await invoice.title(), 'Facture VTE-0001');
  assert.match(await invoice.locator('body').innerText(), /TOTAL TTC[\s\S]*10\u202F000 FCFA/);
  await invoice.setViewportSize({ width: 900, height: 1270 });
  await invoice.screenshot({ path: join(shots, 'commerce-facture.png') });
  await invoice.close();
  // The page says how to print, in its own message box.
  const told = page.getByRole('dialog').filter({ hasText: 'Document ouvert pour impression.' });
  await told.getByRole('button', { name: 'OK' }).click();
  await told.waitFor({ state: 'detached' });

  await nav.getByRole('button', { name: /Finances/ }).click();
  const balance = page.getByText('recettes − dépenses').locator('..');
  await balance.waitFor();
  assert.match(await balance.innerText(), /4\u202F000 FCFA/);
  assert.match(await page.getByRole('row').filter({ hasText: 'FIN-0001' }).innerText(), /Encaissement REC-0001/);
  await page.screenshot({ path: join(shots, 'commerce-finances.png') });
  await page.close();
});
