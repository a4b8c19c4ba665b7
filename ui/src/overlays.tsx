// Presentation timers of the shell: the notice and the start-up splash.
import { useEffect, useRef, useState } from 'preact/hooks';
import { noticeDuration, splashPhase, splashNextCheck } from './logic.js';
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

const fallbackLogo = `${import.meta.env.BASE_URL}logo-norvel.png`;

export function SplashView({ splash, arrived }: { splash: Splash | null; arrived: boolean }) {
  const [phase, setPhase] = useState(() => splashPhase(performance.now(), arrived));

  useEffect(() => {
    let timer: number | undefined;
    const tick = () => {
      const now = performance.now();
      setPhase(splashPhase(now, arrived));
      const next = splashNextCheck(now, arrived);
      if (next !== null) timer = window.setTimeout(tick, next + 1);
    };
    tick();
    return () => window.clearTimeout(timer);
  }, [arrived]);

  if (phase === 'gone') return null;
  return (
    <div class={cx('splash', phase === 'fading' && 'is-fading')} role="status" aria-label={txt(splash?.label)}>
      <div class="splash-card">
        <img class="splash-logo" src={txt(splash?.logo) ?? fallbackLogo} alt="" width={96} height={96} />
        {txt(splash?.title) && <p class="splash-title">{txt(splash?.title)}</p>}
        {txt(splash?.text) && <p class="splash-text">{txt(splash?.text)}</p>}
        <div class="splash-bar" aria-hidden="true">
          <span />
        </div>
      </div>
    </div>
  );
}
