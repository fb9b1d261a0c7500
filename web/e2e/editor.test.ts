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
    await openProject(page);
    await page.locator(".mp__tab").nth(2).click();
    await page.locator(".mp-text").first().click();
    await expect.poll(() => items(page)).toBe(1);
    await page.locator(".insp-text").waitFor();
    expect(await page.locator(".insp-text").inputValue()).not.toBe("");
    await page.locator(".tl__bar").click({ position: { x: 400, y: 5 } });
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
    await page.locator(".tl__bar").click({ position: { x: 400, y: 5 } });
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
    await openProject(page);
    await page.locator(".mp__tab").nth(2).click();
    await page.locator(".mp-text").nth(1).dragTo(page.locator(".tl__zone").first(), { targetPosition: { x: 200, y: 10 } });
    await expect.poll(() => page.locator(".tl__head-name").allInnerTexts()).toEqual(["Texto", "Principal"]);
    expect(await page.locator('.tl-item[data-type="text"]').count()).toBe(1);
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
