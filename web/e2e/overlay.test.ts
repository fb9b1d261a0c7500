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

interface Notice {
  kind: string;
  title: string;
  detail: string;
  corner: string;
  accent: string;
}

const notice = (patch: Partial<Notice> = {}): Notice => ({
  kind: "clip",
  title: "Clip guardado",
  detail: "0:30 · Counter-Strike 2",
  corner: "topRight",
  accent: "#6cb8ff",
  ...patch,
});

async function overlayPage(): Promise<Page> {
  const { page } = await openPage(browser, `${server.url}/overlay`);
  await page.clock.install();
  await page.goto(`${server.url}/overlay`);
  await page.waitForFunction("window.__TALVO_MOCK__.emitted.length === 1");
  await page.clock.pauseAt(Date.now() + 60_000);
  return page;
}

function show(page: Page, payload: Notice): Promise<void> {
  return page.evaluate((p) => {
    (window as unknown as { __TALVO_MOCK__: { emit: (e: string, p: unknown) => void } }).__TALVO_MOCK__.emit("overlay://show", p);
  }, payload);
}

const card = (page: Page) =>
  page.evaluate(() => {
    const el = document.getElementById("card")!;
    const style = (sel: string) => getComputedStyle(document.querySelector(sel)!);
    return {
      hidden: el.hidden,
      classes: [...el.classList].sort(),
      kind: el.dataset.kind,
      corner: document.body.dataset.corner,
      title: document.getElementById("title")!.textContent,
      titleHtml: document.getElementById("title")!.innerHTML,
      detailHidden: document.getElementById("detail")!.hidden,
      mark: style(".ov__mark").display,
      alert: style(".ov__alert").display,
      markColor: style(".ov__mark").color,
      justify: getComputedStyle(document.body).justifyContent,
    };
  });

describe("overlay page", () => {
  it("announces ready only after its listener is registered, with the card hidden", async () => {
    const page = await overlayPage();
    const emitted = await page.evaluate("window.__TALVO_MOCK__.emitted");
    expect(emitted).toEqual([{ event: "overlay://ready", payload: null, listening: 1 }]);
    expect((await card(page)).hidden).toBe(true);
    expect(await page.locator("script:not([src])").count()).toBe(0);
  });

  it("shows a notice in the accent, then slides it out after 2300 ms", async () => {
    const page = await overlayPage();
    await show(page, notice());
    let state = await card(page);
    expect(state).toMatchObject({ hidden: false, classes: ["is-in", "ov"], kind: "clip", corner: "topRight", title: "Clip guardado", detailHidden: false, mark: "block", alert: "none", markColor: "rgb(108, 184, 255)", justify: "flex-end" });
    await page.screenshot({ path: artifact("overlay-card.png"), animations: "disabled" });
    await page.clock.runFor(2299);
    expect((await card(page)).classes).toEqual(["is-in", "ov"]);
    await page.clock.runFor(1);
    state = await card(page);
    expect(state.classes).toEqual(["is-out", "ov"]);
    expect(state.hidden).toBe(false);
  });

  it("shows failures with the alert, left corners on the left and texts as typed", async () => {
    const page = await overlayPage();
    await show(page, notice({ kind: "failed", title: "<b>No se pudo</b> guardar", detail: "", corner: "bottomLeft" }));
    const state = await card(page);
    expect(state).toMatchObject({ mark: "none", alert: "block", detailHidden: true, justify: "flex-start", title: "<b>No se pudo</b> guardar" });
    expect(state.titleHtml).toBe("&lt;b&gt;No se pudo&lt;/b&gt; guardar");
    await page.screenshot({ path: artifact("overlay-failed.png"), animations: "disabled" });
  });

  it("lets a newer notice replace the texts and restart the exit timer", async () => {
    const page = await overlayPage();
    await show(page, notice({ title: "Primero" }));
    await page.clock.runFor(1000);
    await show(page, notice({ title: "Segundo", kind: "screenshot" }));
    await page.clock.runFor(2299);
    let state = await card(page);
    expect(state).toMatchObject({ title: "Segundo", classes: ["is-in", "ov"], kind: "screenshot" });
    await page.clock.runFor(1);
    state = await card(page);
    expect(state.classes).toEqual(["is-out", "ov"]);
  });

  it("cuts a long title with an ellipsis on one line", async () => {
    const page = await overlayPage();
    await show(page, notice({ title: "Un título larguísimo que de ninguna manera cabe en la tarjeta del aviso del juego, ni en 1320 px de ancho de ventana si seguimos escribiendo sin parar durante un buen rato" }));
    const metrics = await page.evaluate(() => {
      const title = document.getElementById("title")!;
      return { overflow: title.scrollWidth > title.clientWidth, lines: Math.round(title.getBoundingClientRect().height / 18.75), ellipsis: getComputedStyle(title).textOverflow };
    });
    expect(metrics).toEqual({ overflow: true, lines: 1, ellipsis: "ellipsis" });
  });
});
