import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artifact } from "./harness";
import { calls, closeSession, emit, mainPage, openSession, type Session } from "./session";

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

const statusWith = (state: Record<string, unknown> | null, extra: Record<string, unknown> = {}) => ({
  connected: true,
  recorderVersion: "1.4.0",
  state: state && { state: "idle", game: null, encoder: "NVIDIA H.264 Encoder MFT", softwareEncoder: false, message: null, session: null, ...state },
  capabilities: {
    gpus: [{ name: "GPU", luid: 1, encoders: ["NVIDIA H.264 Encoder MFT"] }],
    displays: [],
    audioOutputs: [],
    audioInputs: [{ id: "mic-1", name: "Micrófono del casco", isDefault: true }],
    osBuild: 22631,
  },
  perf: { captureFps: 59.7, encodeFps: 60, encodeLatencyMs: 3.42, droppedFrames: 0, bufferMb: 120, bufferSeconds: 60 },
  lastError: null,
  ...extra,
});

const statusText = (page: Page) => page.locator(".rec-status__text").innerText();

describe("title bar", () => {
  it("tells the recorder's state and drives it from the record popover", async () => {
    const desktop = { id: "desktop", name: "Desktop", exe: "", pid: 0 };
    const { page } = await mainPage(s, { status: statusWith({ state: "recording", game: desktop }), recorder: { audio: { systemEnabled: true, systemDevice: null, systemVolume: 100, micEnabled: true, micDevice: "mic-1", micVolume: 100 } } });
    expect(await statusText(page)).toBe("Grabando\nEscritorio");
    await page.locator(".rec-status").click();
    const pop = page.locator(".rec-popover");
    await pop.waitFor();
    expect(await pop.locator(".rec-target__name").innerText()).toBe("Escritorio");
    expect(await pop.locator(".rec-row__value").allInnerTexts()).toEqual(["1080p 60 fps · 20 Mbps", "Micrófono del casco", "NVIDIA NVENC · H.264"]);
    expect(await pop.locator(".rec-perf").innerText()).toBe("60 fps · 3.4 ms · buffer 60 s");
    await page.waitForTimeout(250);
    await page.screenshot({ path: artifact("record-popover.png") });

    await pop.getByRole("switch").click();
    await expect.poll(async () => (await calls(page, "set_recording"))[0]?.args).toEqual({ enabled: false });
    await pop.locator(".btn--primary").click();
    await expect.poll(async () => (await calls(page, "save_clip_now")).length).toBe(1);
    expect(await page.locator(".rec-popover").count()).toBe(0);

    // A press outside closes it; the button toggles it.
    await page.locator(".rec-status").click();
    await pop.waitFor();
    await page.locator(".rec-status").click();
    expect(await page.locator(".rec-popover").count()).toBe(0);
    await page.locator(".rec-status").click();
    await page.mouse.click(700, 500);
    expect(await page.locator(".rec-popover").count()).toBe(0);
    await page.locator(".rec-status").click();
    await pop.locator(".rec-row", { hasText: "Micrófono" }).click();
    expect(await page.locator(".rail__item[aria-current=page]").getAttribute("aria-label")).toBe("Ajustes");
    expect(await page.locator(".rec-popover").count()).toBe(0);
  });

  it("shows the offline recorder and a running full recording", async () => {
    const { page } = await mainPage(s, { status: statusWith(null, { connected: false }) });
    expect(await statusText(page)).toBe("Grabador desconectado\nTALVO");
    expect(await page.locator(".session-btn").isDisabled()).toBe(true);
    await page.locator(".rec-status").click();
    expect(await page.locator(".rec-session .btn").isDisabled()).toBe(true);
    expect(await page.locator(".rec-popover .btn--primary").isDisabled()).toBe(true);
    await page.keyboard.press("Escape");

    const session = { startedAt: Date.now() - 3_725_000, auto: true, game: null, path: "/v/TALVO Clips/sesion.mp4", bytes: 1536, part: 3 };
    await emit(page, "recorder://status", statusWith({ state: "recording", session }));
    await expect.poll(() => page.locator(".session-btn").getAttribute("data-active")).toBe("true");
    expect(await page.locator(".session-btn__meta").innerText()).toMatch(/^1:02:0\d\s*1,5 KB$/);
    expect(await page.locator(".session-btn").getAttribute("aria-label")).toBe("Detener grabación completa (Ctrl+Alt+F10)");
    await page.locator(".rec-status").click();
    expect(await page.locator(".rec-session__meta").innerText()).toBe("1,5 KB · parte 3 · sesion.mp4");
    expect(await page.locator(".rec-session__badge").innerText()).toBe("Automática");
    await page.keyboard.press("Escape");
    await page.locator(".session-btn").click();
    await expect.poll(async () => (await calls(page, "set_session"))[0]?.args).toEqual({ active: false });
  });

  it("says what a paused recorder really does", async () => {
    const session = { startedAt: Date.now() - 5_000, auto: false, game: null, path: null, bytes: 0, part: 1 };
    const { page } = await mainPage(s, { status: statusWith({ state: "paused" }) });
    expect(await statusText(page)).toBe("Grabar con TALVO\nGrabación en pausa");
    await page.locator(".rec-status").click();
    const paused = "La grabación está en pausa: activa «Grabar con TALVO» para que vuelva a grabar tus partidas.";
    expect(await page.locator(".rec-target__hint").innerText()).toBe(paused);
    await page.keyboard.press("Escape");

    // Paused: a full recording does not start from the title bar or the popover, and both say why.
    const rec = page.locator(".session-btn");
    expect(await rec.isDisabled()).toBe(true);
    expect(await rec.getAttribute("data-tip")).toBe("La grabación está en pausa: reanúdala para empezar una grabación completa.");
    await page.locator(".rec-status").click();
    expect(await page.locator(".rec-session .btn").isDisabled()).toBe(true);
    expect(await page.locator(".rec-popover .btn--primary").isDisabled()).toBe(true);
    await page.keyboard.press("Escape");

    // A full recording that runs on while paused: the status keeps the recorder's own row, REC shows the recording and stops it.
    await emit(page, "recorder://status", statusWith({ state: "paused", session }));
    await expect.poll(() => rec.getAttribute("aria-pressed")).toBe("true");
    expect(await statusText(page)).toBe("Grabar con TALVO\nGrabación en pausa");
    expect(await rec.isDisabled()).toBe(false);

    // Switched off from the popover: the hint follows at once, before the recorder answers.
    await emit(page, "recorder://status", statusWith({ state: "idle" }));
    await page.locator(".rec-status").click();
    const hint = page.locator(".rec-target__hint");
    expect(await hint.innerText()).toBe("Abre un juego y TALVO empezará a grabar solo.");
    await page.locator(".rec-popover").getByRole("switch").click();
    await expect.poll(() => hint.innerText()).toBe(paused);
  });

  it("hides the hotkey hints at 1100 px, shows the update pill and works the window buttons", async () => {
    const { page } = await mainPage(s, { update: { state: "ready", version: "0.2.3", notes: null }, viewport: { width: 1101, height: 700 } });
    expect(await page.locator(".hint-keys").innerText()).toBe("F8\nClip 30 s\nF7\nCaptura");
    await page.setViewportSize({ width: 1100, height: 700 });
    expect(await page.locator(".hint-keys").isVisible()).toBe(false);
    const pill = page.locator(".update-pill");
    expect(await pill.innerText()).toBe("Actualizar");
    expect(await pill.getAttribute("data-tip")).toBe("Versión 0.2.3 lista: reinicia TALVO para instalarla");
    await pill.click();
    await expect.poll(async () => (await calls(page, "update_install")).length).toBe(1);
    await emit(page, "update://state", { state: "installing", version: "0.2.3" });
    await expect.poll(() => pill.innerText()).toBe("Actualizando…");
    expect(await pill.isDisabled()).toBe(true);

    for (const name of ["Minimizar", "Maximizar", "Cerrar"]) await page.getByRole("button", { name, exact: true }).click();
    const log = () => page.evaluate(() => (window as unknown as { __TALVO_MOCK__: { windowCalls: string[] } }).__TALVO_MOCK__.windowCalls);
    await expect.poll(log).toEqual(["minimize", "toggle_maximize", "close"]);
    expect(await page.locator(".titlebar__drag").getAttribute("data-drag-region")).toBe("true");
  });
});

describe("command palette", () => {
  it("opens with Ctrl+K anywhere, searches clips after a pause and filters the go-to entries", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.locator(".lib-search input").click();
    await page.keyboard.press("Control+k");
    await page.locator(".palette").waitFor();
    await expect.poll(() => page.locator(".palette__item").count()).toBe(26);
    expect(await page.locator(".palette__group").allInnerTexts()).toEqual(["CLIPS", "IR A"]);
    await page.keyboard.type("aju");
    await expect.poll(async () => (await calls(page, "list_clips")).filter((c) => (c.args as { query: { search: string } }).query.search === "aju").length).toBe(1);
    await expect.poll(() => page.locator(".palette__group").allInnerTexts()).toEqual(["IR A"]);
    const labels = await page.locator(".palette__item").allInnerTexts();
    expect(labels).toHaveLength(11);
    expect(labels.every((l) => l.endsWith("Ajustes"))).toBe(true);
    await page.screenshot({ path: artifact("palette.png") });
    await page.keyboard.press("Control+k");
    expect(await page.locator(".palette").count()).toBe(0);
  });

  it("opens a clip from the settings view and goes to views by keyboard", async () => {
    const { page } = await mainPage(s);
    await page.getByRole("button", { name: "Ajustes" }).click();
    await page.locator(".titlebar__search").click();
    await page.keyboard.type("Rampage");
    await expect.poll(() => page.locator(".palette__item").first().innerText()).toContain("Rampage en mid");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await page.locator(".viewer").waitFor();
    expect(await page.locator(".viewer").getAttribute("aria-label")).toBe("Rampage en mid");
    expect(await page.locator(".palette").count()).toBe(0);

    await page.keyboard.press("Control+k");
    await page.keyboard.type("papelera");
    await expect.poll(() => page.locator(".palette__item[data-active=true]").innerText()).toContain("Papelera");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".lib-toolbar__title").innerText()).toBe("Papelera");
  });
});
