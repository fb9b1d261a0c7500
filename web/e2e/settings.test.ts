// The settings view and the first-run dialog in Chromium, against the test
// bridge. update_settings answers with a normalised record as the native side
// does (the language copied into the recorder part, ranges clamped), so the
// page is seen taking the stored record back.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { AppSettings } from "../src/api/types";
import { artifact, openPage, type MockConfig } from "./harness";
import { calls, closeSession, emit, openSession, type Session } from "./session";

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

const normaliser = `(() => {
  const bridge = window.__TALVO__;
  if (!bridge) return;
  const invoke = bridge.invoke.bind(bridge);
  window.__TALVO_SENT__ = [];
  bridge.invoke = (cmd, args, options) => {
    if (cmd !== "update_settings" || !args || !args.settings) return invoke(cmd, args, options);
    window.__TALVO_SENT__.push(JSON.parse(JSON.stringify(args.settings)));
    const s = JSON.parse(JSON.stringify(args.settings));
    s.language = s.language === "en" ? "en" : "es";
    s.recorder.language = s.language;
    s.recorder.bitrateMbps = Math.min(100, Math.max(2, s.recorder.bitrateMbps));
    s.recorder.bufferSeconds = Math.min(600, Math.max(s.recorder.clipSeconds, s.recorder.bufferSeconds));
    return invoke(cmd, { settings: s }, options);
  };
})();`;

async function open(config: MockConfig = {}, waitFor = ".titlebar"): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(s.browser, s.server.url, config);
  await opened.page.addInitScript({ content: normaliser });
  await opened.page.goto(`${s.server.url}/`);
  await opened.page.locator(waitFor).waitFor();
  return opened;
}

const sent = (page: Page) => page.evaluate(() => (window as unknown as { __TALVO_SENT__: AppSettings[] }).__TALVO_SENT__);
const stored = (page: Page) => page.evaluate(() => (window as unknown as { __TALVO_MOCK__: { fixtures: { settings: AppSettings } } }).__TALVO_MOCK__.fixtures.settings);
const initialSettings = (page: Page) =>
  page.evaluate(() => JSON.parse(JSON.stringify((window as unknown as { __TALVO_FIXTURES__: { settings: AppSettings } }).__TALVO_FIXTURES__.settings)) as AppSettings);

async function openSection(page: Page, label: string): Promise<void> {
  if ((await page.locator(".settings").count()) === 0) await page.locator(".rail__item[aria-label=Ajustes], .rail__item[aria-label=Settings]").click();
  await page.locator(".settings-nav").getByRole("button", { name: label, exact: true }).click();
  await page.locator(".settings-page__head h1", { hasText: label }).waitFor();
}

const row = (page: Page, label: string) => page.locator(".set-row", { has: page.locator(".set-row__label", { hasText: label }) });

async function choose(page: Page, selectLabel: string, option: string): Promise<void> {
  await page.locator(`.select__trigger[aria-label="${selectLabel}"]`).click();
  await page.getByRole("menuitemradio", { name: option, exact: true }).click();
}

describe("settings view", () => {
  it("opens on the hotkeys page from the rail, lists the sections and filters them by search", async () => {
    const { page, errors } = await open();
    await page.locator(".rail__item[aria-label=Ajustes]").click();
    await page.locator(".settings").waitFor();
    expect(await page.locator(".settings-page__head h1").innerText()).toBe("Teclas rápidas");
    expect(await page.locator(".settings-nav__label").allInnerTexts()).toEqual(["GRABACIÓN", "ALMACENAMIENTO", "APLICACIÓN"]);
    expect(await page.locator(".settings-nav .side-item").count()).toBe(11);
    expect(await page.locator(".side-item[aria-current=true]").innerText()).toBe("Teclas rápidas");
    expect(await page.locator(".settings-nav__foot").innerText()).toBe("TALVO DEDOR 0.2.2");
    await page.screenshot({ path: artifact("settings-hotkeys.png"), animations: "disabled" });

    const search = page.locator(".settings-nav__search input");
    await search.fill("MEDAL");
    expect(await page.locator(".settings-nav .side-item").allInnerTexts()).toEqual(["Importar clips"]);
    await search.fill("nada de esto");
    expect(await page.locator(".settings-nav__group").count()).toBe(0);
    expect(await page.locator(".settings-page__head h1").innerText()).toBe("Teclas rápidas");
    await search.fill("   ");
    expect(await page.locator(".settings-nav .side-item").count()).toBe(11);

    // The page is made anew per section and starts at the top; the search text stays.
    await search.fill("a");
    await openSection(page, "Calidad");
    await page.locator(".settings-page").evaluate((el) => el.scrollTo(0, 400));
    await openSection(page, "Audio");
    expect(await page.locator(".settings-page").evaluate((el) => el.scrollTop)).toBe(0);
    expect(await search.inputValue()).toBe("a");
    expect(errors).toEqual([]);
  });

  it("saves each change at once as the whole record and takes the normalised record back", async () => {
    const { page, errors } = await open();
    const before = await initialSettings(page);
    await openSection(page, "General");
    await row(page, "Abrir minimizado").getByRole("switch").click();
    await expect.poll(async () => (await sent(page)).length).toBe(1);
    expect((await sent(page))[0]).toEqual({ ...before, startMinimized: true });

    await choose(page, "Idioma", "English");
    await expect.poll(async () => (await sent(page)).length).toBe(2);
    const second = (await sent(page))[1];
    expect(second).toEqual({ ...before, startMinimized: true, language: "en" });
    expect(second.recorder.language).toBe("es");
    // The whole window is re-labelled at once, and the stored record (with its
    // recorder language) replaces the one sent.
    await page.locator(".settings-page__head h1", { hasText: "General" }).waitFor();
    expect(await page.locator(".rail__item").last().getAttribute("aria-label")).toBe("Settings");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
    await expect.poll(async () => (await stored(page)).recorder.language).toBe("en");
    await openSection(page, "Hotkeys");
    await page.locator(".segmented[aria-label='Clip length'] [role=radio]", { hasText: "1 min" }).click();
    await expect.poll(async () => (await sent(page)).length).toBe(3);
    expect((await sent(page))[2].recorder.language).toBe("en");

    await openSection(page, "General");
    await page.locator(".accent-swatch[aria-label=Blue]").click();
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue("--amber"))).toBe("#6cb8ff");
    expect(await page.locator(".accent-swatch[aria-checked=true]").getAttribute("aria-label")).toBe("Blue");
    await choose(page, "Discord limit", "50 MB · Nitro Basic");
    await expect.poll(async () => (await stored(page)).discordLimitMb).toBe(50);
    expect((await stored(page)).accent).toBe("blue");
    expect(errors).toEqual([]);
  });

  it("refuses a hotkey that another action holds and saves a free one while the recorder's hotkeys are paused", async () => {
    const { page } = await open();
    await openSection(page, "Teclas rápidas");
    const field = row(page, "Captura").locator(".hotkey-input");
    await field.click();
    expect(await field.getAttribute("data-listening")).toBe("true");
    expect(await field.innerText()).toBe("Pulsa una combinación…");
    await page.keyboard.press("Control+Alt+F9");
    await page.locator(".toast", { hasText: "Esa tecla ya está asignada a otra acción" }).waitFor();
    expect(await field.innerText()).toBe("F7");
    expect(await sent(page)).toEqual([]);

    await field.click();
    await page.keyboard.press("Shift+F2");
    await expect.poll(async () => (await sent(page)).at(-1)?.recorder.hotkeys.screenshot).toBe("Shift+F2");
    expect(await field.locator(".kbd").allInnerTexts()).toEqual(["Shift", "F2"]);
    const suspends = (await calls(page, "suspend_hotkeys")).map((c) => c.args);
    expect(suspends).toEqual([{ suspended: true }, { suspended: false }, { suspended: true }, { suspended: false }]);

    // Cleared: the full-recording page says so.
    await row(page, "Grabación completa").getByRole("button", { name: "Quitar" }).click();
    await openSection(page, "Grabación completa");
    expect(await row(page, "Tecla rápida").locator(".btn").innerText()).toBe("Sin asignar");
    await row(page, "Tecla rápida").locator(".btn").click();
    await page.locator(".settings-page__head h1", { hasText: "Teclas rápidas" }).waitFor();
  });

  it("keeps the buffer no shorter than the clip and shows the quality presets", async () => {
    const { page } = await open({ recorder: { bitrateMbps: 25 } });
    await openSection(page, "Calidad");
    const presets = page.locator(".segmented[aria-label=Ajuste] [role=radio]");
    expect(await presets.allInnerTexts()).toEqual(["Ligera", "Equilibrada", "Alta", "Personalizado"]);
    expect(await page.locator(".segmented[aria-label=Ajuste] [aria-checked=true]").innerText()).toBe("Personalizado");
    await presets.filter({ hasText: "Equilibrada" }).click();
    await expect.poll(async () => (await sent(page)).at(-1)?.recorder.bitrateMbps).toBe(20);
    expect(await presets.count()).toBe(3);
    expect(await row(page, "Codificador").locator(".set-value").innerText()).toBe("NVIDIA NVENC · H.264");

    await openSection(page, "Teclas rápidas");
    await page.locator(".segmented [role=radio]", { hasText: "5 min" }).click();
    await expect.poll(async () => (await sent(page)).length).toBe(2);
    const rec = (await sent(page))[1].recorder;
    expect([rec.clipSeconds, rec.bufferSeconds]).toEqual([300, 300]);
    await openSection(page, "Grabación");
    await page.locator(".select__trigger[aria-label='Búfer en memoria']").click();
    expect(await page.getByRole("menuitemradio").allInnerTexts()).toEqual(["5 min", "10 min"]);
    await page.keyboard.press("Escape");

    // Background recording goes through set_recording, never through update_settings.
    const saves = (await sent(page)).length;
    await row(page, "Grabar en segundo plano").getByRole("switch").click();
    await expect.poll(async () => (await calls(page, "set_recording")).map((c) => c.args)).toEqual([{ enabled: false }]);
    expect(await row(page, "Grabar en segundo plano").getByRole("switch").getAttribute("aria-checked")).toBe("false");
    expect((await sent(page)).length).toBe(saves);

    // The notice position only while the notice is on.
    expect(await row(page, "Posición del aviso").count()).toBe(1);
    await row(page, "Aviso en el juego").getByRole("switch").click();
    expect(await row(page, "Posición del aviso").count()).toBe(0);
  });

  it("saves audio devices by id or as the system default, and one slider value per gesture", async () => {
    const status = {
      connected: true,
      recorderVersion: "1.4.0",
      state: null,
      capabilities: { gpus: [], displays: [], audioOutputs: [], audioInputs: [{ id: "i1", name: "Micro USB", isDefault: true }], osBuild: 22631 },
      perf: null,
      lastError: null,
    };
    const audio = { systemEnabled: false, systemDevice: null, systemVolume: 100, micEnabled: true, micDevice: "gone", micVolume: 100 };
    const { page } = await open({ status, recorder: { audio } });
    await openSection(page, "Audio");
    // PC audio is off: no device or volume rows in its card.
    expect(await page.locator(".set-card").first().locator(".set-row").count()).toBe(1);
    const mic = page.locator(".set-card").nth(1);
    expect(await mic.locator(".select__trigger").innerText()).toBe("—");
    await mic.locator(".select__trigger").click();
    await page.getByRole("menuitemradio", { name: "Micro USB" }).click();
    await expect.poll(async () => (await stored(page)).recorder.audio.micDevice).toBe("i1");
    await mic.locator(".select__trigger").click();
    await page.getByRole("menuitemradio", { name: "Predeterminado del sistema" }).click();
    await expect.poll(async () => (await stored(page)).recorder.audio.micDevice).toBe(null);
    const saves = (await sent(page)).length;

    const volume = mic.getByRole("slider", { name: "Volumen" });
    await volume.focus();
    await page.keyboard.down("ArrowRight");
    await page.keyboard.down("ArrowRight");
    expect(await mic.locator(".slider-row .num").innerText()).toBe("110%");
    await page.keyboard.up("ArrowRight");
    await expect.poll(async () => (await stored(page)).recorder.audio.micVolume).toBe(110);
    expect((await sent(page)).length).toBe(saves + 1);
    expect((await stored(page)).recorder.audio).toEqual({ ...audio, micDevice: null, micVolume: 110 });

    // Disk space per hour in the Spanish locale's decimal comma.
    await openSection(page, "Grabación completa");
    expect(await row(page, "Espacio en disco").locator(".set-row__desc").innerText()).toContain("8,6 GB");
  });

  it("puts a clip folder the native side refuses back and shows why", async () => {
    const { page } = await open({ pickedFolder: "/root/no", fail: { update_settings: "No se puede usar esa carpeta: Permiso denegado" } });
    await openSection(page, "Almacenamiento en el PC");
    const path = page.locator(".folder-field__path");
    expect(await path.innerText()).toBe("/home/player/Videos/TALVO Clips");
    await page.locator(".folder-field").getByRole("button", { name: "Cambiar" }).click();
    await page.locator(".toast", { hasText: "No se puede usar esa carpeta: Permiso denegado" }).waitFor();
    expect(await path.innerText()).toBe("/home/player/Videos/TALVO Clips");
    const picker = (await calls(page, "plugin:dialog|open")).map((c) => c.args);
    expect(picker).toEqual([{ options: { directory: true, multiple: false, title: "Carpeta de clips", defaultPath: "/home/player/Videos/TALVO Clips" } }]);
    // The disk bar: clips then everything else used on the disk.
    const widths = await page.locator(".disk-bar > span").evaluateAll((els) => els.map((e) => (e as HTMLElement).style.width));
    expect(widths.map((w) => Number.parseFloat(w).toFixed(2))).toEqual(["0.03", "58.03"]);
    await page.screenshot({ path: artifact("settings-storage.png"), animations: "disabled" });
  });

  it("tells why the clip folder cannot be opened", async () => {
    const why = "No se pudo abrir: /home/player/Videos/TALVO Clips: No such file or directory";
    const { page } = await open({ fail: { open_folder: why } });
    await openSection(page, "Almacenamiento en el PC");
    await page.locator(".folder-field").getByRole("button", { name: "Abrir" }).click();
    await page.locator(".toast", { hasText: why }).waitFor();
    expect((await calls(page, "open_folder")).map((c) => c.args)).toEqual([{ path: "/home/player/Videos/TALVO Clips" }]);
  });

  it("words what names Windows the way this desktop does, in both languages", async () => {
    const { page } = await open();
    await openSection(page, "General");
    const labels = () => page.locator(".settings-page .set-row__label").allInnerTexts();
    expect(await labels()).toEqual(expect.arrayContaining(["Arrancar al iniciar sesión", "Notificaciones del escritorio"]));
    expect(await page.locator(".settings-page").innerText()).not.toMatch(/Windows/);
    await choose(page, "Idioma", "English");
    await page.locator(".settings-page__head h1", { hasText: "General" }).waitFor();
    await expect.poll(labels).toEqual(expect.arrayContaining(["Start at login", "Desktop notifications"]));
    expect(await page.locator(".settings-page").innerText()).not.toMatch(/Windows/);
  });

  it("stores a 1 TB limit as 1000 and lists the found folders to import", async () => {
    const { page } = await open({ importSources: [{ kind: "medal", path: "/home/player/Videos/Medal", videos: 12 }, { kind: "shadowplay", path: "/home/player/Videos/Game", videos: 1 }] });
    await openSection(page, "Almacenamiento en el PC");
    expect(await page.locator(".select__trigger[aria-label='Límite de espacio']").innerText()).toBe("Sin límite");
    await choose(page, "Límite de espacio", "1 TB");
    await expect.poll(async () => (await stored(page)).storageLimitGb).toBe(1000);

    await openSection(page, "Importar clips");
    expect(await page.locator(".import-source__label").allInnerTexts()).toEqual(["Medal · 12 vídeos", "NVIDIA ShadowPlay · 1 vídeo"]);
    await page.locator(".import-source").first().getByRole("button", { name: "Importar" }).click();
    await expect.poll(async () => (await calls(page, "import_folder")).map((c) => c.args)).toEqual([{ path: "/home/player/Videos/Medal" }]);
    await emit(page, "library://import-progress", { done: 1, total: 12, imported: 1, finished: false });
    await page.locator(".import-sources", { hasText: "Importando 1 de 12…" }).waitFor();
    expect(await page.locator(".import-sources button:disabled").count()).toBe(3);
  });

  it("imports another folder from the picker and tells when the import is refused", async () => {
    const { page } = await open({ pickedFolder: "relative/folder", importSources: [] });
    await openSection(page, "Importar clips");
    await page.locator(".import-sources .set-row__desc", { hasText: "No se encontraron clips de otras apps en este PC." }).waitFor();
    await page.getByRole("button", { name: "Otra carpeta…" }).click();
    await page.locator(".toast", { hasText: "Esa carpeta no sirve" }).waitFor();
    expect((await calls(page, "import_folder")).map((c) => c.args)).toEqual([{ path: "relative/folder" }]);
    expect((await calls(page, "plugin:dialog|open")).map((c) => c.args)).toEqual([{ options: { directory: true, multiple: false, title: "Otra carpeta…" } }]);
  });

  it("adds and removes own games and switches games on and off", async () => {
    const { page } = await open();
    await openSection(page, "Juegos");
    const add = page.locator(".add-game button[type=submit]");
    expect(await add.isDisabled()).toBe(true);
    await page.getByLabel("Nombre", { exact: true }).fill("Mi Juego");
    await page.getByLabel("Ejecutable").fill('"C:\\Games\\MYGAME.EXE"');
    await page.getByLabel("Ejecutable").press("Enter");
    await expect.poll(async () => (await stored(page)).recorder.customGames).toEqual([{ id: "mygame", name: "Mi Juego", exe: "mygame.exe" }]);
    expect(await page.getByLabel("Nombre", { exact: true }).inputValue()).toBe("");
    expect(await page.locator(".game-row__exe").allInnerTexts()).toEqual(["mygame.exe"]);
    await page.locator(".game-row").getByRole("button", { name: "Quitar" }).click();
    await expect.poll(async () => (await stored(page)).recorder.customGames).toEqual([]);

    const recorded = page.locator(".set-card", { hasText: "Juegos que se graban" });
    const names = await recorded.locator(".set-row__label").allInnerTexts();
    expect(names.length).toBeGreaterThan(0);
    await recorded.locator(".set-row").first().getByRole("switch").click();
    await expect.poll(async () => (await stored(page)).recorder.disabledGames.length).toBe(1);

    await openSection(page, "Auto-clip");
    await row(page, "Auto-clip activado").getByRole("switch").click();
    const supported = page.locator(".set-card", { hasText: "Juegos compatibles" }).getByRole("switch");
    expect(await supported.evaluateAll((els) => els.map((e) => [e.getAttribute("aria-checked"), (e as HTMLButtonElement).disabled]))).toEqual([
      ["false", true],
      ["false", true],
      ["false", true],
    ]);
    await expect.poll(async () => (await stored(page)).recorder.autoClip.enabled).toBe(false);
  });

  it("shows the update state, the recorder and the hardware on the about page", async () => {
    const status = {
      connected: true,
      recorderVersion: "1.4.0",
      state: { state: "recording", game: null, encoder: null, softwareEncoder: false, message: null, session: null },
      capabilities: {
        gpus: [
          { name: "RTX 4070", luid: 1, encoders: ["NVIDIA HEVC Encoder MFT", "NVIDIA H.264 Encoder MFT"] },
          { name: "RTX 4070", luid: 2, encoders: [] },
        ],
        displays: [],
        audioOutputs: [],
        audioInputs: [],
        osBuild: 22631,
      },
      perf: null,
      lastError: null,
    };
    const { page } = await open({ status, update: { state: "downloading", version: "1.3.0", progress: 0.456 } });
    await openSection(page, "Acerca de");
    const updates = row(page, "Actualizaciones");
    expect(await updates.locator(".set-row__desc").innerText()).toContain("46");
    expect(await updates.getByRole("button").isDisabled()).toBe(true);
    expect(await row(page, "Grabador").locator(".set-value").innerText()).toBe("1.4.0 · Grabando");
    expect(await row(page, "Tarjeta gráfica").locator(".set-value").innerText()).toBe("RTX 4070");
    expect(await row(page, "Sistema").locator(".set-value").innerText()).toBe("build 22631");

    await emit(page, "update://state", { state: "ready", version: "1.3.0", notes: null });
    await updates.getByRole("button", { name: "Reiniciar y actualizar" }).click();
    await expect.poll(async () => (await calls(page, "update_install")).length).toBe(1);
    // The failure in the user's language; the transport's own text on hover.
    const failure = "error sending request for url (https://updates.talvo.es/updates/latest.json): Could not resolve host";
    await emit(page, "update://state", { state: "error", message: failure });
    const desc = updates.locator(".set-row__desc span").first();
    expect(await desc.innerText()).toBe("No se pudo comprobar. Se volverá a intentar más tarde.");
    expect(await desc.getAttribute("title")).toBe(failure);
    await updates.getByRole("button", { name: "Buscar ahora" }).click();
    await expect.poll(async () => (await calls(page, "update_check")).length).toBe(1);
    await page.screenshot({ path: artifact("settings-about.png"), animations: "disabled" });
  });
});

describe("first-run dialog", () => {
  const sources = [
    { kind: "medal", path: "/home/player/Videos/Medal", videos: 12 },
    { kind: "medal", path: "/mnt/d/Medal", videos: 3 },
    { kind: "shadowplay", path: "/home/player/Videos/ShadowPlay", videos: 1 },
  ];

  it("walks the four steps, saving each choice, and imports the chosen folders in order", async () => {
    const { page, errors } = await open({ settings: { onboardingDone: false }, importSources: sources }, ".onboarding");
    const dialog = page.locator(".dialog.onboarding");
    const next = () => dialog.getByRole("button", { name: /^(Siguiente|Next)$/ }).click();
    expect(await dialog.getAttribute("aria-label")).toBe("Bienvenido a TALVO");
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    expect(await dialog.count()).toBe(1);
    await page.screenshot({ path: artifact("onboarding-welcome.png"), animations: "disabled" });

    await choose(page, "Idioma", "English");
    await dialog.locator("h1", { hasText: "Welcome to TALVO" }).waitFor();
    await next();
    await dialog.locator("h1", { hasText: "The basics" }).waitFor();
    expect(await dialog.locator(".onboarding__steps span[data-on=true]").count()).toBe(1);
    expect(await dialog.locator(".onboarding__steps span").evaluateAll((els) => els.map((e) => e.getAttribute("data-on")))).toEqual(["false", "true", "false", "false"]);
    await dialog.locator(".segmented[aria-label='Clip length'] [role=radio]", { hasText: "5 min" }).click();
    await dialog.locator(".segmented[aria-label=Quality] [role=radio]", { hasText: "High" }).click();
    await dialog.getByRole("button", { name: "Clear" }).click();
    await expect.poll(async () => (await sent(page)).length).toBe(4);
    const rec = (await stored(page)).recorder;
    expect([rec.clipSeconds, rec.bufferSeconds, rec.maxHeight, rec.fps, rec.bitrateMbps, rec.hotkeys.saveClip]).toEqual([300, 300, 1440, 60, 30, ""]);

    await next();
    expect(await dialog.locator(".import-source").count()).toBe(3);
    const boxes = dialog.locator(".import-source input[type=checkbox]");
    expect(await boxes.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).checked))).toEqual([true, true, false]);
    await dialog.locator(".import-source").nth(1).click();
    await dialog.locator(".import-source").nth(2).click();
    await boxes.nth(1).check();
    await page.screenshot({ path: artifact("onboarding-import.png"), animations: "disabled" });

    await next();
    expect(await dialog.locator("p").first().innerText()).toContain("press F8");
    expect(await dialog.locator(".kbd").allInnerTexts()).toEqual(["F8"]);
    // Back and forth freely; the language stays chosen.
    await dialog.getByRole("button", { name: "Back" }).click();
    await dialog.getByRole("button", { name: "Back" }).click();
    await dialog.getByRole("button", { name: "Back" }).click();
    expect(await dialog.locator(".select__trigger").innerText()).toBe("English");
    for (let i = 0; i < 3; i++) await next();

    const before = (await sent(page)).length;
    await dialog.getByRole("button", { name: "Get started" }).click();
    expect(await page.locator(".onboarding").count()).toBe(0);
    await expect.poll(async () => (await calls(page, "import_folder")).map((c) => (c.args as { path: string }).path)).toEqual([
      "/home/player/Videos/Medal",
      "/home/player/Videos/ShadowPlay",
      "/mnt/d/Medal",
    ]);
    const last = (await sent(page)).slice(before);
    expect(last.map((x) => x.onboardingDone)).toEqual([true]);
    expect(last[0].recorder.hotkeys.saveClip).toBe("");
    expect(errors).toEqual([]);
  });

  it("says when nothing was found, starts no import, and comes back when the final save fails", async () => {
    const { page } = await open({ settings: { onboardingDone: false }, importSources: [], fail: { update_settings: "database is locked" } }, ".onboarding");
    const dialog = page.locator(".dialog.onboarding");
    await dialog.getByRole("button", { name: "Siguiente" }).click();
    await dialog.getByRole("button", { name: "Siguiente" }).click();
    expect(await dialog.locator("p").innerText()).toBe("No encontramos clips de otras apps. Puedes importar una carpeta cuando quieras.");
    await dialog.getByRole("button", { name: "Siguiente" }).click();
    await dialog.getByRole("button", { name: "Empezar" }).click();
    await page.locator(".toast", { hasText: "database is locked" }).waitFor();
    await dialog.locator("h1", { hasText: "Bienvenido a TALVO" }).waitFor();
    expect(await calls(page, "import_folder")).toEqual([]);
  });
});
