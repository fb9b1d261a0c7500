// The contrast of the text the user reads, measured from computed styles in
// every view (library, viewer, settings, editor) and in the menus, popovers
// and dialogs over them; and a visible ring on each control Tab reaches.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { closeSession, mainPage, openSession, type Session } from "./session";

const script = readFileSync(join(import.meta.dirname, "contrast.js"), "utf8");

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

interface Report {
  checked: number;
  overPictures: number;
  failures: string[];
}

async function measure(page: Page, selector: string, label: string): Promise<Report> {
  await page.evaluate(script);
  // Settled: no opening animation half way.
  await page.waitForTimeout(350);
  return page.evaluate(
    ([sel, name]) => {
      const root = document.querySelector(sel as string);
      if (!root) throw new Error(`${name}: ${sel} is not in the page`);
      return (window as unknown as { __contrast: { check: (r: Element, l: string) => Report } }).__contrast.check(root, name as string);
    },
    [selector, label],
  );
}

/** Measures each part, and fails once with every piece of text below its level. */
class Survey {
  failures: string[] = [];
  checked = 0;
  async add(page: Page, selector: string, label: string): Promise<void> {
    const r = await measure(page, selector, label);
    expect(r.checked, `${label}: no text measured`).toBeGreaterThan(0);
    this.checked += r.checked;
    this.failures.push(...r.failures);
  }
}

describe("contrast", () => {
  it("reads the measure right", async () => {
    const { page } = await mainPage(s);
    await page.evaluate(script);
    const ratio = (a: string, b: string) =>
      page.evaluate(([x, y]) => (window as unknown as { __contrast: { ratio: (a: string, b: string) => number } }).__contrast.ratio(x, y), [a, b]);
    expect(await ratio("rgb(0, 0, 0)", "rgb(255, 255, 255)")).toBeCloseTo(21, 5);
    expect(await ratio("rgb(124, 131, 140)", "rgb(27, 30, 33)")).toBeCloseTo(4.37, 2); // the old card details
    expect(await ratio("color(srgb 1 1 1)", "rgb(255, 255, 255)")).toBeCloseTo(1, 5);
  });

  it("keeps text at 4.5:1 (3:1 when large) in the library, its menus, popover, palette, dialogs and toasts", async () => {
    const survey = new Survey();
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await survey.add(page, ".app", "library");
    await page.locator(".card").first().click({ button: "right" });
    await survey.add(page, ".menu", "card menu");
    await page.keyboard.press("ArrowDown");
    await survey.add(page, ".menu", "card menu, an entry active");
    await page.keyboard.press("Escape");
    await page.locator(".card__check").first().click({ force: true });
    await survey.add(page, ".lib-main", "selection bar");
    await page.keyboard.press("Escape");
    await page.locator(".rec-status").click();
    await survey.add(page, ".rec-popover", "record popover");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+k");
    await survey.add(page, ".palette", "palette");
    await page.keyboard.press("Escape");
    await page.locator(".side-item", { hasText: "Papelera" }).click();
    await page.locator(".trash-note").waitFor();
    await survey.add(page, ".app", "trash");
    await page.getByRole("button", { name: "Vaciar papelera" }).click();
    await survey.add(page, ".dialog.confirm", "confirmation");
    await page.keyboard.press("Escape");
    await page.evaluate(() =>
      (window as unknown as { __TALVO_MOCK__: { emit: (e: string, p: unknown) => void } }).__TALVO_MOCK__.emit("recorder://clip-failed", {
        reason: "No queda espacio en el disco",
      }),
    );
    await page.locator(".toast").waitFor();
    await survey.add(page, ".toasts", "toasts");
    expect(survey.failures).toEqual([]);
  });

  it("keeps text readable in the viewer", async () => {
    const survey = new Survey();
    const { page } = await mainPage(s);
    await page.locator(".card__media").first().click();
    await page.locator(".viewer .details").waitFor();
    await survey.add(page, ".viewer", "viewer");
    expect(survey.failures).toEqual([]);
  });

  it("keeps text readable on every settings page and in the first-run dialog", async () => {
    const survey = new Survey();
    const { page } = await mainPage(s);
    await page.locator('.rail__item[aria-label="Ajustes"]').click();
    await page.locator(".settings-nav .side-item").first().waitFor();
    const sections = await page.locator(".settings-nav .side-item").count();
    expect(sections).toBe(11);
    for (let i = 0; i < sections; i++) {
      const item = page.locator(".settings-nav .side-item").nth(i);
      const name = await item.innerText();
      await item.click();
      await page.locator(".settings-page__inner").waitFor();
      await survey.add(page, ".settings", `settings: ${name}`);
    }
    const { page: first } = await mainPage(s, { settings: { onboardingDone: false } });
    await first.locator(".dialog.onboarding").waitFor();
    for (let step = 0; step < 4; step++) {
      await survey.add(first, ".dialog.onboarding", `onboarding step ${step}`);
      if (step < 3) await first.getByRole("button", { name: "Siguiente" }).click();
    }
    expect(survey.failures).toEqual([]);
  });

  it("keeps text readable in the editor: projects, media panel, inspector and timeline", async () => {
    const survey = new Survey();
    const { page } = await mainPage(s);
    await page.locator('.rail__item[aria-label="Editor"]').click();
    await page.locator(".project-card").first().waitFor();
    await survey.add(page, ".main", "projects");
    await page.locator(".project-card__media").first().click();
    await page.locator(".mp-tile").first().waitFor();
    await page.locator(".mp-tile__add").first().click({ force: true });
    await page.locator(".tl-item").first().click();
    await page.locator(".insp__head").waitFor();
    await survey.add(page, ".main", "workspace with a clip selected");
    await page.locator(".mp__tab").nth(2).click();
    await survey.add(page, ".mp", "text presets");
    expect(survey.failures).toEqual([]);
  });
});

describe("focus rings", () => {
  // A ring: an outline of 2 px or more, or a box shadow that the control does not have without the focus.
  const ringless = (page: Page, steps: number) =>
    page.evaluate(async (n) => {
      const missing: string[] = [];
      const reached = new Set<Element>();
      for (let i = 0; i < n; i++) {
        const el = document.activeElement as HTMLElement | null;
        if (el && el !== document.body && !reached.has(el)) {
          reached.add(el);
          // Read the settled look, not a transition half way.
          const transition = el.style.transition;
          el.style.transition = "none";
          const focused = getComputedStyle(el);
          const outline = focused.outlineStyle !== "none" && parseFloat(focused.outlineWidth) >= 2;
          const shadow = focused.boxShadow;
          let ring = outline;
          if (!ring && shadow !== "none") {
            el.blur();
            ring = getComputedStyle(el).boxShadow !== shadow;
            el.focus({ focusVisible: true } as FocusOptions);
          }
          // A field whose box shows the focus for it (the search fields).
          const box = el.parentElement;
          if (!ring && box) {
            const was = box.style.transition;
            box.style.transition = "none";
            ring = getComputedStyle(box).boxShadow.includes("255, 184, 107");
            box.style.transition = was;
          }
          el.style.transition = transition;
          if (!ring) missing.push(`${el.tagName.toLowerCase()}.${el.className} ${el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 30)}`);
        }
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab" }));
        await new Promise((r) => setTimeout(r, 0));
      }
      return missing;
    }, steps);

  it("shows a ring on every control the keyboard reaches in the title bar, library and settings", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    const missing: string[] = [];
    const walk = async (steps: number) => {
      for (let i = 0; i < steps; i++) {
        await page.keyboard.press("Tab");
        missing.push(...(await ringless(page, 1)));
      }
    };
    await walk(30);
    await page.locator('.rail__item[aria-label="Ajustes"]').click();
    await page.locator(".settings-page__inner").waitFor();
    await walk(30);
    expect([...new Set(missing)]).toEqual([]);
  });
});
