// The views the first frame does not show travel in chunks of their own, so
// that the script the window needs for its first paint stays small. Each
// chunk is fetched when its view is first shown, or once the first frame has
// painted (prefetchViews), whichever comes first.
import { lazy, Suspense, type ComponentType } from "react";

const chunks = {
  settings: () => import("../views/settings/SettingsView"),
  games: () => import("../views/games/GamesView"),
  viewer: () => import("../views/viewer/Viewer"),
  palette: () => import("../views/palette/CommandPalette"),
};

// The view, showing nothing until its chunk has arrived.
function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Lazy = lazy(() => load().then((view) => ({ default: view })));
  return function LazyView(props: P) {
    return (
      <Suspense fallback={null}>
        <Lazy {...props} />
      </Suspense>
    );
  };
}

export const SettingsView = lazyView(() => chunks.settings().then((m) => m.SettingsView));
export const GamesView = lazyView(() => chunks.games().then((m) => m.GamesView));
export const Viewer = lazyView(() => chunks.viewer().then((m) => m.Viewer));
export const CommandPalette = lazyView(() => chunks.palette().then((m) => m.CommandPalette));

/** Fetches every chunk above ahead of its first use. */
export function prefetchViews(): void {
  for (const load of Object.values(chunks)) void load();
}
