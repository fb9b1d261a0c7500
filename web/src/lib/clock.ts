// One clock for every relative time the page shows ("5 minutes ago"): a
// single timer, running only while something shows such a time, so that all
// of them move on together and never contradict each other.

type Listener = () => void;

/** How often the shown times are brought up to date. */
export const kClockTickMs = 1000;

const listeners = new Set<Listener>();
let timer: ReturnType<typeof setInterval> | null = null;
let now = Date.now();

function tick(): void {
  now = Date.now();
  for (const listener of [...listeners]) listener();
}

/** The time of the last tick; the true time while nothing listens. */
export function clockNow(): number {
  if (timer === null) now = Date.now();
  return now;
}

/** Calls `listener` at every tick until the returned function is called. */
export function subscribeClock(listener: Listener): () => void {
  listeners.add(listener);
  if (timer === null) {
    now = Date.now();
    timer = setInterval(tick, kClockTickMs);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0 || timer === null) return;
    clearInterval(timer);
    timer = null;
  };
}
