// Counts the changes the native side reports in the library, so that a list
// the page keeps can tell whether it is still what the library holds.
let version = 0;
// Whether the page hears of those changes at all (its subscription is in place).
let heard = false;

/** Called for every library://changed event, as it arrives. */
export function noteLibraryChanged(): void {
  version++;
}

/**
 * Called with true once the page is subscribed to library://changed (and with
 * false should it stop hearing of changes). What was asked for before cannot
 * be trusted: it counts as a change.
 */
export function watchLibrary(on: boolean): void {
  heard = on;
  version++;
}

export function libraryVersion(): number {
  return version;
}

/** Whether every change of the library reaches the page, so that a list kept since the last one is still true. */
export function libraryWatched(): boolean {
  return heard;
}
