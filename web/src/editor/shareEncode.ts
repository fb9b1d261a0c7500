// Encoding of size-limited share copies. The encoder comes with the editor's
// export code; until then every request is refused, and the caller reports it.
import type { Clip } from "../api/types";
import { canEncodeVideo } from "./export";

export async function encodeShare(_clip: Clip, _range?: [number, number]): Promise<never> {
  throw new Error(canEncodeVideo() ? "share encoding not available yet" : "no video encoder");
}

export function cancelEncode(): void {}
