// The dashboard and the advisor on generated data: the first screen every user sees, and its advice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile, generateStore } from './browser.mjs';

const ctx = appForFile(['--today', '2025-06-27', '--tz', 'Africa/Niamey'], (dir) => {
  generateStore(dir);
});

test('the dashboard shows its figures, alerts and activity, and its buttons open their modules', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(ctx.app.url);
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

test('the advisor draws its cards in their priority colours, filters them and loads more', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1000, height: 700 } });
  await page.goto(ctx.app.url);
  await page.locator('.splash').waitFor({ state: 'detached' });
  await page.locator('[data-module="conseiller-intelligent"]').click();
  await page.getByRole('heading', { name: 'Conseiller Intelligent' }).waitFor();
  const cards = page.locator('.section-alert-urgent, .section-alert-attention, .section-alert-information');
  await cards.first().waitFor();
  assert.equal(await cards.count(), 50);
  const first = await cards.first().evaluate((el) => ({
    background: getComputedStyle(el).backgroundColor,
    labels: [...el.querySelectorAll('.row > .text-strong')].map((l) => l.textContent),
  }));
  assert.equal(first.background, 'rgb(255, 240, 238)');
  assert.deepEqual(first.labels, ['Constat :', 'Conseil :']);
  // The labels stay on one line beside a text that wraps.
  const tallest = await cards.evaluateAll((all) =>
    Math.max(...all.slice(0, 5).flatMap((c) => [...c.querySelectorAll('.row > .text-strong')].map((l) => l.getBoundingClientRect().height))),
  );
  assert.ok(tallest < 30, `une étiquette coupée sur deux lignes (${tallest} px)`);
  await page.screenshot({ path: join(shots, 'advisor-s.png') });

  await page.getByRole('button', { name: 'Afficher les conseils suivants' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.section-alert-urgent').length > 50);

  await page.getByLabel('Priorité', { exact: true }).selectOption('Information');
  await page.waitForFunction(() => document.querySelectorAll('.section-alert-urgent').length === 0);
  assert.ok((await page.locator('.section-alert-information').count()) > 0);
  await page.close();
});
