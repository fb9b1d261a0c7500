// The timeline shows trim edges in the preview without owning the engine.
import type { PreviewEngine } from "./preview";

let engine: PreviewEngine | null = null;

export function attachPreviewEngine(next: PreviewEngine | null): void {
  engine = next;
}

export function setPreviewOverride(time: number | null): void {
  engine?.setOverride(time);
}
