// Long work the page does for the user (an export, a share copy) is named in
// the page's address while it runs ("?work=share"). When the page's process
// ends in the middle of it, the native side throws its files away and the
// shell loads the same address again, keeping its query and adding the
// restore count; the page brought back reads the name there and says what was
// lost. A start after a quit has no such query, so nothing is said then.
export type WorkKind = "export" | "share";

const kParam = "work";
const running: WorkKind[] = [];

/** The query that names the work running now ("" for none), for whoever writes the address. */
export function workQuery(): string {
  return running.length === 0 ? "" : `?${kParam}=${[...new Set(running)].join(",")}`;
}

function writeAddress(): void {
  try {
    globalThis.history?.replaceState(globalThis.history.state, "", globalThis.location.pathname + workQuery() + globalThis.location.hash);
  } catch {
    // An address the page cannot change only loses the notice after a restore.
  }
}

/** Names work as running; the answer ends it (once, however often called). */
export function beginWork(kind: WorkKind): () => void {
  running.push(kind);
  writeAddress();
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    running.splice(running.indexOf(kind), 1);
    writeAddress();
  };
}

/** The work an address's query names. */
export function workIn(search: string): WorkKind[] {
  const value = new URLSearchParams(search).get(kParam) ?? "";
  return [...new Set(value.split(","))].filter((k): k is WorkKind => k === "export" || k === "share");
}
