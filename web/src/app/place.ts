// Where the user is, kept in the page's address ("#/editor/<id>",
// "#/library/clip/<id>", …) so that the desktop shell can bring the page
// back there when its process ends. The shell then loads that same address
// with "?restored=N": the page has ended N times in a row at that place.
import { translateUi } from "../i18n/translate";
import { workIn, workQuery, type WorkKind } from "../lib/lostWork";
import type { AppState, Route, SettingsSection } from "../store/appStore";
import { sectionIds } from "../views/settings/sections";

export interface Place {
  route: Route;
  viewerId: string | null;
}

export function placeOf({ route, viewerId }: Place): string {
  const part = (text: string) => encodeURIComponent(text);
  switch (route.name) {
    case "library":
      return viewerId ? `#/library/clip/${part(viewerId)}` : "#/library";
    case "games":
      return "#/games";
    case "editor":
      return route.projectId ? `#/editor/${part(route.projectId)}` : "#/editor";
    case "settings":
      return `#/settings/${route.section}`;
  }
}

/** The place an address fragment names; nothing for an empty or unknown one. */
export function parsePlace(hash: string): Place | null {
  const parts = hash.replace(/^#\/?/, "").split("/");
  let decoded: string[];
  try {
    decoded = parts.map((p) => decodeURIComponent(p));
  } catch {
    return null;
  }
  const [name, a, b] = decoded;
  switch (name) {
    case "library":
      if (parts.length === 1) return { route: { name: "library" }, viewerId: null };
      return parts.length === 3 && a === "clip" && b ? { route: { name: "library" }, viewerId: b } : null;
    case "games":
      return parts.length === 1 ? { route: { name: "games" }, viewerId: null } : null;
    case "editor":
      if (parts.length === 1) return { route: { name: "editor" }, viewerId: null };
      return parts.length === 2 && a ? { route: { name: "editor", projectId: a }, viewerId: null } : null;
    case "settings":
      return parts.length === 2 && sectionIds.includes(a as SettingsSection) ? { route: { name: "settings", section: a as SettingsSection }, viewerId: null } : null;
    default:
      return null;
  }
}

/** How many times in a row the page ended where it is now (0: a plain start). */
export function restoredCount(search: string): number {
  const value = new URLSearchParams(search).get("restored");
  const n = value === null ? NaN : Number(value);
  return Number.isInteger(n) && n > 0 ? n : 0;
}

/** What a start shows and where it goes: the place as it was, unless an open project keeps ending the page. */
export function restoredStart(place: Place | null, restored: number): { place: Place; notice: "restored" | "loop" | null } {
  const at = place ?? { route: { name: "library" }, viewerId: null };
  if (restored === 0) return { place: at, notice: null };
  if (restored >= 2 && at.route.name === "editor" && at.route.projectId) return { place: { route: { name: "editor" }, viewerId: null }, notice: "loop" };
  return { place: at, notice: "restored" };
}

interface PlaceStore {
  getState: () => Pick<AppState, "route" | "viewerId" | "settings" | "toast" | "navigate">;
  setState: (partial: Partial<AppState>) => void;
  subscribe: (listener: (state: AppState) => void) => () => void;
}

export interface StartedPlace {
  notice: "restored" | "loop" | null;
  /** The project that kept ending the page, for a "loop" notice. */
  projectId: string | null;
  /** Work that was running when the page ended (an export, a share copy), now lost. */
  lost: WorkKind[];
  /** Stops keeping the address in step. */
  stop: () => void;
}

/** At start: goes back to the place in the address and from then on keeps the address in step with the place. */
export function startPlace(store: PlaceStore, location: Pick<Location, "hash" | "search" | "pathname">, history: Pick<History, "replaceState">): StartedPlace {
  const asked = parsePlace(location.hash);
  const { place, notice } = restoredStart(asked, restoredCount(location.search));
  // Work named in the address was cut short only when the shell brought the page back.
  const lost = notice ? workIn(location.search) : [];
  store.setState({ route: place.route, viewerId: place.viewerId });
  let written: string | null = null;
  const write = (state: Pick<AppState, "route" | "viewerId">) => {
    const next = placeOf(state);
    if (next === written) return;
    written = next;
    try {
      // Without the shell's count: a later end of the page counts from the
      // shell's own number. The work running now stays named.
      history.replaceState(null, "", location.pathname + workQuery() + next);
    } catch {
      // An address the page cannot change only loses the restore.
    }
  };
  write(store.getState());
  const projectId = notice === "loop" && asked?.route.name === "editor" ? (asked.route.projectId ?? null) : null;
  return { notice, projectId, lost, stop: store.subscribe(write) };
}

/** Says that the page was brought back, once the settings (and so the language) are known. */
export function announceRestore(store: PlaceStore, started: StartedPlace): void {
  for (const kind of started.lost) {
    store.getState().toast({ kind: "error", title: kind === "export" ? "page.lostExport" : "page.lostShare" }, 12_000);
  }
  if (started.notice === "restored") {
    store.getState().toast({ kind: "info", title: "page.restored" }, 6000);
    return;
  }
  if (started.notice !== "loop" || !started.projectId) return;
  const projectId = started.projectId;
  const language = store.getState().settings?.language ?? "es";
  store.getState().toast(
    {
      kind: "error",
      title: "page.crashLoop",
      action: { label: translateUi(language, "page.openAnyway"), run: () => store.getState().navigate({ name: "editor", projectId }) },
    },
    12_000,
  );
}
