// The shell in a real browser: the modules, the structure dialog that the
// sidebar follows while typing, the notice, and what survives a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile } from './browser.mjs';

const ctx = appForFile(['--today', '2026-03-10']);

test('the structure dialog updates the sidebar while typing and survives a reload', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(ctx.app.url);

  const nav = page.getByRole('navigation', { name: 'Modules NORVEL Maraîchage' });
  await nav.getByRole('button').first().waitFor();
  assert.equal(await nav.getByRole('button').count(), 31);
  await page.getByText('Bonjour, Administrateur').waitFor();

  await page.getByRole('button', { name: 'Configurer la structure' }).click();
  const name = page.getByLabel('Nom de la structure');
  await name.fill('');
  await page.locator('aside').getByText('À configurer').waitFor();
  await name.pressSequentially('Coopérative de Kollo', { delay: 15 });
  await page.locator('aside').getByText('Coopérative de Kollo').waitFor();
  assert.equal(await name.inputValue(), 'Coopérative de Kollo', 'the typed text is intact');
  await page.getByLabel('Responsable principal').fill('Mariama Issoufou');
  await page.getByRole('dialog').getByRole('button', { name: 'Enregistrer' }).click();

  const notice = page.getByRole('status').filter({ hasText: '✓ Configuration de la structure enregistrée' });
  await notice.waitFor();
  await page.getByText('Bonjour, Mariama Issoufou').waitFor();
  await page.screenshot({ path: join(shots, 'shell-after-save.png') });
  await notice.waitFor({ state: 'hidden', timeout: 6000 });

  await page.reload();
  await page.getByText('Bonjour, Mariama Issoufou').waitFor();
  await page.locator('aside').getByText('Coopérative de Kollo').waitFor();
  await page.screenshot({ path: join(shots, 'shell-dashboard.png') });
  await page.close();
});
