// The in-game notice page: one card, slid in on each notice and out after a
// while. Titles and details arrive already worded; nothing is translated here.
import "../styles/tokens.css";
import { plainName } from "../lib/bidi";
import "./overlay.css";
import { emit, listen } from "../shell/bridge";
import type { OverlayToast } from "../api/types";

export const kVisibleMs = 2300;

let exitTimer: ReturnType<typeof setTimeout> | undefined;

function byId(id: string): HTMLElement {
  const element = document.getElementById(id);
  if (!element) throw new Error(`overlay element #${id} missing`);
  return element;
}

export function showNotice(notice: Partial<OverlayToast> | null | undefined): void {
  if (!notice) return;
  const card = byId("card");
  const title = byId("title");
  const detail = byId("detail");
  clearTimeout(exitTimer);
  title.textContent = plainName(notice.title ?? "");
  detail.textContent = plainName(notice.detail ?? "");
  detail.hidden = !notice.detail;
  card.dataset.kind = notice.kind ?? "";
  document.body.dataset.corner = notice.corner ?? "";
  if (notice.accent) document.documentElement.style.setProperty("--amber", notice.accent);
  card.hidden = false;
  card.classList.remove("is-in", "is-out");
  // Reading the width forces a layout pass so the entry animation restarts
  // from its first frame even while the previous one still runs.
  void card.offsetWidth;
  card.classList.add("is-in");
  exitTimer = setTimeout(() => {
    card.classList.remove("is-in");
    card.classList.add("is-out");
  }, kVisibleMs);
}

async function start(): Promise<void> {
  try {
    // The native side parks notices until it hears we are ready, so the
    // listener must be in place before the ready event goes out.
    await listen<OverlayToast>("overlay://show", showNotice);
    await emit("overlay://ready");
  } catch (error) {
    console.error("aviso en el juego:", error);
  }
}

void start();
