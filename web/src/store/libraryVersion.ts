// Counts the changes the native side reports in the library, so that a list
// the page keeps can tell whether it is still what the library holds.
let version = 0;

/** Called for every library://changed event, as it arrives. */
export function noteLibraryChanged(): void {
  version++;
}

export function libraryVersion(): number {
  return version;
}
