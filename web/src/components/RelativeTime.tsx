import { useSyncExternalStore } from "react";
import { clockNow, subscribeClock } from "../lib/clock";
import { formatRelativeTime } from "../lib/format";

/**
 * A relative time ("5 minutes ago") that stays true as time passes: it follows
 * the page's one shared clock and redraws its component only when the text
 * itself changes.
 */
export function useRelativeTime(time: number, locale: string): string {
  return useSyncExternalStore(subscribeClock, () => formatRelativeTime(time, locale, clockNow()));
}

/** The same as text of its own, so that a memoised card around it never redraws for it. */
export function RelativeTime({ time, locale }: { time: number; locale: string }) {
  return <>{useRelativeTime(time, locale)}</>;
}
