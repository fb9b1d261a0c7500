import { useEffect, useLayoutEffect } from "react";
import { applyAccent } from "../lib/accent";
import { historyBlocked, isTypingTarget } from "../lib/input";
import { useAppStore, type Route } from "../store/appStore";
import { LibraryView } from "../views/library/LibraryView";
import { Onboarding } from "../views/onboarding/Onboarding";
import { TitleBar } from "../views/titlebar/TitleBar";
import { ConfirmDialog } from "./ConfirmDialog";
import { announceRestore, startPlace } from "./place";
import { EditorRoute } from "./EditorRoute";
import { CommandPalette, GamesView, prefetchViews, SettingsView, Viewer } from "./lazyViews";
import { NavRail } from "./NavRail";
import { Toasts } from "./Toasts";

function RouteView({ route }: { route: Route }) {
  switch (route.name) {
    case "library":
      return (
        <>
          <LibraryView />
          <Viewer />
        </>
      );
    case "games":
      return <GamesView />;
    case "editor":
      return <EditorRoute projectId={route.projectId} />;
    case "settings":
      return <SettingsView section={route.section} />;
  }
}

// Only text fields keep the platform's cut/copy/paste menu.
function keepsNativeMenu(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.tagName === "INPUT" || target.tagName === "TEXTAREA");
}

export function App() {
  const ready = useAppStore((s) => s.ready);
  const route = useAppStore((s) => s.route);
  const onboardingDone = useAppStore((s) => s.settings?.onboardingDone ?? true);
  const language = useAppStore((s) => s.settings?.language ?? "es");
  const accent = useAppStore((s) => s.settings?.accent);

  useEffect(() => {
    const started = startPlace(useAppStore, window.location, window.history);
    void useAppStore
      .getState()
      .init()
      .finally(() => announceRestore(useAppStore, started));
    return started.stop;
  }, []);

  // Until the first state arrives the document shows a bare frame of its own
  // (index.html), drawn before any script has run; the app's first frame
  // takes its place, and the moment is marked for the start-up benchmark.
  useLayoutEffect(() => {
    if (!ready) return;
    document.getElementById("boot-frame")?.remove();
    performance.mark?.("app-ready");
  }, [ready]);

  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);

  // The other views' chunks once the frame has painted: the frame after it,
  // then a task.
  useEffect(() => {
    if (!ready || typeof requestAnimationFrame !== "function") return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(prefetchViews, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [ready]);

  useEffect(() => {
    applyAccent(accent);
  }, [accent]);

  useEffect(() => {
    const onMouseUp = (event: MouseEvent) => {
      if ((event.button !== 3 && event.button !== 4) || historyBlocked()) return;
      if (event.button === 3) useAppStore.getState().back();
      else useAppStore.getState().forward();
    };
    const onKey = (event: KeyboardEvent) => {
      // The palette's own key works before the palette's code has arrived.
      if (event.ctrlKey && (event.key === "k" || event.key === "K")) {
        event.preventDefault();
        const store = useAppStore.getState();
        store.setPaletteOpen(!store.paletteOpen);
        return;
      }
      if (!event.altKey || (event.key !== "ArrowLeft" && event.key !== "ArrowRight")) return;
      if (isTypingTarget(event) || historyBlocked()) return;
      if (event.key === "ArrowLeft") useAppStore.getState().back();
      else useAppStore.getState().forward();
    };
    const onMenu = (event: MouseEvent) => {
      if (!keepsNativeMenu(event.target)) event.preventDefault();
    };
    window.addEventListener("mouseup", onMouseUp);
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", onMenu);
    return () => {
      window.removeEventListener("mouseup", onMouseUp);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", onMenu);
    };
  }, []);

  if (!ready) return <div className="app" />;
  return (
    <div className="app">
      <TitleBar />
      <NavRail />
      <main className="main">
        <RouteView route={route} />
      </main>
      <CommandPalette />
      <Toasts />
      {!onboardingDone && <Onboarding />}
      <ConfirmDialog />
    </div>
  );
}
