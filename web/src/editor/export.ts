// Encoding and MP4 writing shared by exports and share copies. The encoder
// arrives with the editor; for now this module only tells whether the web
// view offers the video encoder it will need.
export function canEncodeVideo(): boolean {
  return typeof globalThis.VideoEncoder === "function";
}
