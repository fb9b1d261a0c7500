// Guards shared by the views' keyboard shortcuts.

/** True when the key press is aimed at a text field or editable content. */
export function isTypingTarget(event: { target: EventTarget | null }): boolean {
  const target = event.target;
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const el = target as HTMLElement;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable === true;
}

/** True when the user has selected some text on the page. */
export function hasTextSelection(): boolean {
  return (document.getSelection()?.toString() ?? "") !== "";
}

/** An open dialog or the command palette takes the keys from the views. */
export function overlayOpen(): boolean {
  return document.querySelector(".dialog-backdrop, .palette") !== null;
}

/**
 * Going back or forward (Alt+←/→, the mouse's side buttons) leaves the view:
 * not while a dialog or the palette is open, nor while a text field has the
 * focus, where it would throw away what is being typed.
 */
export function historyBlocked(): boolean {
  return overlayOpen() || isTypingTarget({ target: document.activeElement });
}
