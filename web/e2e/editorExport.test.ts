// A real export in the browser: the page reads a clip through the media
// commands, encodes it and streams the MP4 through the export commands. The
// test bridge answers those commands from the test server's media files and
// keeps the written bytes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage } from "./harness";
import { calls, closeSession, openSession, type Session } from "./session";

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

// Installed after the test bridge: media and export commands work on real bytes.
const realMedia = `(() => {
  const bridge = window.__TALVO__;
  const invoke = bridge.invoke.bind(bridge);
  const files = new Map();
  const shares = new Map();
  let next = 100;
  window.__EXPORTED__ = { chunks: [] };
  bridge.invoke = async (cmd, args, options) => {
    if (cmd === "media_open") {
      const res = await fetch(bridge.convertFileSrc(args.path));
      if (!res.ok) throw "error.mediaDenied";
      const bytes = new Uint8Array(await res.arrayBuffer());
      const handle = next++;
      files.set(handle, bytes);
      return { handle, size: bytes.length };
    }
    if (cmd === "media_read") {
      const bytes = files.get(args.handle);
      if (!bytes) throw "media handle closed";
      return bytes.slice(args.offset, args.offset + args.length).buffer;
    }
    if (cmd === "media_close") { files.delete(args.handle); return null; }
    if (cmd === "export_write") {
      window.__EXPORTED__.chunks.push({ offset: Number(options.headers["x-offset"]), bytes: new Uint8Array(args).slice() });
      if (shares.has(Number(options.headers["x-export-id"]))) return null;
    }
    if (cmd === "share_begin") {
      const id = next++;
      shares.set(id, args.key);
      invoke(cmd, args, options).catch(() => undefined);
      return { id, path: "/share/" + args.key + ".mp4", sizeBytes: 0 };
    }
    if (cmd === "share_finish") {
      const size = Math.max(0, ...window.__EXPORTED__.chunks.map((c) => c.offset + c.bytes.length));
      return { id: null, path: "/share/" + shares.get(args.id) + ".mp4", sizeBytes: size };
    }
    return invoke(cmd, args, options);
  };
})();`;

describe("export", () => {
  it("encodes a one-second project and streams a playable MP4 through the export commands", async () => {
    const { page, errors } = await openPage(s.browser, s.server.url);
    await page.addInitScript({ content: realMedia });
    await page.goto(`${s.server.url}/`);
    await page.locator('.rail__item[aria-label="Editor"]').click();
    await page.locator(".project-card__media").first().click();
    await page.locator(".mp-tile").first().hover();
    await page.locator(".mp-tile__add").first().click();
    await page.locator(".tl-item").first().waitFor();
    // Keep one second: playhead to 1 s, trim the end there.
    await page.locator(".pv__frame").click({ position: { x: 2, y: 2 } });
    for (let i = 0; i < 1; i++) await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("w");
    await expect.poll(() => page.locator(".pv__time").innerText()).toContain("/ 0:01.00");

    await page.locator(".ed__top .btn--primary").click();
    await page.locator(".dialog.export").waitFor();
    await page.locator(".export-dest").first().click();
    await page.locator('.export__row [role="radio"]', { hasText: "720p" }).click();
    await page.locator(".segmented button", { hasText: "30 fps" }).click();
    const start = page.locator(".dialog.export .btn--primary");
    await expect.poll(() => start.isDisabled(), { timeout: 10_000 }).toBe(false);
    await start.click();
    await expect.poll(() => page.locator(".dialog.export").count(), { timeout: 60_000 }).toBe(0);

    const finish = await calls(page, "export_finish");
    expect(finish).toHaveLength(1);
    expect((finish[0].args as { meta: unknown }).meta).toMatchObject({ durationMs: 1000, width: 1280, height: 720, fps: 30, gameId: "cs2" });
    const file = await page.evaluate(() => {
      const chunks = (window as unknown as { __EXPORTED__: { chunks: { offset: number; bytes: Uint8Array }[] } }).__EXPORTED__.chunks;
      const size = Math.max(...chunks.map((c) => c.offset + c.bytes.length));
      const out = new Uint8Array(size);
      for (const c of chunks) out.set(c.bytes, c.offset);
      const text = (at: number) => String.fromCharCode(...out.slice(at, at + 4));
      const boxes: string[] = [];
      for (let at = 0; at + 8 <= size; ) {
        const len = new DataView(out.buffer).getUint32(at);
        boxes.push(text(at + 4));
        if (len < 8) break;
        at += len;
      }
      const latin = new TextDecoder("latin1").decode(out);
      return { size, boxes, chunks: chunks.length, sound: latin.includes("soun") && /mp4a|Opus/.test(latin), url: URL.createObjectURL(new Blob([out], { type: "video/mp4" })) };
    });
    const played = await page.evaluate(
      (url) =>
        new Promise<{ duration: number; width: number }>((resolve, reject) => {
          const v = document.createElement("video");
          v.muted = true;
          v.onloadeddata = () => resolve({ duration: v.duration, width: v.videoWidth });
          v.onerror = () => reject(new Error("not playable"));
          v.src = url;
        }),
      file.url,
    );
    expect(played.width).toBe(1280);
    expect(played.duration).toBeGreaterThan(0.9);
    expect(played.duration).toBeLessThan(1.2);
    expect(file.boxes.slice(0, 1)).toEqual(["ftyp"]);
    expect(file.boxes).toContain("moov");
    expect(file.boxes).toContain("mdat");
    expect(file.boxes.indexOf("moov")).toBeLessThan(file.boxes.indexOf("mdat"));
    expect(file.size).toBeGreaterThan(1000);
    expect(file.sound).toBe(true);
    expect((finish[0].args as { meta: { audioTracks: number } }).meta.audioTracks).toBe(1);
    expect(await page.locator(".toast").first().innerText()).toContain("Vídeo exportado");
    expect(errors).toEqual([]);
  }, 90_000);

  it("re-encodes a clip over the limit into a share copy and puts it on the clipboard", async () => {
    const { page, errors } = await openPage(s.browser, s.server.url);
    await page.addInitScript({ content: realMedia });
    await page.goto(`${s.server.url}/`);
    const card = page.locator(".card").first();
    await card.waitFor();
    await card.click({ button: "right" });
    await page.locator(".menu [role=menuitem]", { hasText: "Discord" }).click();
    await expect.poll(() => page.locator(".toast").allInnerTexts(), { timeout: 60_000 }).toEqual(expect.arrayContaining([expect.stringContaining("Listo: pégalo en Discord")]));
    const copied = await calls(page, "share_copy");
    expect(copied.map((c) => (c.args as { path: string }).path)).toEqual(["/share/c1-0-120-10.mp4"]);
    const written = await page.evaluate(() => {
      const chunks = (window as unknown as { __EXPORTED__: { chunks: { offset: number; bytes: Uint8Array }[] } }).__EXPORTED__.chunks;
      const latin = chunks.map((c) => new TextDecoder("latin1").decode(c.bytes)).join("");
      return { chunks: chunks.length, sound: latin.includes("soun") && /mp4a|Opus/.test(latin) };
    });
    expect(written.chunks).toBeGreaterThan(0);
    expect(written.sound).toBe(true);
    expect(errors).toEqual([]);
  }, 90_000);
});
