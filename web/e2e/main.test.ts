import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { artifact, launchBrowser, openPage, startServer, type PageServer } from "./harness";

let server: PageServer;
let browser: Browser;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function mainPage(config = {}): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(browser, `${server.url}/`, config);
  await opened.page.goto(`${server.url}/`);
  return opened;
}

const mock = <T>(page: Page, fn: string): Promise<T> => page.evaluate(fn) as Promise<T>;

describe("main page", () => {
  it("draws the frame once bootstrap answers and fetches no editor, export or share code to start", async () => {
    server.requests.length = 0;
    const { page, errors } = await mainPage();
    await page.locator(".app > .titlebar").waitFor();
    expect(await page.locator(".app > *").evaluateAll((els) => els.map((e) => e.className || e.tagName.toLowerCase()))).toEqual([
      "titlebar",
      "rail",
      "main",
      "toasts",
    ]);
    expect(await page.locator(".rail__item[aria-current=page]").getAttribute("aria-label")).toBe("Biblioteca");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("es");
    // The document's own bare frame, drawn before the script ran, gave way.
    expect(await page.locator("#boot-frame").count()).toBe(0);
    await page.waitForLoadState("networkidle");
    const files = server.requests.filter((r) => r.startsWith("/assets/")).map((r) => r.replace(/-[A-Za-z0-9_-]{8}\.(js|css)$/, "-*.$1"));
    expect(files).toEqual(expect.arrayContaining(["/assets/main-*.css", "/assets/main-*.js", "/assets/tokens-*.css", "/assets/tokens-*.js"]));
    expect(files.filter((f) => /\/(Editor|export|shareEncode)-/.test(f))).toEqual([]);
    expect(await page.locator("script:not([src])").count()).toBe(0);
    const cmds = await mock<{ cmd: string }[]>(page, "window.__TALVO_MOCK__.calls");
    expect(cmds.map((c) => c.cmd).slice(0, 1)).toEqual(["bootstrap"]);
    expect(await mock<number>(page, "window.__TALVO_MOCK__.commandNames().length")).toBe(51);
    await page.screenshot({ path: artifact("main-frame.png"), animations: "disabled" });
    expect(errors).toEqual([]);
  });

  it("stays on its empty frame when bootstrap fails or no shell is present", async () => {
    for (const config of [{ fail: { bootstrap: "database is locked" } }, { noBridge: true }]) {
      const { page } = await mainPage(config);
      await page.locator(".app").waitFor();
      await page.waitForLoadState("networkidle");
      await page.waitForTimeout(100);
      expect(await page.locator(".app").evaluate((el) => el.children.length), JSON.stringify(config)).toBe(0);
    }
  });

  it("stacks toasts newest last, at most four, and expires them on their timers", async () => {
    const { page } = await mainPage();
    await page.clock.install();
    await page.locator(".titlebar").waitFor();
    await page.waitForFunction("window.__TALVO_MOCK__.listenerCount('library://changed') === 1");
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.evaluate(() => {
      const mock = (window as unknown as { __TALVO_MOCK__: { emit: (e: string, p: unknown) => void } }).__TALVO_MOCK__;
      const clip = { id: "n", kind: "clip", durationMs: 65400, gameId: "cs2", gameName: "Counter-Strike 2", trigger: "hotkey", markers: [], thumbnailPath: null };
      for (let i = 0; i < 5; i++) mock.emit("library://changed", { reason: i === 4 ? "screenshotSaved" : "clipSaved", clip: { ...clip, id: `n${i}`, trigger: i === 0 ? "auto" : "hotkey" } });
      mock.emit("recorder://clip-failed", { reason: "No queda espacio en el disco" });
    });
    const titles = () => page.locator(".toast .toast__title").allInnerTexts();
    expect(await titles()).toEqual(["Clip guardado", "Clip guardado", "Captura guardada", "No se pudo guardar el clip"]);
    expect(await page.locator(".toast").first().locator(".toast__body").innerText()).toBe("Counter-Strike 2 · 1:05");
    expect(await page.locator(".toast .saved-glyph")).toHaveProperty("count");
    await page.screenshot({ path: artifact("main-toasts.png"), animations: "disabled" });
    await page.clock.runFor(3500);
    expect(await titles()).toEqual(["Clip guardado", "Clip guardado", "No se pudo guardar el clip"]);
    await page.clock.runFor(1500);
    expect(await titles()).toEqual(["No se pudo guardar el clip"]);
    await page.clock.runFor(1000);
    expect(await titles()).toEqual([]);
  });

  it("shows the document's own bare frame, with the mark, until a first state arrives", async () => {
    const { page } = await mainPage({ fail: { bootstrap: "no state" } });
    await page.locator("#boot-frame svg").waitFor();
    expect(await page.locator("#boot-frame svg").isVisible()).toBe(true);
    await page.waitForTimeout(300);
    expect(await page.locator(".titlebar").count()).toBe(0);
  });

  it("drops the source of a picture that leaves the page, and keeps a moved one's", async () => {
    const { page } = await mainPage();
    await page.locator(".titlebar").waitFor();
    const got = await page.evaluate(async () => {
      const tick = () => new Promise((r) => setTimeout(r, 0));
      const make = (name: string) => {
        const holder = document.createElement("div");
        const img = document.createElement("img");
        img.src = `/${name}.png`;
        holder.append(img);
        document.body.append(holder);
        return { holder, img };
      };
      const removed = make("removed");
      const nested = make("nested");
      const moved = make("moved");
      await tick();
      removed.img.remove();
      nested.holder.remove();
      document.querySelector(".main")!.append(moved.holder);
      await tick();
      return [removed.img.hasAttribute("src"), nested.img.hasAttribute("src"), moved.img.getAttribute("src")];
    });
    expect(got).toEqual([false, false, "/moved.png"]);
  });

  it("goes back and forward by rail, keys and mouse buttons", async () => {
    const { page } = await mainPage();
    await page.locator(".rail").waitFor();
    await page.getByRole("button", { name: "Juegos" }).click();
    await page.getByRole("button", { name: "Ajustes" }).click();
    const current = () => page.locator(".rail__item[aria-current=page]").getAttribute("aria-label");
    expect(await current()).toBe("Ajustes");
    await page.mouse.move(600, 400);
    await page.evaluate(() => window.dispatchEvent(new MouseEvent("mouseup", { button: 3 })));
    expect(await current()).toBe("Juegos");
    await page.keyboard.press("Alt+ArrowLeft");
    expect(await current()).toBe("Biblioteca");
    await page.keyboard.press("Alt+ArrowRight");
    expect(await current()).toBe("Juegos");
    await page.evaluate(() => window.dispatchEvent(new MouseEvent("mouseup", { button: 4 })));
    expect(await current()).toBe("Ajustes");
  });

  it("keeps history keys and buttons from leaving a dialog, the palette or a text field", async () => {
    const { page } = await mainPage();
    await page.locator(".card").first().waitFor();
    await page.getByRole("button", { name: "Juegos" }).click();
    await page.getByRole("button", { name: "Biblioteca" }).click();
    const current = () => page.locator(".rail__item[aria-current=page]").getAttribute("aria-label");
    // Both ways back, each of which must leave the library untouched here.
    const tryToLeave = async () => {
      await page.keyboard.press("Alt+ArrowLeft");
      await page.evaluate(() => window.dispatchEvent(new MouseEvent("mouseup", { button: 3 })));
      expect(await current()).toBe("Biblioteca");
    };

    // The rename dialog, its title half typed.
    await page.locator(".card").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Renombrar" }).click();
    await page.locator(".dialog.rename input").fill("Mi jugada");
    await tryToLeave();
    expect(await page.locator(".dialog.rename input").inputValue()).toBe("Mi jugada");
    await page.keyboard.press("Escape");

    // The palette.
    await page.keyboard.press("Control+k");
    await page.locator(".palette input").fill("ace");
    await tryToLeave();
    expect(await page.locator(".palette input").inputValue()).toBe("ace");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".palette").count()).toBe(0);

    // A text field of the page itself.
    await page.locator(".lib-search input").fill("ramp");
    await tryToLeave();
    expect(await page.locator(".lib-search input").inputValue()).toBe("ramp");

    // With nothing of the sort in the way, they go back.
    await page.locator(".lib-search input").blur();
    await page.keyboard.press("Alt+ArrowLeft");
    expect(await current()).toBe("Juegos");
  });

  it("suppresses the platform menu except on text fields", async () => {
    const { page } = await mainPage();
    await page.locator(".rail").waitFor();
    const prevented = await page.evaluate(() => {
      const input = document.createElement("input");
      document.body.append(input);
      const fire = (target: Element) => {
        const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      };
      return [fire(document.querySelector(".main")!), fire(input)];
    });
    expect(prevented).toEqual([true, false]);
  });

  it("loads the editor chunk on first visit, preloading its export chunk", async () => {
    const { page } = await mainPage();
    await page.locator(".rail").waitFor();
    await page.waitForLoadState("networkidle");
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    await page.route("**/assets/Editor-*.js", async (route) => {
      await held;
      await route.continue();
    });
    await page.getByRole("button", { name: "Editor" }).click();
    await page.locator(".ed.ed--loading").waitFor();
    const preloads = await page.locator("link[rel=modulepreload]").evaluateAll((links) => links.map((l) => (l as HTMLLinkElement).href.replace(/.*\/assets\//, "").replace(/-[A-Za-z0-9_-]{8}\.(js|css)$/, "-*.$1")));
    expect(preloads).toEqual(expect.arrayContaining(["Editor-*.js", "export-*.js"]));
    release();
    await page.locator(".projects").waitFor();
    expect(await page.locator(".ed--loading").count()).toBe(0);
  });

  it("follows language and accent changes from the native side", async () => {
    const { page } = await mainPage();
    await page.locator(".rail").waitFor();
    await page.waitForFunction("window.__TALVO_MOCK__.listenerCount('settings://changed') === 1");
    await page.evaluate(() => {
      const w = window as unknown as { __TALVO_FIXTURES__: { settings: Record<string, unknown> }; __TALVO_MOCK__: { emit: (e: string, p: unknown) => void } };
      w.__TALVO_MOCK__.emit("settings://changed", { ...w.__TALVO_FIXTURES__.settings, language: "en", accent: "violet" });
    });
    await page.waitForFunction("document.documentElement.lang === 'en'");
    expect(await page.locator(".rail__item[aria-current=page]").getAttribute("aria-label")).toBe("Library");
    const accent = await page.evaluate(() => [
      getComputedStyle(document.documentElement).getPropertyValue("--amber").trim(),
      getComputedStyle(document.documentElement).getPropertyValue("--amber-strong").trim(),
      getComputedStyle(document.documentElement).getPropertyValue("--trigger-hotkey").trim(),
    ]);
    expect(accent).toEqual(["#b49cff", "#9f82ff", "#ffb86b"]);
  });
});
