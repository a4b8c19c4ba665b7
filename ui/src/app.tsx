// The running renderer: holds the last screen drawn, sends events, draws replies.
import { render } from 'preact';
import { ActionsContext, ScopeContext, argsOf, comp, cx, txt, type Actions } from './ctx';
import { Dispatcher, TransportError } from './dispatcher.js';
import { busyIndicator } from './busy';
import { heldKeys } from './held';
import { runEffects } from './effects';
import type { Args, Reply, Screen, Splash, Transport } from './protocol';
import { Node } from './view';
import { Sidebar, Topbar } from './shell';
import { Dialog, AskDialog } from './dialog';
import { noteOpener } from './focus';
import type { Ask } from './effects';
import { elementValue } from './field';
import { NoticeView, SplashView } from './overlays';

type Problem = 'offline' | 'failed' | 'denied';

interface State {
  screen: Screen | null;
  arrived: boolean;
  splash: Splash | null;
  problem: Problem | null;
  /** The local server's own explanation of a refusal, when it gave one. */
  problemText: string;
  /** Questions and messages waiting for their answer, the first one shown. */
  asks: Ask[];
}

// The renderer's own texts: only what it must say when the session cannot be reached.
const PROBLEM_TEXT: Record<Problem, { title: string; text: string }> = {
  offline: {
    title: 'Connexion impossible',
    text: 'NORVEL Maraîchage Pro ne répond pas. Vérifiez que l’application est lancée ; nouvelle tentative automatique en cours…',
  },
  failed: {
    title: 'Action non aboutie',
    text: 'L’application n’a pas pu traiter la dernière action. Nouvelle tentative automatique en cours…',
  },
  denied: {
    title: 'Accès refusé',
    text: 'Cette adresse n’est pas autorisée. Ouvrez NORVEL Maraîchage Pro avec le lien complet fourni au démarrage.',
  },
};
const RETRY_TEXT = 'Réessayer';
const RETRY_FIRST_MS = 1500;
const RETRY_MAX_MS = 15000;
const SPLASH_FRAME_WAIT_MS = 400;

/** Current values of the open dialog's fields, or of the page's when no dialog is open. */
function gatherValues(): Record<string, string> {
  const scope = document.querySelector('[data-scope="dialog"]') ?? document.querySelector('[data-scope="page"]');
  const values: Record<string, string> = {};
  if (!scope) return values;
  scope.querySelectorAll<HTMLElement>('[data-field]').forEach((el) => {
    const name = el.dataset.field;
    if (!name) return;
    if (el instanceof HTMLInputElement) {
      if (el.type === 'file') return;
      values[name] = el.type === 'checkbox' ? (el.checked ? 'true' : 'false') : elementValue(el);
    } else if (el instanceof HTMLSelectElement || el instanceof HTMLTextAreaElement) {
      values[name] = el.value;
    }
  });
  return values;
}

function currentModule(screen: Screen): string | undefined {
  const items = screen.shell?.nav?.items;
  return Array.isArray(items) ? items.find((i) => i.current)?.id : undefined;
}

function focusField(name: string): void {
  const selector = `[data-field="${CSS.escape(name)}"]`;
  const el =
    document.querySelector<HTMLElement>(`[data-scope="dialog"] ${selector}`) ??
    document.querySelector<HTMLElement>(`[data-scope="page"] ${selector}`);
  el?.focus();
}

export function startApp(transport: Transport, root: HTMLElement): void {
  const state: State = { screen: null, arrived: false, splash: null, problem: null, problemText: '', asks: [] };
  let retryDelay = RETRY_FIRST_MS;
  let askSeq = 0;
  let retryTimer: number | undefined;

  let shownModule: string | undefined;
  // The first screen costs a long frame to paint: it is drawn once the splash
  // index.html painted has reached the screen, not in the splash's own frame.
  let splashOnScreen = document.getElementById('start-splash') === null;
  const held: Reply[] = [];
  const splashShown = () => {
    if (splashOnScreen) return;
    splashOnScreen = true;
    for (const reply of held.splice(0)) draw(reply);
  };
  if (!splashOnScreen) {
    requestAnimationFrame(() => requestAnimationFrame(splashShown));
    window.setTimeout(splashShown, SPLASH_FRAME_WAIT_MS);  // no frames (a hidden tab)
  }
  const dispatcher = new Dispatcher(transport, {
    draw(reply: Reply) {
      if (splashOnScreen) draw(reply);
      else held.push(reply);
    },
    failed(error: TransportError) {
      state.problem = error.status === 401 || error.status === 403 ? 'denied' : error.status === 0 ? 'offline' : 'failed';
      state.problemText = error.status > 0 && error.message.length <= 300 ? error.message : '';
      paint();
      if (state.problem !== 'denied' && retryTimer === undefined) {
        retryTimer = window.setTimeout(() => {
          retryTimer = undefined;
          retry();
        }, retryDelay);
        retryDelay = Math.min(RETRY_MAX_MS, retryDelay * 2);
      }
    },
    held: heldKeys,
    busy: busyIndicator.waiting,
    succeeded() {
      retryDelay = RETRY_FIRST_MS;
      if (state.problem) {
        state.problem = null;
        paint();
      }
    },
  });

  function draw(reply: Reply) {
    const screen = reply.screen;
    const module = screen ? currentModule(screen) : shownModule;
    if (screen) {
      if (!state.arrived) {
        state.arrived = true;
        state.splash = screen.splash ?? null;
      } else if (screen.splash) state.splash = screen.splash;
      state.screen = screen;
    }
    paint();
    // Every module opens at its top, never at the previous page's scroll.
    if (module !== shownModule) {
      shownModule = module;
      window.scrollTo(0, 0);
    }
    if (Array.isArray(reply.effects) && reply.effects.length) {
      runEffects(reply.effects, {
        send: (action, args) => dispatcher.send(action, args, gatherValues()),
        focusField,
        ask(question) {
          state.asks = [...state.asks, { ...question, seq: ++askSeq }];
          paint();
        },
      });
    }
  }

  const retry = () => {
    if (state.arrived) dispatcher.send('refresh', {}, gatherValues(), 'refresh');
    else dispatcher.send('start', {}, {}, 'start');
  };

  const actions: Actions = {
    fire(action: unknown, args: unknown, extra?: Args, key?: string) {
      if (typeof action !== 'string' || action === '') return;
      noteOpener();
      dispatcher.send(action, { ...argsOf(args), ...extra }, gatherValues(), key);
    },
    pending: (key) => dispatcher.pending(key),
  };

  function paint() {
    render(
      <ActionsContext.Provider value={actions}>
        <App state={state} retry={retry} answered={answered} />
      </ActionsContext.Provider>,
      root,
    );
  }

  function answered() {
    state.asks = state.asks.slice(1);
    paint();
  }

  transport.onPush((reply) => {
    if (reply) dispatcher.receive(reply);
    else dispatcher.send('refresh', {}, gatherValues(), 'refresh');
  });
  paint();
  dispatcher.send('start', {}, {}, 'start');
}

function App({ state, retry, answered }: { state: State; retry: () => void; answered: () => void }) {
  const screen = state.screen;
  const shell = screen?.shell ?? null;
  const dialog = comp(screen?.dialog);
  const ask = state.asks[0];
  const page = comp(screen?.page);
  const banner = comp(shell?.banner);
  const problem = state.problem
    ? { ...PROBLEM_TEXT[state.problem], ...(state.problemText ? { text: state.problemText } : {}) }
    : null;
  return (
    <>
      {screen ? (
        <div class={cx('app', !shell && 'app-bare')} inert={dialog !== null || ask !== undefined}>
          {shell && <Sidebar shell={shell} />}
          <main class="main">
            {problem && (
              <div class="banner banner-error connection-banner" role="alert">
                <p class="banner-text">
                  <strong>{problem.title}.</strong> {problem.text}
                </p>
                {state.problem !== 'denied' && (
                  <button type="button" class="btn btn-secondary" onClick={retry}>
                    {RETRY_TEXT}
                  </button>
                )}
              </div>
            )}
            {banner && (
              <div class="update-slot">
                <ScopeContext.Provider value="shell">
                  <Node c={banner} />
                </ScopeContext.Provider>
              </div>
            )}
            {shell && <Topbar shell={shell} />}
            <div class="page" data-scope="page">
              <ScopeContext.Provider value="page">{page && <Node c={page} />}</ScopeContext.Provider>
            </div>
          </main>
        </div>
      ) : (
        problem && (
          <div class="start-problem" role="alert">
            <img class="start-problem-logo" src={`${import.meta.env.BASE_URL}logo-norvel.png`} alt="" width={72} height={72} />
            <p class="start-problem-title">{problem.title}</p>
            <p class="start-problem-text">{problem.text}</p>
            {state.problem !== 'denied' && (
              <button type="button" class="btn btn-primary" onClick={retry}>
                {RETRY_TEXT}
              </button>
            )}
          </div>
        )
      )}
      {dialog && (
        <div class="dialog-layer" inert={ask !== undefined}>
          <Dialog key={txt(dialog.key) ?? `${txt(dialog.caption) ?? ''}|${txt(dialog.title) ?? ''}`} c={dialog} />
        </div>
      )}
      {ask && <AskDialog key={ask.seq} ask={ask} done={answered} />}
      <NoticeView notice={screen?.notice} />
      {(!state.arrived || state.splash) && <SplashView splash={state.splash} arrived={state.arrived} />}
    </>
  );
}
