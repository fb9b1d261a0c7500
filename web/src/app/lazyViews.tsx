// The views the first frame does not show travel in chunks of their own, so
// that the script the window needs for its first paint stays small. Each
// chunk is fetched when its view is first shown, or once the first frame has
// painted (prefetchViews), whichever comes first.
import { lazy, Suspense, type ComponentProps } from "react";

const chunks = {
  settings: () => import("../views/settings/SettingsView"),
  games: () => import("../views/games/GamesView"),
  viewer: () => import("../views/viewer/Viewer"),
  palette: () => import("../views/palette/CommandPalette"),
};

const LazySettingsView = lazy(() => chunks.settings().then((m) => ({ default: m.SettingsView })));
const LazyGamesView = lazy(() => chunks.games().then((m) => ({ default: m.GamesView })));
const LazyViewer = lazy(() => chunks.viewer().then((m) => ({ default: m.Viewer })));
const LazyCommandPalette = lazy(() => chunks.palette().then((m) => ({ default: m.CommandPalette })));

export function SettingsView(props: ComponentProps<typeof LazySettingsView>) {
  return (
    <Suspense fallback={null}>
      <LazySettingsView {...props} />
    </Suspense>
  );
}

export function GamesView() {
  return (
    <Suspense fallback={null}>
      <LazyGamesView />
    </Suspense>
  );
}

export function Viewer() {
  return (
    <Suspense fallback={null}>
      <LazyViewer />
    </Suspense>
  );
}

export function CommandPalette() {
  return (
    <Suspense fallback={null}>
      <LazyCommandPalette />
    </Suspense>
  );
}

/** Fetches every chunk above ahead of its first use. */
export function prefetchViews(): void {
  for (const load of Object.values(chunks)) void load();
}
