// The user's accent colour: the two root variables every accent-coloured rule reads.
import type { AccentName } from "../api/types";

export const accentColors: Readonly<Record<AccentName, { main: string; strong: string }>> = {
  amber: { main: "#ffb86b", strong: "#ffa84a" },
  blue: { main: "#6cb8ff", strong: "#4aa6ff" },
  cyan: { main: "#5fe0e6", strong: "#3fd3db" },
  green: { main: "#6fdc9a", strong: "#4fd085" },
  pink: { main: "#ff8fc8", strong: "#ff6fb7" },
  violet: { main: "#b49cff", strong: "#9f82ff" },
};

export const accentNames: readonly AccentName[] = ["amber", "blue", "cyan", "green", "pink", "violet"];

export function accentPair(name: string | null | undefined): { main: string; strong: string } {
  return name && (accentNames as readonly string[]).includes(name) ? accentColors[name as AccentName] : accentColors.amber;
}

export function applyAccent(name?: string | null): void {
  const pair = accentPair(name);
  const root = document.documentElement;
  root.style.setProperty("--amber", pair.main);
  root.style.setProperty("--amber-strong", pair.strong);
}
