// The keyboard focus around dialogs and the viewer: it moves in when they
// open, Tab goes round inside them, and it comes back when they close.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { closeSession, mainPage, openSession, type Session } from "./session";

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

/** What has the focus: its accessible name, else its text. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return "(body)";
    if (el.tagName === "INPUT" || el.tagName === "TEXTAREA") return `field ${el.getAttribute("aria-label") ?? el.getAttribute("placeholder") ?? ""}`;
    return (el.getAttribute("aria-label") ?? el.textContent ?? "").trim() || el.className;
  });
}

/** Presses Tab n times; the names of what took the focus, and whether each was inside `within`. */
async function tabWalk(page: Page, n: number, within: string, shift = false): Promise<{ names: string[]; outside: string[] }> {
  const names: string[] = [];
  const outside: string[] = [];
  for (let i = 0; i < n; i++) {
    await page.keyboard.press(shift ? "Shift+Tab" : "Tab");
    const name = await focused(page);
    names.push(name);
    if (!(await page.evaluate((sel) => document.querySelector(sel)?.contains(document.activeElement) ?? false, within))) outside.push(name);
  }
  return { names, outside };
}

describe("focus", () => {
  it("keeps Tab inside the emptying of the trash, starting on Cancel, and gives the focus back", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.locator(".side-item", { hasText: "Papelera" }).click();
    const empty = page.getByRole("button", { name: "Vaciar papelera" });
    await empty.focus();
    await page.keyboard.press("Enter");
    await page.locator(".dialog.confirm").waitFor();
    // The safe choice has the focus: a hasty Enter deletes nothing.
    expect(await focused(page)).toBe("Cancelar");
    const walk = await tabWalk(page, 5, ".dialog.confirm");
    expect(walk.outside).toEqual([]);
    expect(walk.names).toEqual(["Borrar para siempre", "Cancelar", "Borrar para siempre", "Cancelar", "Borrar para siempre"]);
    expect((await tabWalk(page, 2, ".dialog.confirm", true)).outside).toEqual([]);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".dialog.confirm").count()).toBe(0);
    expect(await focused(page)).toBe("Vaciar papelera");
    // Enter on the opened dialog cancels.
    await page.keyboard.press("Enter");
    await page.locator(".dialog.confirm").waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".dialog.confirm").count()).toBe(0);
    expect(await page.locator(".card").count()).toBe(1);
  });

  it("keeps Tab inside the rename dialog and the palette", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.locator(".card").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Renombrar" }).click();
    await page.locator(".dialog.rename").waitFor();
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe("INPUT");
    const walk = await tabWalk(page, 6, ".dialog.rename");
    expect(walk.outside).toEqual([]);
    const field = `field ${await page.locator(".dialog.rename input").getAttribute("placeholder")}`;
    expect(walk.names).toEqual(["Cancelar", "Guardar", field, "Cancelar", "Guardar", field]);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".dialog.rename").count()).toBe(0);

    await page.keyboard.press("Control+k");
    await page.locator(".palette").waitFor();
    // The entries are chosen with the arrows: Tab never leaves the field.
    expect((await tabWalk(page, 3, ".palette")).outside).toEqual([]);
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe("INPUT");
    await page.keyboard.press("ArrowDown");
    const active = await page.locator(".palette__input input").getAttribute("aria-activedescendant");
    expect(await page.locator(`#${active}`).getAttribute("data-active")).toBe("true");
  });

  it("keeps Tab inside the onboarding", async () => {
    const { page } = await mainPage(s, { settings: { onboardingDone: false } });
    await page.locator(".dialog.onboarding").waitFor();
    expect((await tabWalk(page, 4, ".dialog.onboarding")).outside).toEqual([]);
    await page.getByRole("button", { name: "Siguiente" }).click();
    // A hotkey field listening for a combination keeps its Tab: no hotkey, the focus stays.
    await page.locator(".dialog.onboarding .hotkey-input").click();
    await page.keyboard.press("Tab");
    expect(await page.locator(".dialog.onboarding .hotkey-input").getAttribute("data-listening")).toBe("true");
    await page.keyboard.press("Escape");
    expect((await tabWalk(page, 12, ".dialog.onboarding")).outside).toEqual([]);
    expect((await tabWalk(page, 12, ".dialog.onboarding", true)).outside).toEqual([]);
  });

  it("takes the focus into the viewer, reaches its details, never the library under it, and gives it back to the card", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    const card = page.locator(".card").nth(1);
    const title = await card.locator(".card__title").innerText();
    await card.focus();
    await page.keyboard.press("Enter");
    await page.locator(".viewer").waitFor();
    expect(await page.locator(".library").getAttribute("inert")).not.toBeNull();
    const walk = await tabWalk(page, 40, ".viewer");
    expect(walk.outside).toEqual([]);
    for (const name of ["Añadir a favoritos", "Mover a la papelera", "Copiar", "Cerrar"]) {
      expect(walk.names.some((n) => n.includes(name)), `${name} in ${walk.names.join(" | ")}`).toBe(true);
    }
    expect(walk.names.some((n) => n.includes("Discord"))).toBe(true);
    expect(walk.names.some((n) => n.startsWith("field "))).toBe(true); // the title
    // Browsing keeps the focus in the viewer.
    await page.locator(".viewer").focus();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => page.locator(".viewer").getAttribute("aria-label")).not.toBe(title);
    expect((await tabWalk(page, 3, ".viewer")).outside).toEqual([]);
    const shown = await page.locator(".viewer").getAttribute("aria-label");
    await page.locator(".viewer").focus();
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".viewer").count()).toBe(0);
    // Back on the card of the clip shown last, which holds the grid's tab stop.
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).querySelector(".card__title")?.textContent)).toBe(shown);
    expect(await page.locator(".library").getAttribute("inert")).toBeNull();
  });
});
