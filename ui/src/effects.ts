// One-shot orders that only the page can carry out.
import { txt, argsOf } from './ctx';
import type { Args, Effect } from './protocol';

/** A question or a message drawn in the application's own dialog. */
export interface Ask {
  kind: 'confirm' | 'message';
  caption?: string;
  title?: string;
  text: string;
  yes: string;
  no?: string;
  answer(yes: boolean): void;
  seq?: number;
}

export interface EffectHost {
  send(action: string, args: Args): void;
  focusField(name: string): void;
  ask(question: Ask): void;
}

/** Effects that need the new screen drawn run right away; the rest after a paint. */
export function runEffects(effects: Effect[], host: EffectHost): void {
  const later: Effect[] = [];
  for (const e of effects) {
    if (e && e.type === 'focus') {
      const name = txt(e.name);
      if (name) host.focusField(name);
    } else if (e && e.type === 'readFile') {
      void readFile(e, host);
    } else if (e && typeof e.type === 'string') later.push(e);
  }
  if (later.length) window.setTimeout(() => later.forEach((e) => runOne(e, host)), 20);
}

function runOne(e: Effect, host: EffectHost): void {
  switch (e.type) {
    case 'confirm':
      host.ask({
        kind: 'confirm',
        caption: txt(e.caption),
        title: txt(e.title),
        text: txt(e.text) ?? '',
        yes: txt(e.yes) ?? 'OK',
        no: txt(e.no) ?? 'Annuler',
        answer: (answer) => {
          if (typeof e.action === 'string') host.send(e.action, { ...argsOf(e.args), answer });
        },
      });
      break;
    case 'message':
      host.ask({
        kind: 'message',
        caption: txt(e.caption),
        title: txt(e.title),
        text: txt(e.text) ?? '',
        yes: txt(e.ok) ?? 'OK',
        answer: () => {},
      });
      break;
    case 'pickFile':
      pickFile(e, host);
      break;
    case 'saveFile': // "Enregistrer sous…" without the desktop host: the browser's download
    case 'download':
      download(txt(e.name) ?? 'document', txt(e.mime) ?? 'application/octet-stream', txt(e.base64) ?? '');
      break;
    case 'openDocument':
      openDocument(e);
      break;
    case 'reload': {
      const delay = typeof e.delay === 'number' ? e.delay : 0;
      window.setTimeout(() => window.location.reload(), delay);
      break;
    }
    default:
      if (import.meta.env.DEV) console.warn('norvel: unknown effect', e.type);
  }
}

function pickFile(e: Effect, host: EffectHost): void {
  const input = document.createElement('input');
  input.type = 'file';
  const accept = txt(e.accept);
  if (accept) input.accept = accept;
  input.className = 'visually-hidden';
  input.addEventListener(
    'change',
    async () => {
      const file = input.files?.[0];
      input.remove();
      if (!file || typeof e.action !== 'string') return;
      if (e.chunked === true) {
        // The session asks for the file piece by piece (readFile): a file of
        // any size, never held whole here.
        const id = `f${++uploadCount}`;
        uploads.set(id, { file, decoder: new TextDecoder('utf-8') });
        host.send(e.action, { ...argsOf(e.args), name: file.name, size: file.size, upload: id });
        return;
      }
      const text = await file.text();
      host.send(e.action, { ...argsOf(e.args), name: file.name, text });
    },
    { once: true },
  );
  input.addEventListener('cancel', () => input.remove(), { once: true });
  document.body.appendChild(input);
  input.click();
}

interface Upload {
  file: File;
  decoder: TextDecoder;
}
const uploads = new Map<string, Upload>();
let uploadCount = 0;

/** One piece of a chosen file, decoded as text in order (a character cut
 *  between two pieces is kept for the next one), sent back to the session. */
async function readFile(e: Effect, host: EffectHost): Promise<void> {
  const id = txt(e.upload);
  const upload = id ? uploads.get(id) : undefined;
  if (!id || !upload || typeof e.action !== 'string') return;
  const offset = typeof e.offset === 'number' ? e.offset : 0;
  const length = typeof e.length === 'number' ? e.length : 0;
  const bytes = new Uint8Array(await upload.file.slice(offset, offset + length).arrayBuffer());
  const last = offset + length >= upload.file.size;
  const text = upload.decoder.decode(bytes, { stream: !last });
  if (last) uploads.delete(id);
  host.send(e.action, { ...argsOf(e.args), upload: id, offset, text });
}

function base64Bytes(b64: string): Uint8Array<ArrayBuffer> {
  const bin = atob(b64.replace(/\s+/g, ''));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

function download(name: string, mime: string, b64: string): void {
  const url = URL.createObjectURL(new Blob([base64Bytes(b64)], { type: mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  window.setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function openDocument(e: Effect): void {
  const html = txt(e.html);
  const url = html !== undefined ? URL.createObjectURL(new Blob([html], { type: 'text/html;charset=utf-8' })) : txt(e.url);
  if (!url) return;
  const opened = window.open(url, '_blank');
  if (opened) opened.opener = null;
  else {
    const a = document.createElement('a');
    a.href = url;
    // No tab could be opened: the document is saved under its own name when it has one.
    const name = txt(e.name);
    if (name) a.download = name;
    else a.target = '_blank';
    a.rel = 'noopener';
    document.body.appendChild(a);
    a.click();
    a.remove();
  }
  if (html !== undefined) window.setTimeout(() => URL.revokeObjectURL(url), 120_000);
}
