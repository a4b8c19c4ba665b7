// The shell in a real browser: the modules, the structure dialog that the
// sidebar follows while typing, the notice, and what survives a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile } from './browser.mjs';

const ctx = appForFile(['--today', '2026-03-10']);

test('first start: the dashboard offers its first steps in order, each waiting for the one before', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(ctx.app.url);
  const steps = page.getByRole('region', { name: 'Premiers pas' });
  await steps.waitFor();
  const step = (n) => steps.getByRole('button', { name: `Commencer l’étape ${n}` });
  assert.equal(await step(1).isEnabled(), true);
  for (const n of [2, 3, 4, 5]) assert.equal(await step(n).isDisabled(), true, `step ${n} waits`);
  // A waiting step says why, in the row and as its tooltip.
  await steps.getByText('Ajoutez d’abord un maraîcher.').waitFor();
  assert.equal(await step(3).getAttribute('title'), 'Ajoutez d’abord un maraîcher.');
  // The welcome button cannot open a farm form that could not be saved.
  const farm = page.getByRole('button', { name: 'Enregistrer une exploitation', exact: true });
  assert.equal(await farm.isDisabled(), true);
  await page.locator('.splash').waitFor({ state: 'detached' });
  await steps.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, 'dashboard-first-steps.png') });

  await step(1).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Nom de la structure').waitFor();
  await dialog.getByRole('button', { name: 'Annuler' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await step(2).isDisabled(), true, 'nothing saved, the next step still waits');
  await page.close();
});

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
  // The structure saved, its step is done and the grower's opens its form over the dashboard.
  const steps = page.getByRole('region', { name: 'Premiers pas' });
  await steps.getByText('✓ Fait').waitFor();
  await steps.getByRole('button', { name: 'Commencer l’étape 2' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Nouveau maraîcher').waitFor();
  await dialog.getByRole('button', { name: 'Annuler' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.close();
});

test('a text cut by its box shows its whole value on hover, a whole one no tooltip', async () => {
  const page = await ctx.browser.newPage({ viewport: { width: 1000, height: 700 } });
  await page.goto(ctx.app.url);
  await page.locator('.splash').waitFor({ state: 'detached' });
  const long = 'Union des coopératives maraîchères de la vallée du fleuve Niger, section de Kollo et Say';
  await page.getByRole('button', { name: 'Configurer la structure' }).click();
  const name = page.getByLabel('Nom de la structure');
  await name.fill(long);
  await page.getByRole('dialog').getByRole('button', { name: 'Enregistrer' }).click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  // The sidebar clamps the name to two lines, the top bar's line to one.
  for (const selector of ['.workspace-name', '.topbar-line']) {
    const el = page.locator(selector);
    const cut = await el.evaluate((e) => e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1);
    assert.ok(cut, `${selector} is cut at 1000 px`);
    await el.hover();
    assert.equal(await el.getAttribute('title'), (await el.textContent()).trim(), selector);
  }
  const whole = page.locator('.nav-label').first();
  await whole.hover();
  assert.equal(await whole.getAttribute('title'), null, 'a whole text has no tooltip');
  await page.close();
});
