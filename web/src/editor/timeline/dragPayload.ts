// What is being dragged from the media panel onto the timeline. The drag's
// own data carries only its kind; the timeline reads the rest from here.
import type { Clip } from "../../api/types";
import type { ProjectMedia } from "../model/project";

export const kDragType = "application/x-talvo-editor";

export type DragPayload = { kind: "clip"; clip: Clip } | { kind: "media"; media: ProjectMedia } | { kind: "text"; preset: string };

let dragPayload: DragPayload | null = null;

export function currentDragPayload(): DragPayload | null {
  return dragPayload;
}

export function setDragPayload(p: DragPayload | null): void {
  dragPayload = p;
}

/** Length and item type a drop preview assumes for the payload. */
export function payloadShape(p: DragPayload): { length: number; type: "video" | "image" | "audio" | "text" } {
  if (p.kind === "text") return { length: 3, type: "text" };
  if (p.kind === "clip") return p.clip.kind === "screenshot" ? { length: 3, type: "image" } : { length: p.clip.durationMs / 1000, type: "video" };
  if (p.media.kind === "image") return { length: 3, type: "image" };
  return { length: p.media.duration, type: p.media.kind };
}
