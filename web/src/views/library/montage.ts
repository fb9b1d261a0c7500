import type { Clip } from "../../api/types";

/** Asks the library to open the montage dialog for these clips, with a suggested title. */
export type MontageRequest = (clips: Clip[], title: string) => void;
