import './styles.css';
import { startApp } from './app';
import { watchCutTexts } from './cut_titles';
import { pickTransport } from './transport';
import type { Transport } from './protocol';

// A reload (after a restore) opens the dashboard at its top, not where the page was.
if ('scrollRestoration' in history) history.scrollRestoration = 'manual';

async function boot(): Promise<void> {
  const root = document.getElementById('app');
  if (!root) return;
  const params = new URLSearchParams(window.location.search);
  let transport: Transport;
  if (params.get('fixture') === '1') {
    // Development look-check: draws a stored screen without any session.
    const { fixtureTransport } = await import('../dev/fixture');
    transport = fixtureTransport(params);
  } else {
    transport = pickTransport();
  }
  watchCutTexts(document);
  startApp(transport, root);
}

void boot();
