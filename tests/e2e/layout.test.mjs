// The registers as a user sees them on generated data, in the window's own
// size and the smallest one: every table fits its frame with its status in
// view, numbers typed the French way are stored as typed, questions and
// deletions are answered from the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile, generateStore } from './browser.mjs';

// The generated data's own day.
const TODAY = '2025-06-27';
const SIZES = [
  { width: 1440, height: 900 },
  { width: 1366, height: 768 },
  { width: 1000, height: 700 },
];
// The status column of each register (its pill, or what stands for it).
const STATUS = /^(Statut|État|Entrée stock)$/;

const ctx = appForFile(['--today', TODAY, '--now', `${TODAY}T09:00:00Z`], (dir) => {
  generateStore(dir);
});

async function openApp(size) {
  const page = await ctx.browser.newPage({ viewport: size });
  await page.goto(ctx.app.url);
  await page.locator('.splash').waitFor({ state: 'detached' });
  // One session serves every page: a dialog a previous test left open goes.
  if (await page.locator('[aria-modal="true"]').count()) {
    await page.keyboard.press('Escape');
    await page.locator('[aria-modal="true"]').waitFor({ state: 'detached' });
  }
  return page;
}

async function openModule(page, id) {
  await page.locator(`[data-module="${id}"]`).click();
  // The page comes with the same reply as the highlighted module.
  await page.locator(`[aria-current="page"][data-module="${id}"]`).waitFor();
}

// Every table of the page: its width against its frame, and whether the
// status column's heading and first cell are seen (not covered, not cut off)
// once the table is scrolled into view.
function measureTables(page) {
  return page.evaluate((statusSource) => {
    const status = new RegExp(statusSource);
    const seen = (el) => {
      const r = el.getBoundingClientRect();
      const x = Math.min(r.left + r.width / 2, innerWidth - 1);
      const y = r.top + Math.min(r.height / 2, 12);
      if (r.width < 8 || r.right > innerWidth || y < 0 || y > innerHeight) return false;
      const hit = document.elementFromPoint(x, y);
      return hit !== null && (el === hit || el.contains(hit));
    };
    return [...document.querySelectorAll('[data-scope="page"] .table-scroll')].map((frame) => {
      frame.closest('.table-block').scrollIntoView({ block: 'center' });
      const heads = [...frame.querySelectorAll('thead th')];
      const col = heads.findIndex((th) => status.test(th.textContent.trim()));
      const firstRow = frame.querySelector('tbody tr.table-body-row');
      const cell = col >= 0 && firstRow ? firstRow.children[col] : null;
      // A text the column cuts shows its whole value as a tooltip.
      const untold = [...frame.querySelectorAll('td .cell-text, td .text')].filter(
        (t) => (t.scrollHeight > t.clientHeight + 1 || t.scrollWidth > t.clientWidth + 1) && t.title !== t.textContent,
      ).length;
      // A date reads on one line: never "01/08/202" above "5".
      const range = document.createRange();
      const brokenDates = [...frame.querySelectorAll('td .cell-text, td .text')].filter((t) => {
        if (!/^\d{2}\/\d{2}\/\d{4}$/.test(t.textContent.trim())) return false;
        range.selectNodeContents(t);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1;
      }).map((t) => t.textContent.trim());
      return {
        untold,
        brokenDates,
        label: frame.getAttribute('aria-label'),
        width: frame.scrollWidth,
        frame: frame.clientWidth,
        status: col >= 0 ? heads[col].textContent.trim() : null,
        headSeen: col >= 0 ? seen(heads[col]) : null,
        cellSeen: cell ? seen(cell) : null,
      };
    });
  }, STATUS.source);
}

test('every register fits its frame with its status column in view, at 1440 × 900, 1366 × 768 and 1000 × 700', async () => {
  let modules = null;
  for (const size of SIZES) {
    const page = await openApp(size);
    // Every module the first time; then the registers found.
    modules ??= await page.locator('[data-module]').evaluateAll((els) => els.map((e) => e.dataset.module));
    const registers = [];
    for (const id of modules) {
      await openModule(page, id);
      if ((await page.locator('[data-scope="page"] .table-scroll').count()) === 0) continue;
      // A register with no record on the generated data has no row to measure.
      const firstRow = page.locator('[data-scope="page"] tbody tr.table-body-row').first();
      if (!(await firstRow.waitFor({ timeout: 3000 }).then(() => true, () => false))) continue;
      registers.push(id);
      // The first register in view, below the top bar.
      await page.locator('[data-scope="page"] .table-block').first().evaluate((el) => el.scrollIntoView({ block: 'center' }));
      await page.screenshot({ path: join(shots, `register-${id}-${size.width}.png`) });
      for (const t of await measureTables(page)) {
        const where = `${id} « ${t.label} » à ${size.width} × ${size.height}`;
        assert.ok(t.width <= t.frame + 1, `${where} : tableau de ${t.width} px dans un cadre de ${t.frame} px`);
        assert.equal(t.untold, 0, `${where} : ${t.untold} texte(s) coupé(s) sans infobulle`);
        assert.deepEqual(t.brokenDates, [], `${where} : date(s) coupée(s) en deux lignes`);
        if (t.status === null) continue;
        assert.equal(t.headSeen, true, `${where} : en-tête « ${t.status} » caché`);
        assert.equal(t.cellSeen, true, `${where} : cellule « ${t.status} » cachée`);
      }
    }
    for (const id of ['maraichers', 'exploitations', 'parcelles', 'cultures', 'production', 'stocks'])
      assert.ok(registers.includes(id), `${id} absent des registres : ${registers}`);
    modules = registers;
    await page.close();
  }
});

test('numbers typed key by key with a comma or grouped digits are stored as typed', async () => {
  const page = await openApp(SIZES[0]);
  const dialog = page.getByRole('dialog');
  await openModule(page, 'exploitations');
  const farms = [
    ['Jardin virgule', '1,5', '1.5', '1,5 ha'],
    ['Périmètre groupé', '1 234,5', '1234.5', '1 234,5 ha'],
  ];
  for (const [name, typed] of farms) {
    await page.getByRole('button', { name: '+ Ajouter une exploitation' }).click();
    await dialog.getByLabel('Nom de l’exploitation').pressSequentially(name);
    const surface = dialog.getByLabel('Surface totale du site (ha)');
    assert.equal(await surface.getAttribute('inputmode'), 'decimal');
    await surface.fill('');
    await surface.pressSequentially(typed, { delay: 15 });
    assert.equal(await surface.inputValue(), typed);
    await page.keyboard.press('Enter');
    await page.getByRole('status').filter({ hasText: '✓ Exploitation enregistrée' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
  }
  for (const [name, , stored, shown] of farms) {
    await page.getByRole('searchbox').fill(name);
    const row = page.getByRole('row').filter({ hasText: name });
    await row.waitFor();
    assert.ok((await row.innerText()).replace(/\s+/g, ' ').includes(shown.replace(/\s+/g, ' ')), await row.innerText());
    // The form shows the stored number as it is: 15 or "1,5" would read otherwise.
    await row.getByRole('button', { name: 'Modifier' }).click();
    assert.equal(await dialog.getByLabel('Surface totale du site (ha)').inputValue(), stored);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  }

  // A harvest of 12,5 kg, its date typed day first.
  await openModule(page, 'production');
  await page.getByRole('button', { name: /Nouvelle récolte|Enregistrer une récolte|Ajouter/ }).first().click();
  const date = dialog.getByLabel('Date de récolte');
  assert.equal(await date.inputValue(), '27/06/2025');
  await date.fill('');
  await date.pressSequentially('20062025', { delay: 15 });
  assert.equal(await date.inputValue(), '20/06/2025');
  await dialog.getByLabel('Type de récolte').selectOption('Hors culture');
  await dialog.getByLabel('Culture récoltée').waitFor({ state: 'detached' });
  await dialog.getByLabel('Légume / produit').fill('Tomate');
  const quantity = dialog.getByLabel('Quantité récoltée');
  await quantity.fill('');
  await quantity.pressSequentially('12,5', { delay: 15 });
  await dialog.getByRole('button', { name: /Enregistrer/ }).last().click();
  await page.getByRole('status').filter({ hasText: /✓ Récolte enregistrée/ }).waitFor();
  const row = page.getByRole('row').filter({ hasText: '20/06/2025' }).filter({ hasText: '12,5' }).first();
  await row.waitFor();
  await row.getByRole('button', { name: 'Modifier' }).click();
  assert.equal(await dialog.getByLabel('Quantité récoltée').inputValue(), '12.5');
  assert.equal(await dialog.getByLabel('Date de récolte').inputValue(), '20/06/2025');
  await page.keyboard.press('Escape');
  await page.close();
});

test('the posting question and a deletion are answered from the keyboard, focus back on their button', async () => {
  const page = await openApp(SIZES[0]);
  let nativeDialogs = 0;
  page.on('dialog', (d) => {
    ++nativeDialogs;
    d.dismiss();
  });
  await openModule(page, 'production');
  const post = page.getByRole('button', { name: '+ Entrer en stock' }).first();
  await post.focus();
  await page.keyboard.press('Enter');
  const question = page.getByRole('alertdialog');
  await question.waitFor();
  assert.match(await question.innerText(), /CONFIRMATION[\s\S]*Entrer .* dans un nouvel article de stock \? Cette opération est irréversible\./);
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shots, 'question-posting.png') });
  // Tab stays inside the question.
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('[role="alertdialog"]')), true);
  }
  await page.keyboard.press('Escape');
  await question.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.textContent === '+ Entrer en stock');
  const before = await page.getByRole('button', { name: '+ Entrer en stock' }).count();

  await page.keyboard.press('Enter');
  await question.waitFor();
  await page.keyboard.press('Enter');
  const done = page.getByRole('status').filter({ hasText: /✓ Entrée en stock STK-\d+ enregistrée/ });
  await done.waitFor();
  assert.equal(await page.getByRole('button', { name: '+ Entrer en stock' }).count(), before - 1);

  // A deletion the register refuses: its notice reads as a refusal.
  await openModule(page, 'maraichers');
  const remove = page.getByRole('row').nth(1).getByRole('button', { name: 'Supprimer' });
  await remove.focus();
  await page.keyboard.press('Enter');
  const confirm = page.getByRole('dialog');
  await confirm.getByText('CONFIRMATION').waitFor();
  await page.keyboard.press('Escape');
  await confirm.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.textContent === 'Supprimer');
  await page.keyboard.press('Enter');
  await confirm.getByText('CONFIRMATION').waitFor();
  await page.keyboard.press('Enter');
  const refused = page.locator('.notice').filter({ hasText: /^✕ Suppression refusée : / });
  await refused.waitFor();
  assert.match(await refused.getAttribute('class'), /notice-error/);
  await page.screenshot({ path: join(shots, 'notice-refusal.png') });

  // A deletion that goes through.
  await openModule(page, 'production');
  const harvestRows = page.getByRole('row').filter({ has: page.getByRole('button', { name: '+ Entrer en stock' }) });
  const code = (await harvestRows.first().getByRole('cell').first().innerText()).trim();
  await harvestRows.first().getByRole('button', { name: 'Supprimer' }).focus();
  await page.keyboard.press('Enter');
  await confirm.getByText('CONFIRMATION').waitFor();
  await page.keyboard.press('Enter');
  await page.getByRole('status').filter({ hasText: '✓ Récolte supprimée' }).waitFor();
  assert.equal(await page.getByRole('cell', { name: code, exact: true }).count(), 0);
  assert.equal(nativeDialogs, 0);
  await page.close();
});

test('a long choice list is searched by any part of its entries and chosen from the keyboard alone', async () => {
  const page = await openApp(SIZES[1]);
  const dialog = page.getByRole('dialog');
  await openModule(page, 'production');
  const open = page.getByRole('button', { name: '+ Nouvelle récolte' });
  await open.focus();
  await page.keyboard.press('Enter');
  await dialog.waitFor();
  // The first field, focused as the dialog opens, is the growers' picker.
  const grower = dialog.getByRole('combobox', { name: 'Maraîcher' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
  assert.equal(await grower.evaluate((el) => el === document.activeElement), true);
  // A part of a name, typed without its accents or capitals, inside the label after its code.
  const farmBefore = await dialog.getByLabel('Exploitation').inputValue();
  await page.keyboard.type('oumar', { delay: 20 });
  const list = page.getByRole('listbox', { name: 'Maraîcher' });
  await list.waitFor();
  const shown = await list.getByRole('option').allInnerTexts();
  assert.ok(shown.length > 0, 'aucun maraîcher trouvé');
  for (const label of shown) assert.match(label, /oumar/i);
  assert.equal(await grower.getAttribute('aria-expanded'), 'true');
  // Escape closes the list, not the dialog; the choice is unchanged.
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });
  assert.equal(await dialog.count(), 1);
  // The chosen label comes back selected: the next letters search afresh.
  await page.waitForFunction(() => {
    const el = document.activeElement;
    return el?.getAttribute('role') === 'combobox' && el.value !== '' && el.selectionStart === 0 && el.selectionEnd === el.value.length;
  });
  await page.keyboard.type('OUMAR', { delay: 20 });
  await list.waitFor();
  if (shown.length > 1) await page.keyboard.press('ArrowDown');
  const active = await page.evaluate((id) => document.getElementById(document.getElementById(id).getAttribute('aria-activedescendant')).innerText, await grower.getAttribute('id'));
  // Enter chooses, and does not send the form.
  await page.keyboard.press('Enter');
  await list.waitFor({ state: 'detached' });
  assert.equal(await grower.inputValue(), active);
  assert.equal(await dialog.count(), 1);
  // The session took the choice: the farm follows the grower.
  await page.waitForFunction(
    ([before]) => document.querySelector('[data-scope="dialog"] [id$="exploitationId"]')?.value !== before,
    [farmBefore],
  );
  await page.screenshot({ path: join(shots, 'picker-grower.png') });
  // A grower is found by its village too, which its label does not show.
  await page.waitForFunction(() => {
    const el = document.activeElement;
    return el?.getAttribute('role') === 'combobox' && el.selectionStart === 0 && el.selectionEnd === el.value.length;
  });
  await page.keyboard.type('karma', { delay: 20 });
  await list.waitFor();
  const byPlace = await list.getByRole('option').allInnerTexts();
  assert.ok(byPlace.length > 0 && byPlace.every((l) => !/karma/i.test(l)), byPlace.join(' | '));
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });
  // Accents folded: "SELECTIONNER" finds "Sélectionner un maraîcher"; Tab leaves the choice as it was.
  await page.waitForFunction(() => {
    const el = document.activeElement;
    return el?.getAttribute('role') === 'combobox' && el.selectionStart === 0 && el.selectionEnd === el.value.length;
  });
  await page.keyboard.type('SELECTIONNER', { delay: 20 });
  await list.waitFor();
  assert.deepEqual(await list.getByRole('option').allInnerTexts(), ['Sélectionner un maraîcher']);
  await page.keyboard.press('Tab');
  await list.waitFor({ state: 'detached' });
  assert.equal(await grower.inputValue(), active);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.close();
});

test('dates typed in the lenient French forms or chosen in the calendar, an impossible one told', async () => {
  const page = await openApp(SIZES[2]);
  const dialog = page.getByRole('dialog');
  await openModule(page, 'production');
  await page.getByRole('button', { name: '+ Nouvelle récolte' }).click();
  const date = dialog.getByLabel('Date de récolte');
  const top = async () => Math.round((await dialog.boundingBox()).y);
  await page.waitForTimeout(300); // the dialog's fade-in
  const topBefore = await top();
  for (const [typed, shown] of [['2/1/25', '02/01/2025'], ['2-1-2025', '02/01/2025'], ['2025-01-02', '02/01/2025'], ['3.6.25', '03/06/2025']]) {
    await date.fill('');
    await date.pressSequentially(typed, { delay: 15 });
    await dialog.getByLabel('Quantité récoltée').focus();
    assert.equal(await date.inputValue(), shown, typed);
    assert.equal(await dialog.getByText('Date invalide (JJ/MM/AAAA).').count(), 0, typed);
  }
  await date.fill('');
  await date.pressSequentially('31/2/25', { delay: 15 });
  await dialog.getByText('Date invalide (JJ/MM/AAAA).').waitFor();
  // The message lengthens the dialog downwards: its top edge stays put.
  assert.equal(await top(), topBefore);
  await page.screenshot({ path: join(shots, 'date-invalid.png') });
  // The calendar, by keyboard: it opens on the field's month, the arrows move by day.
  await date.fill('');
  await date.pressSequentially('10/06/2025', { delay: 15 });
  await dialog.getByRole('button', { name: 'Choisir dans le calendrier' }).focus();
  await page.keyboard.press('Enter');
  const calendar = page.getByRole('dialog', { name: 'Choisir dans le calendrier' });
  await calendar.waitFor();
  assert.match(await calendar.innerText(), /juin 2025/i);
  await page.screenshot({ path: join(shots, 'date-calendar.png') });
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await calendar.waitFor({ state: 'detached' });
  assert.equal(await date.inputValue(), '18/06/2025');
  assert.equal(await dialog.getByText('Date invalide (JJ/MM/AAAA).').count(), 0);
  // The date chosen is the one saved.
  await dialog.getByLabel('Type de récolte').selectOption('Hors culture');
  await dialog.getByLabel('Légume / produit').fill('Gombo');
  const quantity = dialog.getByLabel('Quantité récoltée');
  await quantity.fill('');
  await quantity.pressSequentially('7', { delay: 15 });
  await dialog.getByRole('button', { name: /Enregistrer/ }).last().click();
  await page.getByRole('status').filter({ hasText: /✓ Récolte enregistrée/ }).waitFor();
  await page.getByRole('searchbox').fill('gombo');
  await page.getByRole('row').filter({ hasText: '18/06/2025' }).filter({ hasText: 'Gombo' }).first().waitFor();
  await page.close();
});

test('a register sorts by a column from its heading, by click and by keyboard, and comes back to its stored order', async () => {
  const page = await openApp({ width: 1366, height: 768 });
  await openModule(page, 'production');
  const table = page.getByRole('table', { name: 'Liste des récoltes' });
  const firstCodes = () =>
    table.locator('tbody tr.table-body-row').evaluateAll((rows) => rows.slice(0, 5).map((r) => r.cells[0].textContent));
  const quantities = () =>
    table.locator('tbody tr.table-body-row').evaluateAll((rows) =>
      rows.slice(0, 20).map((r) => {
        // The quantity's first line ("1 263,7 kg"), read back as a number.
        const text = (r.cells[5].querySelector('.text') ?? r.cells[5]).textContent;
        return Number(text.replace(/[\s\u202f\u00a0]/g, '').replace(',', '.').match(/^-?[\d.]+/)[0]);
      }),
    );
  await table.locator('tbody tr.table-body-row').first().waitFor();
  const stored = await firstCodes();
  const heading = table.getByRole('columnheader', { name: /Quantité/ });
  assert.equal(await heading.getAttribute('aria-sort'), 'none');

  await heading.getByRole('button').click();
  await table.locator('th[aria-sort="ascending"]').waitFor();
  const up = await quantities();
  assert.deepEqual(up, [...up].sort((a, b) => a - b), `ascending: ${up}`);
  // The window still holds only the rows in view.
  assert.ok((await table.locator('tbody tr.table-body-row').count()) <= 80);

  // Enter on the focused heading: descending, then the stored order again.
  await heading.getByRole('button').focus();
  await page.keyboard.press('Enter');
  await table.locator('th[aria-sort="descending"]').waitFor();
  const down = await quantities();
  assert.deepEqual(down, [...down].sort((a, b) => b - a), `descending: ${down}`);
  await page.screenshot({ path: join(shots, 'register-sorted-production.png') });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !document.querySelector('th[aria-sort="descending"], th[aria-sort="ascending"]'));
  assert.deepEqual(await firstCodes(), stored);
  await page.close();
});
