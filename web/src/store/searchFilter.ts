// The library's search as the clip list answers it, run on a list the page
// already holds: a search typed over a view shows its matches at once, and the
// native answer that follows confirms them (or corrects them, should the two
// ever differ). The rules follow the list query exactly: the text trimmed of
// Unicode white space; a match anywhere in the title, the game's name or the
// file name (what follows the path's last separator as the host reads it, the
// whole path when it has none), letters compared without case for A-Z only; a text holding
// "desktop" or "escritorio" (in any case) also matches every desktop clip.
import type { Clip, ClipQuery } from "../api/types";

// The characters with the Unicode White_Space property.
const kWhiteSpace =
  "\u0009\u000a\u000b\u000c\u000d\u0020\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000";

export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && kWhiteSpace.includes(text[start])) start++;
  while (end > start && kWhiteSpace.includes(text[end - 1])) end--;
  return text.slice(start, end);
}

/** The search text that changes what the list holds: trimmed, empty for none. */
export function effectiveSearch(search: string | null | undefined): string {
  return trimWhiteSpace(search ?? "");
}

function wantsDesktop(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes("desktop") || lower.includes("escritorio");
}

/** A test for one search text, or null when the text matches everything. */
export function searchMatcher(search: string | null | undefined): ((clip: Clip) => boolean) | null {
  const text = effectiveSearch(search);
  if (text === "") return null;
  // Letters A-Z in either case, everything else as itself.
  const source = Array.from(text, (c) => {
    if (/[a-zA-Z]/.test(c)) return `[${c.toLowerCase()}${c.toUpperCase()}]`;
    return c.replace(/[\\^$.*+?()[\]{}|/-]/g, "\\$&");
  }).join("");
  // Global, so that a search can start where the file name starts in the
  // path without cutting it out (a new string for every clip).
  const pattern = new RegExp(source, "g");
  const foundFrom = (text: string, from: number) => {
    pattern.lastIndex = from;
    return pattern.test(text);
  };
  const desktop = wantsDesktop(text);
  return (clip) =>
    (clip.title !== null && foundFrom(clip.title, 0)) ||
    (clip.gameName !== null && foundFrom(clip.gameName, 0)) ||
    foundFrom(clip.path, fileNameStart(clip.path)) ||
    (desktop && clip.gameId === "desktop");
}

// The host's own rule: a path that begins with a slash is a POSIX one and
// its file name follows its last slash; any other follows its last backslash.
function fileNameStart(path: string): number {
  return path.lastIndexOf(path.startsWith("/") ? "/" : "\\") + 1;
}

/**
 * Whether every clip that `to` keeps is among those `from` keeps, so that a
 * search typed further can look through the last one's matches alone: `to`
 * holds `from` (letters A-Z in either case), and does not ask for the
 * desktop clips unless `from` did.
 */
export function narrows(from: string | null | undefined, to: string | null | undefined): boolean {
  const a = effectiveSearch(from);
  const b = effectiveSearch(to);
  if (a === "" || b === "") return a === "";
  if (wantsDesktop(b) && !wantsDesktop(a)) return false;
  return asciiLower(b).includes(asciiLower(a));
}

function asciiLower(text: string): string {
  return text.replace(/[A-Z]+/g, (run) => run.toLowerCase());
}

/** The clips of `list` (in its order) that the search keeps. */
export function filterBySearch(list: readonly Clip[], search: string | null | undefined): Clip[] {
  const matches = searchMatcher(search);
  return matches ? list.filter(matches) : list.slice();
}

/** Whether two queries ask for the same list. */
export function sameList(a: ClipQuery, b: ClipQuery): boolean {
  return (
    (a.view ?? "all") === (b.view ?? "all") &&
    (a.sort ?? "newest") === (b.sort ?? "newest") &&
    (a.gameId ?? null) === (b.gameId ?? null) &&
    effectiveSearch(a.search) === effectiveSearch(b.search)
  );
}
