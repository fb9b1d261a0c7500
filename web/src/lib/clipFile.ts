// Whether a clip's file can still be read, asked of the native side before
// work that needs it (a share copy, a project): a file that went away is
// said at once ("the file is no longer on the disk", with its path) instead
// of ending in a black project or a copy of nothing.
import { api } from "../api/client";

/** Resolves when the file opens; rejects with the native side's reason otherwise. */
export async function checkClipFile(path: string): Promise<void> {
  const opened = await api.mediaOpen(path);
  await api.mediaClose(opened.handle).catch(() => undefined);
}
