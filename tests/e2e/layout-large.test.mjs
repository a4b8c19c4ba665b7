// Every module on the large generated store, at the window's size, a common
// laptop's and the smallest: no figure or word broken inside, no page wider
// than its window, enough table rows in view once the page is scrolled to its
// register, every module opened at its top, and the wheel moving page and
// table as one scroll.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { shots, appForFile, generateStore } from './browser.mjs';

const TODAY = '2025-06-27';
// The rows a register shows at once, at least.
const SIZES = [
  { width: 1440, height: 900, rows: 10 },
  { width: 1366, height: 768, rows: 10 },
  { width: 1000, height: 700, rows: 6 },
];

const ctx = appForFile(['--today', TODAY, '--now', `${TODAY}T09:00:00Z`], (dir) => generateStore(dir, 'L'));

async function openApp(size) {
  const page = await ctx.browser.newPage({ viewport: { width: size.width, height: size.height } });
  await page.goto(ctx.app.url);
  await page.locator('.splash').waitFor({ state: 'detached' });
  return page;
}

async function openModule(page, id) {
  await page.locator(`[data-module="${id}"]`).click();
  await page.locator(`[aria-current="page"][data-module="${id}"]`).waitFor({ timeout: 60000 });
}

// Texts broken where they must hold: a line that ends between two digits
// (or inside a grouped number), or between two letters of a word.
function brokenTexts(page) {
  return page.evaluate(() => {
    const found = [];
    const range = document.createRange();
    const selector =
      '[data-scope="page"] :is(.figure-value, .figure-label, .page-title, .section-title, .text, .pill, .cell-text, .btn)';
    for (const el of document.querySelectorAll(selector)) {
      const r = el.getBoundingClientRect();
      if (r.bottom < 0 || r.top > innerHeight || r.width === 0) continue;
      for (const node of [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)) {
        const text = node.textContent;
        let lastTop = null;
        for (let i = 0; i < text.length; i++) {
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const rect = range.getClientRects()[0];
          if (!rect || rect.width === 0) continue;
          const top = Math.round(rect.top);
          if (lastTop !== null && top > lastTop + 2) {
            // A plain space separates what may go on two lines (a date and its time, a number and its unit).
            const before = text[i - 1] ?? ' ';
            const after = text[i];
            const number = /[\d\u202f\u00a0,]/.test(before) && /[\d\u202f\u00a0,]/.test(after) && /\d/.test(text.slice(Math.max(0, i - 2), i + 2));
            const word = /\p{L}/u.test(before) && /\p{L}/u.test(after);
            if (number || word) found.push(`« ${text} » coupé en « ${text.slice(0, i)} / ${text.slice(i)} »`);
          }
          lastTop = top;
        }
      }
    }
    return found;
  });
}

// The register with the most rows: scrolled to its frame's top, the rows
// seen whole between its heading and the bottom of the window.
function rowsInView(page) {
  return page.evaluate(async () => {
    const frames = [...document.querySelectorAll('[data-scope="page"] .table-scroll')];
    if (!frames.length) return null;
    const frame = frames.reduce((a, b) => (+b.querySelector('table').getAttribute('aria-rowcount') > +a.querySelector('table').getAttribute('aria-rowcount') ? b : a));
    const total = +frame.querySelector('table').getAttribute('aria-rowcount') - 1;
    const bar = document.querySelector('.topbar');
    const stuck = bar && getComputedStyle(bar).position === 'sticky' ? bar.getBoundingClientRect().height : 0;
    window.scrollTo(0, frame.getBoundingClientRect().top + scrollY - stuck);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = frame.getBoundingClientRect();
    const head = frame.querySelector('thead').getBoundingClientRect();
    const seen = [...frame.querySelectorAll('tbody tr.table-body-row')].filter((tr) => {
      const r = tr.getBoundingClientRect();
      return r.top >= head.bottom - 1 && r.bottom <= Math.min(box.bottom, innerHeight) + 1;
    }).length;
    return { label: frame.getAttribute('aria-label'), total, seen, scrolled: scrollY };
  });
}

test('every module on the large store: figures and words whole, no page wider than its window, rows in view, opened at its top', { timeout: 480000 }, async () => {
  let modules = null;
  for (const size of SIZES) {
    const page = await openApp(size);
    modules ??= await page.locator('[data-module]').evaluateAll((els) => els.map((e) => e.dataset.module));
    let scrolledBefore = false;
    for (const id of modules) {
      await openModule(page, id);
      const where = `${id} à ${size.width} × ${size.height}`;
      if (process.env.NORVEL_E2E_TRACE) console.error(where);
      await page.waitForTimeout(150);
      // The module before it was left scrolled down: this one starts at its top.
      const top = await page.evaluate(() => scrollY);
      if (scrolledBefore) assert.equal(top, 0, `${where} : ouvert à ${top} px du haut`);
      await page.screenshot({ path: join(shots, `size-${id}-${size.width}.png`) });
      const width = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
      assert.ok(width[0] <= width[1], `${where} : page de ${width[0]} px dans une fenêtre de ${width[1]} px`);
      assert.deepEqual(await brokenTexts(page), [], where);
      const rows = await rowsInView(page);
      if (rows && rows.total >= size.rows)
        assert.ok(rows.seen >= size.rows, `${where} « ${rows.label} » : ${rows.seen} ligne(s) visibles sur ${rows.total}`);
      if (rows) assert.deepEqual(await brokenTexts(page), [], `${where}, au registre`);
      if (!rows) await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      scrolledBefore = await page.evaluate(() => scrollY > 0);
    }
    await page.close();
  }
});

test('the wheel over a register moves the page up to the register, then its rows, then the page again', async () => {
  const page = await openApp(SIZES[1]);
  await openModule(page, 'production');
  const frame = page.locator('[data-scope="page"] .table-scroll').first();
  await frame.locator('tbody tr.table-body-row').first().waitFor();
  const state = () => frame.evaluate((el) => ({ page: Math.round(scrollY), table: Math.round(el.scrollTop), top: Math.round(el.getBoundingClientRect().top) }));
  const box = await frame.boundingBox();
  await page.mouse.move(box.x + box.width / 2, Math.min(box.y + 80, 760));
  await page.mouse.wheel(0, 120);
  await page.waitForTimeout(250);
  let s = await state();
  assert.ok(s.page > 0 && s.table === 0, `la page défile d’abord : ${JSON.stringify(s)}`);
  for (let i = 0; i < 20 && s.top > 1; i++) {
    await page.mouse.wheel(0, 120);
    await page.waitForTimeout(120);
    s = await state();
  }
  assert.ok(s.top <= 1 && s.table === 0, `le registre arrive en haut de la fenêtre : ${JSON.stringify(s)}`);
  await page.mouse.wheel(0, 240);
  await page.waitForTimeout(250);
  const down = await state();
  assert.ok(down.table > 0 && down.page === s.page, `puis ses lignes défilent : ${JSON.stringify(down)}`);
  for (let i = 0; i < 10; i++) await page.mouse.wheel(0, -240);
  await page.waitForTimeout(300);
  const up = await state();
  assert.ok(up.table === 0 && up.page < s.page, `vers le haut, les lignes puis la page : ${JSON.stringify(up)}`);
  await page.close();
});
