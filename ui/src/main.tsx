import './styles.css';
import { startApp } from './app';
import { pickTransport } from './transport';
import type { Transport } from './protocol';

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
  startApp(transport, root);
}

void boot();
