import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artifact } from "./harness";
import { calls, closeSession, mainPage, openSession, type Session } from "./session";

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

async function openEditor(page: Page): Promise<void> {
  await page.locator('.rail__item[aria-label="Editor"]').click();
  await page.locator(".project-card").first().waitFor();
}

async function openProject(page: Page): Promise<void> {
  await openEditor(page);
  await page.locator(".project-card__media").first().click();
  await page.locator(".ed__top").waitFor();
}

const items = (page: Page) => page.locator(".tl-item").count();

/** The project opened with the media panel on its text presets. */
async function openProjectOnTexts(page: Page): Promise<void> {
  await openProject(page);
  await page.locator(".mp__tab").nth(2).click();
}

/** Creates a project of one text item of `seconds` and opens it. */
async function openTextProject(page: Page, seconds: number, aspect = "16:9"): Promise<void> {
  await openEditor(page);
  const data = { version: 1, aspect, fps: 30, media: [], tracks: [{ id: "t1", kind: "text", items: [{ id: "i1", type: "text", start: 0, duration: seconds, text: "Largo" }] }] };
  const id = await page.evaluate(async (d) => {
    const bridge = (window as unknown as { __TALVO__: { invoke: (cmd: string, args: unknown) => Promise<{ id: string }> } }).__TALVO__;
    return (await bridge.invoke("create_project", { project: { name: "Largo", data: d, durationMs: 0, thumbnailPath: null } })).id;
  }, data);
  // The list shows it when the editor is entered again.
  await page.locator('.rail__item[aria-label="Biblioteca"]').click();
  await openEditor(page);
  await page.locator(".project-card", { hasText: "Largo" }).locator(".project-card__media").click();
  await page.locator(".tl-item").first().waitFor();
  expect(id).toBeTruthy();
}

/** A click on an empty stretch of the timeline bar: the focus leaves any field. */
async function clickBarGap(page: Page): Promise<void> {
  const bar = (await page.locator(".tl__bar").boundingBox())!;
  const gap = (await page.locator(".tl__spacer").boundingBox())!;
  await page.mouse.click(gap.x + gap.width / 2, bar.y + 5);
}

const fit = readFileSync(join(import.meta.dirname, "fit.js"), "utf8");
const inspectorProblems = (page: Page) => page.evaluate(() => (window as unknown as { __fit: { inspectorProblems(): string[] } }).__fit.inspectorProblems());

describe("editor", () => {
  it("lists the projects and opens one as an empty workspace", async () => {
    const { page, errors } = await mainPage(s);
    await openEditor(page);
    expect(await page.locator(".project-card__name").allInnerTexts()).toEqual(["Mejores jugadas"]);
    await page.locator(".project-card__media").first().click();
    await page.locator(".ed__top").waitFor();
    expect(await page.locator(".ed__name").inputValue()).toBe("Mejores jugadas");
    await page.locator(".pv__empty").waitFor();
    expect(await page.locator(".ed__top .btn--primary").isDisabled()).toBe(true);
    expect(await page.locator(".tl__head-name").allInnerTexts()).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it("names each clip tile's add button after its clip, one tab stop for the list, arrows between tiles", async () => {
    const { page } = await mainPage(s, { generateClips: 60 });
    await openProject(page);
    await page.locator(".mp-tile").first().waitFor();
    const names = await page.locator(".mp-tile__name").allInnerTexts();
    const labels = await page.locator(".mp-tile__add").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    expect(labels.slice(0, 3)).toEqual(names.slice(0, 3).map((n) => `Añadir «${n}» al final`));
    expect(await page.locator('.mp-tile__add[tabindex="0"]').count()).toBe(1);
    await page.locator(".mp-tile__add").first().focus();
    await page.keyboard.press("ArrowRight");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(labels[1]);
    await page.keyboard.press("End");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(labels.at(-1));
    // Tab leaves the list at once: the timeline comes within a few presses, whatever the list holds.
    const reached: string[] = [];
    for (let i = 0; i < 30 && !reached.some((r) => r.startsWith("tl")); i++) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => (document.activeElement?.closest(".tl, .insp, .mp") as HTMLElement | null)?.className.split(" ")[0] ?? ""));
    }
    expect(reached.filter((r) => r === "mp").length).toBeLessThan(3);
    expect(reached.some((r) => r === "tl" || r === "insp")).toBe(true);
  });

  it("adds a clip, saves it after a pause, splits with S and undoes with Ctrl+Z", async () => {
    const { page, errors } = await mainPage(s);
    await openProject(page);
    await page.locator(".mp-tile").first().waitFor();
    await page.locator(".mp-tile").first().hover();
    await page.locator(".mp-tile__add").first().click();
    await expect.poll(() => items(page)).toBe(1);
    await expect.poll(() => page.locator(".ed__save").getAttribute("data-state"), { timeout: 5000 }).toBe("saved");
    const saved = await calls(page, "save_project");
    expect(saved.length).toBe(1);
    const project = (saved[0].args as { project: { data: { tracks: { kind: string; items: unknown[] }[] }; durationMs: number } }).project;
    expect(project.data.tracks.map((t) => [t.kind, t.items.length])).toEqual([["main", 1]]);
    expect(project.durationMs).toBeGreaterThan(0);
    await expect.poll(() => page.locator(".pv__empty").count()).toBe(0);

    // The playhead moves with the ruler; S splits there.
    const ruler = (await page.locator(".tl__ruler").boundingBox())!;
    const item = (await page.locator(".tl-item").first().boundingBox())!;
    await page.mouse.click(item.x + item.width / 2, ruler.y + ruler.height / 2);
    await page.locator(".pv__frame").click({ position: { x: 2, y: 2 } });
    await page.keyboard.press("s");
    await expect.poll(() => items(page)).toBe(2);
    await page.keyboard.press("Control+z");
    await expect.poll(() => items(page)).toBe(1);

    // Typing in the name field is not a shortcut.
    await page.locator(".ed__name").fill("Final s");
    await page.keyboard.press("Enter");
    expect(await items(page)).toBe(1);
    await expect.poll(async () => (await calls(page, "save_project")).at(-1)?.args).toMatchObject({ project: { name: "Final s" } });
    await page.screenshot({ path: artifact("editor-workspace.png") });
    expect(errors).toEqual([]);
  });

  it("selects an item, shows its inspector and deletes it with Delete", async () => {
    const { page, errors } = await mainPage(s);
    await openProjectOnTexts(page);
    await page.locator(".mp-text").first().click();
    await expect.poll(() => items(page)).toBe(1);
    await page.locator(".insp-text").waitFor();
    expect(await page.locator(".insp-text").inputValue()).not.toBe("");
    await clickBarGap(page);
    await page.keyboard.press("Delete");
    await expect.poll(() => items(page)).toBe(0);
    await page.locator(".aspect-grid").waitFor();
    expect(errors).toEqual([]);
  });

  it("creates a new project from the list and opens the shortcut dialog with ?", async () => {
    const { page, errors } = await mainPage(s);
    await openEditor(page);
    await page.locator(".projects__head .btn--primary").click();
    await page.locator(".ed__top").waitFor();
    expect(await calls(page, "create_project")).toHaveLength(1);
    await page.locator(".pv__frame").click({ position: { x: 2, y: 2 } });
    await page.keyboard.press("?");
    await page.locator(".dialog.keys").waitFor();
    expect(await page.locator(".keys__group h3").count()).toBe(3);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".dialog.keys").count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("offers the export destinations, makes the project vertical for Shorts and closes with Escape", async () => {
    const { page, errors } = await mainPage(s);
    await openProject(page);
    await page.locator(".mp-tile").first().hover();
    await page.locator(".mp-tile__add").first().click();
    await expect.poll(() => items(page)).toBe(1);
    await page.locator(".ed__top .btn--primary").click();
    await page.locator(".dialog.export").waitFor();
    expect(await page.locator(".export-dest strong").allInnerTexts()).toEqual(["A medida", "YouTube", "Shorts y TikTok", "Discord"]);
    await page.locator(".export-dest").nth(2).click();
    const start = page.locator(".dialog.export .btn--primary");
    expect(await start.isDisabled()).toBe(true);
    await page.locator(".export__fix .btn").click();
    await expect.poll(() => page.locator(".pv__aspect").innerText()).toContain("9:16");
    await expect.poll(() => start.isDisabled()).toBe(false);
    expect(await page.locator(".export__summary").innerText()).toMatch(/^1080×1920 · 0:12 · /);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".dialog.export").count()).toBe(0);
    await page.keyboard.press("Control+z");
    await expect.poll(() => page.locator(".pv__aspect").innerText()).toContain("16:9");
    expect(errors).toEqual([]);
  });

  it("moves an item to a new track by dragging it into the top zone and cancels a trim with Escape", async () => {
    const { page, errors } = await mainPage(s);
    await openProject(page);
    await page.locator(".mp-tile").first().hover();
    await page.locator(".mp-tile__add").first().click();
    await page.locator(".mp-tile").nth(1).hover();
    await page.locator(".mp-tile__add").nth(1).click();
    await expect.poll(() => items(page)).toBe(2);
    await clickBarGap(page);
    await page.keyboard.press("Control+0");
    await expect.poll(async () => (await page.locator(".tl-item").nth(1).boundingBox())!.x + 40 < 1320).toBe(true);
    const second = (await page.locator(".tl-item").nth(1).boundingBox())!;
    const zone = (await page.locator(".tl__zone").first().boundingBox())!;
    await page.mouse.move(second.x + second.width / 2, second.y + 30);
    await page.mouse.down();
    await page.mouse.move(second.x + second.width / 2, zone.y + 8, { steps: 6 });
    await page.locator(".tl__ghost").first().waitFor();
    await page.mouse.up();
    await expect.poll(() => page.locator(".tl__head-name").allInnerTexts()).toEqual(["Superpuesta", "Principal"]);

    const first = page.locator(".tl-item").nth(1);
    const box = (await first.boundingBox())!;
    await first.hover();
    await page.mouse.move(box.x + box.width - 3, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
    await expect.poll(async () => (await first.boundingBox())!.width).toBeLessThan(box.width - 20);
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await expect.poll(async () => Math.round((await first.boundingBox())!.width)).toBe(Math.round(box.width));
    expect(await page.locator(".ed__top .icon-btn").first().isDisabled()).toBe(false);
    expect(errors).toEqual([]);
  });

  it("builds a montage from a play session and opens it in the editor", async () => {
    const { page, errors } = await mainPage(s);
    await page.locator(".session-head__montage").click();
    await page.locator(".dialog.montage .btn--primary").click();
    await page.locator(".ed__top").waitFor();
    const created = await calls(page, "create_project");
    expect(created).toHaveLength(1);
    const project = (created[0].args as { project: { name: string; data: { tracks: { kind: string; items: unknown[] }[] } } }).project;
    expect(project.name).toMatch(/^Counter-Strike 2 · /);
    expect(project.data.tracks.map((t) => t.kind)).toEqual(["text", "main"]);
    await expect.poll(() => items(page)).toBeGreaterThan(1);
    expect(errors).toEqual([]);
  });

  it("moves the selected item by dragging it on the preview and edits its scale in the inspector", async () => {
    const { page, errors } = await mainPage(s);
    await openProject(page);
    await page.locator(".mp-tile").first().hover();
    await page.locator(".mp-tile__add").first().click();
    await expect.poll(() => items(page)).toBe(1);
    await page.locator(".pv__box").waitFor();
    const frame = (await page.locator(".pv__frame").boundingBox())!;
    await page.mouse.move(frame.x + frame.width / 2 + 40, frame.y + frame.height / 2 + 40);
    await page.mouse.down();
    await page.mouse.move(frame.x + frame.width * 0.75 + 40, frame.y + frame.height / 2 + 40, { steps: 5 });
    await page.mouse.up();
    const posX = page.locator(".insp-number", { hasText: "Posición X" }).locator("input");
    await expect.poll(() => posX.inputValue()).toBe("75");
    const scale = page.locator(".insp-number", { hasText: "Escala" }).locator("input");
    await scale.fill("150,5");
    await scale.press("Enter");
    await expect.poll(() => scale.inputValue()).toBe("151");
    await scale.focus();
    await scale.press("Shift+ArrowUp");
    await expect.poll(() => scale.inputValue()).toBe("161");
    await scale.fill("abc");
    await scale.press("Tab");
    await expect.poll(() => scale.inputValue()).toBe("161");
    await page.locator(".ed__top .icon-btn").first().click();
    await expect.poll(() => scale.inputValue()).toBe("151");
    expect(errors).toEqual([]);
  });

  it("drops a text preset from the media panel onto the timeline", async () => {
    const { page, errors } = await mainPage(s);
    await openProjectOnTexts(page);
    await page.locator(".mp-text").nth(1).dragTo(page.locator(".tl__zone").first(), { targetPosition: { x: 200, y: 10 } });
    await expect.poll(() => page.locator(".tl__head-name").allInnerTexts()).toEqual(["Texto", "Principal"]);
    expect(await page.locator('.tl-item[data-type="text"]').count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it("reorders the main track by the pointer's time, not by the block's start", async () => {
    const { page, errors } = await mainPage(s);
    await openProject(page);
    for (const n of [0, 1, 3]) {
      await page.locator(".mp-tile").nth(n).hover();
      await page.locator(".mp-tile__add").nth(n).click();
      await expect.poll(() => items(page)).toBe([0, 1, 3].indexOf(n) + 1);
    }
    const names = () => page.locator('.tl-item[data-track="main"]').evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")!.split(" · ")[0]));
    const [first, second, third] = await names();
    await clickBarGap(page);
    await page.keyboard.press("Control+0");
    // The 12 s block held near its end; the pointer passes the middle of the
    // next (30 s) block while the block's own start stays before it.
    const box = (await page.locator(".tl-item").first().boundingBox())!;
    const perSecond = box.width / 12;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 11 * perSecond, y);
    await page.mouse.down();
    await page.mouse.move(box.x + 29 * perSecond, y, { steps: 8 });
    await page.locator(".tl__insert").waitFor();
    await page.mouse.up();
    await expect.poll(names).toEqual([second, first, third]);
    expect(errors).toEqual([]);
  });

  it("draws the ruler past 32,000 px of timeline", async () => {
    const { page, errors } = await mainPage(s);
    await openTextProject(page, 900);
    await clickBarGap(page);
    for (let i = 0; i < 9; i++) await page.keyboard.press("Control+=");
    await page.locator(".tl__scroll").evaluate((el) => (el.scrollLeft = el.scrollWidth));
    const seen = () =>
      page.evaluate(() => {
        const scroll = document.querySelector(".tl__scroll")!;
        const canvas = document.querySelector<HTMLCanvasElement>(".tl__ruler-canvas")!;
        const v = scroll.getBoundingClientRect();
        const c = canvas.getBoundingClientRect();
        const from = Math.max(c.left, v.left + 148);
        const to = Math.min(c.right, v.right);
        if (to - from < 1) return { scroll: scroll.scrollLeft, ticks: 0 };
        const k = canvas.width / c.width;
        const row = canvas.getContext("2d")!.getImageData(Math.floor((from - c.left) * k), Math.floor(25 * k), Math.floor((to - from) * k), 1).data;
        let ticks = 0;
        for (let x = 0; x < row.length / 4; x++) if (row[x * 4 + 3] > 0 && (x === 0 || row[x * 4 - 1] === 0)) ticks++;
        return { scroll: scroll.scrollLeft, ticks };
      });
    await expect.poll(async () => (await seen()).scroll).toBeGreaterThan(32_000);
    await expect.poll(async () => (await seen()).ticks).toBeGreaterThan(10);
    expect(errors).toEqual([]);
  });

  it("adds one text layer for a double click on a preset and opens the shortcuts from the bar's hint", async () => {
    const { page, errors } = await mainPage(s);
    await openProjectOnTexts(page);
    await page.locator(".mp-text").first().dblclick();
    await page.locator(".mp-text").nth(1).click();
    await expect.poll(() => items(page)).toBe(2);
    expect(await items(page)).toBe(2);
    await page.locator(".tl__keys").click();
    await page.locator(".dialog.keys").waitFor();
    expect(errors).toEqual([]);
  });

  it("leaves one undo step for a whole colour-picker drag", async () => {
    const { page, errors } = await mainPage(s);
    await openProjectOnTexts(page);
    await page.locator(".mp-text").first().click();
    const field = page.locator(".insp-color").first();
    const before = await field.locator(".insp-color__hex").innerText();
    await field.locator("input").evaluate((input: HTMLInputElement) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      for (const v of ["#ff0000", "#ee1100", "#dd2200", "#cc3300"]) {
        set.call(input, v);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await expect.poll(() => field.locator(".insp-color__hex").innerText()).toBe("#CC3300");
    const undo = page.locator(".ed__top .icon-btn").first();
    await undo.click();
    await expect.poll(() => field.locator(".insp-color__hex").innerText()).toBe(before);
    expect(await items(page)).toBe(1);
    // A picker that only reports its final choice.
    await field.locator("input").evaluate((input: HTMLInputElement) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "#00ff00");
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await expect.poll(() => field.locator(".insp-color__hex").innerText()).toBe("#00FF00");
    await undo.click();
    await expect.poll(() => field.locator(".insp-color__hex").innerText()).toBe(before);
    expect(await items(page)).toBe(1);
    expect(errors).toEqual([]);
  });

  it("fits the inspector's two columns in the panel", async () => {
    for (const [width, height] of [[1320, 840], [1024, 700]]) {
      const { page, errors } = await mainPage(s, { viewport: { width, height } });
      await openProject(page);
      await page.locator(".mp-tile").first().hover();
      await page.locator(".mp-tile__add").first().click();
      await page.locator(".tl-item").first().click();
      await page.locator(".insp-grid").first().waitFor();
      await page.addScriptTag({ content: fit });
      expect(await inspectorProblems(page), `clip at ${width}×${height}`).toEqual([]);
      await page.screenshot({ path: artifact(`editor-inspector-${width}.png`) });
      await page.locator(".mp__tab").nth(2).click();
      await page.locator(".mp-text").first().click();
      await page.locator(".insp-text").waitFor();
      expect(await inspectorProblems(page), `text at ${width}×${height}`).toEqual([]);
      expect(errors).toEqual([]);
      await page.context().close();
    }
  });

  it("names the exports folder with this system's separator and the real limit of a vertical project", async () => {
    const { page, errors } = await mainPage(s);
    await openTextProject(page, 400, "9:16");
    await page.locator(".ed__top .btn--primary").click();
    await page.locator(".dialog.export").waitFor();
    expect(await page.locator(".dialog.export").innerText()).toContain("Se guarda en /home/player/Videos/TALVO Clips/Ediciones y se añade");
    await page.locator(".export-dest").nth(3).click();
    await expect.poll(() => page.locator(".export__note--warn").innerText()).toContain("como mucho unos 310 s");
    expect(await page.locator(".dialog.export .btn--primary").isDisabled()).toBe(true);
    expect(errors).toEqual([]);
  });

  it("renames, duplicates and deletes projects from the card menu", async () => {
    const { page, errors } = await mainPage(s);
    await openEditor(page);
    const card = page.locator(".project-card").first();
    await card.click({ button: "right" });
    await page.locator(".menu [role=menuitem]", { hasText: "Renombrar" }).click();
    const field = page.locator(".dialog.rename input");
    await field.fill("   ");
    expect(await page.locator(".dialog.rename .btn--primary").isDisabled()).toBe(true);
    await field.fill("Final de temporada");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".project-card__name").allInnerTexts()).toEqual(["Final de temporada"]);
    await card.click({ button: "right" });
    await page.locator(".menu [role=menuitem]", { hasText: "Duplicar" }).click();
    await expect.poll(() => page.locator(".project-card").count()).toBe(2);
    await page.locator(".project-card").nth(1).click({ button: "right" });
    await page.locator(".menu [role=menuitem]", { hasText: "Borrar" }).click();
    await page.locator(".dialog.confirm .btn--danger").click();
    await expect.poll(() => page.locator(".project-card").count()).toBe(1);
    expect(errors).toEqual([]);
  });
});
