// A backup in the browser and its restore: the file chosen goes to the
// session through readFile (one piece for the generated S store; the
// headless scenarios cut larger files into several).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { statSync } from 'node:fs';
import { shots, appForFile, generateStore } from './browser.mjs';

const ctx = appForFile(['--today', '2025-06-27', '--tz', 'Africa/Niamey'], (dir) => {
  generateStore(dir);
});

test('a backup downloaded by the browser is chosen again, checked and restored', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  await page.goto(ctx.app.url);
  await page.locator('.splash').waitFor({ state: 'detached' });
  await page.locator('[data-module="parametres"]').click();
  await page.getByRole('heading', { name: '💾 Données et sauvegardes' }).waitFor();

  const downloaded = page.waitForEvent('download');
  await page.getByRole('button', { name: '💾 Sauvegarder maintenant' }).click();
  const download = await downloaded;
  const file = join(ctx.dir, download.suggestedFilename());
  await download.saveAs(file);
  assert.ok(statSync(file).size > 1024 * 1024);
  await page.getByText(/^Sauvegarde terminée : /).waitFor();

  const chosen = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: '♻️ Restaurer une sauvegarde…' }).click();
  await (await chosen).setFiles(file);
  await page.getByText('Contrôle d\'intégrité : ✓ fichier complet et non modifié').waitFor({ timeout: 60000 });
  await page.screenshot({ path: join(shots, 'restauration-confirmation.png'), fullPage: true });
  await page.getByRole('button', { name: 'Remplacer mes données par cette sauvegarde' }).click();
  await page.getByText('Restauration terminée. Le logiciel redémarre avec les données de la sauvegarde…').waitFor({ timeout: 60000 });
  await page.close();
});
