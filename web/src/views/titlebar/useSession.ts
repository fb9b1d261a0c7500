import { useEffect, useState } from "react";
import type { SessionStatus } from "../../api/types";
import { useAppStore } from "../../store/appStore";
import { currentSession } from "./recorderFace";

/** The full recording in progress, taken only from a connected status. */
export function useCurrentSession(): SessionStatus | null {
  return useAppStore((s) => currentSession(s.status));
}

/** The current time, ticking once a second while `running`; frozen otherwise. */
export function useNow(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}
