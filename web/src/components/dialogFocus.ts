// The keyboard focus of a modal dialog: it moves into the dialog when the
// dialog opens, Tab and Shift+Tab go round the dialog's own controls and
// never reach the page behind it, and when the dialog closes the focus goes
// back to what had it before (the button that opened it).
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const kTabbable =
  'a[href], button, input:not([type="hidden"]), select, textarea, [tabindex], [contenteditable="true"], video[controls]';

/** The elements Tab stops at inside `root`, in document order. */
export function tabbableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(kTabbable)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      el.closest("[inert]") === null &&
      // Laid out: a hidden step or a collapsed panel is not a stop.
      el.getClientRects().length > 0,
  );
}

/**
 * Moves the focus for a Tab press inside `root`, round from the last stop to
 * the first and back; true when it handled the press. A press while the focus
 * is elsewhere (a menu opened from the dialog, which handles its own keys) is
 * left alone, except that a focus lost to the page's body comes back in.
 */
export function trapTab(event: KeyboardEvent, root: Element | null): boolean {
  if (event.key !== "Tab" || !root || event.ctrlKey || event.altKey || event.metaKey) return false;
  const now = document.activeElement;
  const lost = now === null || now === document.body;
  if (!lost && !root.contains(now)) return false;
  event.preventDefault();
  const stops = tabbableIn(root);
  if (stops.length === 0) {
    (root as HTMLElement).focus?.();
    return true;
  }
  const at = now instanceof HTMLElement ? stops.indexOf(now) : -1;
  const step = event.shiftKey ? -1 : 1;
  const next = at < 0 ? (event.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
  stops[next].focus();
  return true;
}

export interface DialogFocusOptions {
  /** What takes the focus when the dialog opens; else its first stop, else the dialog itself. */
  initial?: RefObject<HTMLElement | null>;
  /** Tab is handled by the dialog's own key listener (one that stops every key), which calls trapTab. */
  ownKeys?: boolean;
  /** Where the focus goes back to on closing, when it should not be what opened the dialog. */
  returnTo?: () => HTMLElement | null;
}

/**
 * The dialog pattern for `root`, from the moment the component mounts to the
 * moment it unmounts.
 */
export function useDialogFocus(root: RefObject<HTMLElement | null>, options: DialogFocusOptions = {}): void {
  const latest = useRef(options);
  latest.current = options;
  const opener = useRef<Element | null>(null);

  useLayoutEffect(() => {
    opener.current = document.activeElement;
    const box = root.current;
    const first = latest.current.initial?.current ?? (box ? tabbableIn(box)[0] : null) ?? box;
    // Unless the dialog already put the focus inside (a field it focused itself).
    if (first && !(box && document.activeElement && box.contains(document.activeElement))) first.focus({ preventScroll: true });
  }, [root]);

  // Given back once the dialog has left the page (and the page behind it is
  // no longer inert): unless something else took the focus meanwhile, such
  // as a dialog opened from this one.
  useEffect(
    () => () => {
      const now = document.activeElement;
      if (now !== null && now !== document.body && now.isConnected) return;
      const was = opener.current;
      const back = latest.current.returnTo?.() ?? (was instanceof HTMLElement && was.isConnected && was !== document.body ? was : null);
      back?.focus({ preventScroll: true });
    },
    [],
  );

  useEffect(() => {
    if (latest.current.ownKeys) return;
    const onKey = (event: KeyboardEvent) => {
      trapTab(event, root.current);
    };
    // On the document, so that what takes every key at the window first (an
    // open menu, a hotkey field listening for a combination) keeps its Tab.
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [root]);
}
