// The dashboard on generated data: the first screen every user sees.
import { test, after, before } from 'node:test';
import { execFileSync } from 'node:child_process';
import { join, dirname } from 'node:path';
import { startApp, tempDir, removeDir, launchBrowser, shots, binary } from './browser.mjs';

let app, browser, dir;

before(async () => {
  dir = tempDir();
  const generator = join(dirname(binary), 'bench', 'norvel-bench-generate');
  execFileSync(generator, ['--size', 'S', '--data-dir', dir], { stdio: 'ignore' });
  app = await startApp(dir, ['--today', '2025-06-27', '--tz', 'Africa/Niamey']);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  app?.stop();
  removeDir(dir);
});

test('the dashboard shows its figures, alerts and activity, and its buttons open their modules', async () => {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(app.url);
  await page.getByRole('group', { name: 'Indicateurs d’impact' }).waitFor();
  await page.getByRole('region', { name: 'Cultures par espèce' }).waitFor();
  await page.getByText('Alertes prioritaires').waitFor();
  const all = page.getByRole('button', { name: /^Voir toutes les alertes \(\d+\)$/ });
  await all.waitFor();
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(shots, 'dashboard-s.png'), fullPage: true });
  await all.click();
  // Exact: the dashboard's own "Alertes prioritaires" heading must not count as the page.
  await page.getByRole('heading', { name: 'Alertes', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Ouvrir le module' }).first().waitFor();
  await page.screenshot({ path: join(shots, 'alerts-s.png') });
  await page.close();
});
