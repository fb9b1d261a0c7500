// The lists the page was given since the library last changed, so that going
// back to a view, a sort or a search shows its list at once (the store asks
// for its answer again only when it cannot be sure that no change of the
// library went unheard, and that answer replaces it should anything differ). The lists share
// their clip objects: a clip that several views list is held once, so that
// keeping a few lists of a library of 100,000 clips costs little more than
// keeping one.
import type { Clip, ClipQuery } from "../api/types";
import { effectiveSearch } from "./searchFilter";
import { clipComparer } from "./reuseClips";
import type { HeldList } from "./deriveList";

/** The text that names a list: its view, game, sort and search. */
export function listKey(query: ClipQuery): string {
  return JSON.stringify([query.view ?? "all", query.gameId ?? null, query.sort ?? "newest", effectiveSearch(query.search)]);
}

export class ListCache {
  // Oldest first: a list used again moves to the end.
  private readonly lists = new Map<string, HeldList & { clips: Clip[] }>();
  private readonly byId = new Map<string, Clip>();
  private version = Number.NaN;

  constructor(private readonly capacity = 8) {}

  /** The list kept for `query`, when the library has not changed since it was asked for. */
  get(query: ClipQuery, version: number): Clip[] | null {
    if (version !== this.version) return null;
    const key = listKey(query);
    const list = this.lists.get(key);
    if (!list) return null;
    this.lists.delete(key);
    this.lists.set(key, list);
    return list.clips;
  }

  /** Every list kept, with its query, when the library has not changed since they were asked for. */
  held(version: number): HeldList[] {
    return version === this.version ? [...this.lists.values()] : [];
  }

  /**
   * Keeps the answer to `query`, asked for when the library was at
   * `version`, and gives it back with the objects of the clips already kept
   * that did not change (the same array when all of them are).
   */
  keep(query: ClipQuery, clips: Clip[], version: number): Clip[] {
    if (version !== this.version) {
      this.lists.clear();
      this.byId.clear();
      this.version = version;
    }
    let out: Clip[] | null = null;
    const sameClip = clips.length > 0 ? clipComparer(clips[0]) : null;
    for (let i = 0; i < clips.length; i++) {
      const clip = clips[i];
      const held = this.byId.get(clip.id);
      if (held === clip) continue;
      if (held !== undefined && sameClip!(held, clip)) {
        out ??= clips.slice();
        out[i] = held;
        continue;
      }
      this.byId.set(clip.id, clip);
    }
    const kept = out ?? clips;
    const key = listKey(query);
    this.lists.delete(key);
    this.lists.set(key, { query, clips: kept });
    if (this.lists.size > this.capacity) {
      const oldest = this.lists.keys().next().value as string;
      this.lists.delete(oldest);
      this.forgetUnlisted();
    }
    return kept;
  }

  /** Forgets everything (the library changed). */
  clear(): void {
    this.lists.clear();
    this.byId.clear();
    this.version = Number.NaN;
  }

  // Clips no kept list holds any more are not worth their memory.
  private forgetUnlisted(): void {
    this.byId.clear();
    for (const list of this.lists.values()) for (const clip of list.clips) this.byId.set(clip.id, clip);
  }
}
