// Presentation timers of the shell: the notice and the start-up splash.
import { useEffect, useRef, useState } from 'preact/hooks';
import { noticeDuration, sinceStart, splashPhase, splashNextCheck } from './logic.js';
import { txt, cx, styleClass } from './ctx';
import type { Notice, Splash } from './protocol';

export function NoticeView({ notice }: { notice: Notice | null | undefined }) {
  const [shown, setShown] = useState<Notice | null>(null);
  const seen = useRef<number | null>(null);
  const seq = notice ? notice.seq : null;

  useEffect(() => {
    if (!notice) {
      setShown(null);
      return;
    }
    if (notice.seq === seen.current) return;
    seen.current = notice.seq;
    const current = { text: String(notice.text ?? ''), seq: notice.seq, style: notice.style };
    setShown(current);
    const timer = window.setTimeout(() => setShown((s) => (s === current ? null : s)), noticeDuration(current.text));
    return () => window.clearTimeout(timer);
  }, [seq]);

  // The live region stays in place so that each new text is announced.
  return (
    <div class="notice-host" role="status" aria-live="polite">
      {shown && (
        <div class={cx('notice', styleClass('notice', shown.style))} key={shown.seq}>
          {shown.text}
        </div>
      )}
    </div>
  );
}

const elapsed = () => sinceStart(window.norvelBridge?.startedAt, Date.now(), performance.now());

function setText(el: Element | null, text: string | undefined) {
  if (el && text !== undefined && el.textContent !== text) el.textContent = text;
}

/** Times the splash that index.html paints before any script runs, and takes the session's texts into it. */
export function SplashView({ splash, arrived }: { splash: Splash | null; arrived: boolean }) {
  const [phase, setPhase] = useState(() => splashPhase(elapsed(), arrived));

  useEffect(() => {
    let timer: number | undefined;
    const tick = () => {
      const now = elapsed();
      setPhase(splashPhase(now, arrived));
      const next = splashNextCheck(now, arrived);
      if (next !== null) timer = window.setTimeout(tick, next + 1);
    };
    tick();
    return () => window.clearTimeout(timer);
  }, [arrived]);

  useEffect(() => {
    const el = document.getElementById('start-splash');
    if (!el) return;
    if (phase === 'gone') {
      el.remove();
      return;
    }
    el.classList.toggle('is-fading', phase === 'fading');
    const label = txt(splash?.label);
    if (label && el.getAttribute('aria-label') !== label) el.setAttribute('aria-label', label);
    const logo = el.querySelector<HTMLImageElement>('.splash-logo');
    const src = txt(splash?.logo);
    if (logo && src && logo.getAttribute('src') !== src) logo.setAttribute('src', src);
    setText(el.querySelector('.splash-title'), txt(splash?.title));
    setText(el.querySelector('.splash-text'), txt(splash?.text));
  }, [phase, splash]);

  // Not drawn any more (a screen without a splash): it goes at once.
  useEffect(() => () => document.getElementById('start-splash')?.remove(), []);
  return null;
}
