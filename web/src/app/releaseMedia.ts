// An <img> that leaves the page keeps its decoded picture until the engine's
// garbage collector reaches the element, which can take minutes while the page
// only swaps small things in and out (a toast per saved clip, grid cards as
// the list moves): hundreds of pictures pile up. A <video> or <audio> that
// leaves keeps its whole media pipeline the same way (the decoder, its frames
// and the file's buffered data: well over 100 MiB for the viewer's video).
// Dropping the source the moment the element has left lets the engine free
// all of it at once.

/** Watches `root` and its subtree from now on; returns the observer. */
export function releaseRemovedMedia(root: Node): MutationObserver {
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.removedNodes) release(node);
    }
  });
  observer.observe(root, { childList: true, subtree: true });
  return observer;
}

function release(node: Node): void {
  // A node moved elsewhere in the page is back in it by the time this runs.
  if (node.isConnected || !(node instanceof Element)) return;
  const images = node instanceof HTMLImageElement ? [node] : Array.from(node.getElementsByTagName("img"));
  for (const img of images) {
    if (img.hasAttribute("src")) img.removeAttribute("src");
  }
  const media =
    node instanceof HTMLMediaElement ? [node] : Array.from(node.querySelectorAll<HTMLMediaElement>("video, audio"));
  for (const el of media) {
    if (!el.hasAttribute("src") && el.srcObject === null) continue;
    el.pause();
    el.removeAttribute("src");
    el.srcObject = null;
    // Without a source, loading again empties the element: its pipeline goes.
    el.load();
  }
}
