// Clip operations shared by every view: one command each, reported with the
// same toasts everywhere. None rethrows; the list reloads through the
// native side's library event.
import { api } from "../api/client";
import type { Deletion } from "../api/types";
import { translateUi } from "../i18n/translate";
import { useAppStore } from "../store/appStore";

export function currentLanguage(): string {
  return useAppStore.getState().settings?.language ?? "es";
}

/** A move of many clips that has not answered by then shows that it is under way. */
export const kPendingSignMs = 200;

// Runs `work`, and shows a toast saying it is under way when it takes more
// than a moment (a single clip answers at once, a thousand take seconds); the
// toast goes when the work ends, before its result is told.
async function whilePending<T>(title: string, count: number, work: () => Promise<T>): Promise<T> {
  let shown: number | null = null;
  const timer = setTimeout(() => {
    shown = useAppStore.getState().toast({ kind: "info", title, vars: { count }, tag: "pending" }, 0);
  }, kPendingSignMs);
  try {
    return await work();
  } finally {
    clearTimeout(timer);
    if (shown !== null) useAppStore.getState().dismissToast(shown);
  }
}

export function showErrorToast(error: unknown): void {
  useAppStore.getState().toast({ kind: "error", title: "toast.error", body: String(error) }, 6000);
}

export async function copyClipsToClipboard(ids: string[], isScreenshot = false): Promise<boolean> {
  try {
    await api.copyClips(ids);
  } catch (error) {
    showErrorToast(error);
    return false;
  }
  const { toast } = useAppStore.getState();
  if (ids.length === 1) toast({ kind: "success", title: isScreenshot ? "toast.copiedShot" : "toast.copied" }, 3500);
  else toast({ kind: "success", title: "toast.copiedMany", vars: { count: ids.length } }, 3500);
  return true;
}

export async function moveClipsToTrash(ids: string[]): Promise<void> {
  try {
    await whilePending("toast.trashing", ids.length, () => api.trashClips(ids));
  } catch (error) {
    showErrorToast(error);
    return;
  }
  const store = useAppStore.getState();
  store.clearSelection();
  store.toast(
    {
      kind: "info",
      title: "toast.trashed",
      vars: { count: ids.length },
      action: {
        label: translateUi(currentLanguage(), "toast.undo"),
        run: () => {
          api.restoreClips(ids).catch(showErrorToast);
        },
      },
    },
    6000,
  );
}

export async function restoreClipsFromTrash(ids: string[]): Promise<void> {
  try {
    await whilePending("toast.restoring", ids.length, () => api.restoreClips(ids));
  } catch (error) {
    showErrorToast(error);
    return;
  }
  const store = useAppStore.getState();
  store.clearSelection();
  store.toast({ kind: "success", title: "toast.restored", vars: { count: ids.length } }, 4000);
}

function askDelete(count: number): Promise<boolean> {
  return useAppStore.getState().askConfirm({
    title: "confirm.delete.title",
    body: "confirm.delete.body",
    action: "menu.deleteForever",
    vars: { count },
  });
}

/** The last part of a path, whichever separator it uses. */
function fileName(path: string): string {
  return path.split(/[\\/]/).pop() || path;
}

// Says what was really deleted, and which clips stayed because their files
// could not be deleted, with why.
function deletedToast(result: Deletion): void {
  const store = useAppStore.getState();
  store.clearSelection();
  const kept = result.kept ?? [];
  if (result.deleted > 0 || kept.length === 0) {
    store.toast({ kind: "info", title: "toast.deleted", vars: { count: result.deleted } }, 4000);
  }
  if (kept.length === 0) return;
  // The body has room for one: the first, and how many more.
  const more = kept.length > 1 ? ` (+${kept.length - 1})` : "";
  const body = `${fileName(kept[0].path)}: ${kept[0].reason}${more}`;
  store.toast({ kind: "error", title: "toast.deleteKept", vars: { count: kept.length }, body }, 10000);
}

export async function confirmDeleteForever(ids: string[]): Promise<boolean> {
  if (ids.length === 0) return false;
  if (!(await askDelete(ids.length))) return false;
  try {
    deletedToast(await whilePending("toast.deleting", ids.length, () => api.deleteForever(ids)));
    return true;
  } catch (error) {
    showErrorToast(error);
    return false;
  }
}

export async function confirmEmptyTrash(): Promise<void> {
  const count = useAppStore.getState().counts.trash;
  if (count === 0) return;
  if (!(await askDelete(count))) return;
  try {
    deletedToast(await whilePending("toast.deleting", count, () => api.emptyTrash()));
  } catch (error) {
    showErrorToast(error);
  }
}

export async function setClipsFavorite(ids: string[], favorite: boolean): Promise<void> {
  let reported = false;
  await Promise.all(
    ids.map((id) =>
      api.setFavorite(id, favorite).catch((error: unknown) => {
        // Several failures show one toast: the first to arrive.
        if (reported) return;
        reported = true;
        showErrorToast(error);
      }),
    ),
  );
}

export async function renameClipTitle(id: string, title: string): Promise<void> {
  const trimmed = title.trim();
  try {
    await api.renameClip(id, trimmed === "" ? null : trimmed);
  } catch (error) {
    showErrorToast(error);
  }
}

export async function revealClipFile(id: string): Promise<void> {
  try {
    await api.revealClip(id);
  } catch (error) {
    showErrorToast(error);
  }
}

export async function openClipFile(id: string): Promise<void> {
  try {
    await api.openClipExternal(id);
  } catch (error) {
    showErrorToast(error);
  }
}
