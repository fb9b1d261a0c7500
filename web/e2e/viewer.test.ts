import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artifact } from "./harness";
import { calls, closeSession, emit, mainPage, openSession, type Session } from "./session";

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

const videoTime = (page: Page) => page.locator(".viewer video").evaluate((v: HTMLVideoElement) => v.currentTime);

async function openFirst(page: Page): Promise<void> {
  await page.locator(".card__media").first().click();
  await page.locator(".viewer").waitFor();
}

async function trackPoint(page: Page, fraction: number): Promise<{ x: number; y: number }> {
  const box = (await page.locator(".timeline__track").boundingBox())!;
  return { x: box.x + box.width * fraction, y: box.y + box.height / 2 };
}

describe("viewer", () => {
  it("plays the clip, seeks on the track and shows its details", async () => {
    const { page, errors } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await openFirst(page);
    expect(await page.locator(".viewer").getAttribute("aria-label")).toBe("Ace · Counter-Strike 2");
    await expect.poll(() => videoTime(page), { timeout: 10_000 }).toBeGreaterThan(0.4);
    expect(await page.locator(".viewer video").evaluate((v: HTMLVideoElement) => v.duration)).toBeCloseTo(12, 0);
    expect(await page.locator(".viewer__nav--prev").isDisabled()).toBe(true);
    expect(await page.locator(".viewer__nav--next").isDisabled()).toBe(false);
    expect(await page.locator(".timeline__ruler span").allInnerTexts()).toEqual(["0:00", "0:02", "0:04", "0:06", "0:08", "0:10", "0:12"]);
    expect(await page.locator(".moment").allInnerTexts()).toEqual(["Kill\n0:04", "Ace\n0:10"]);
    expect(await page.locator(".facts").innerText()).toContain("1920×1080 · 60 fps");

    await page.locator(".player-bar button").first().click({ force: true });
    await expect.poll(() => page.locator(".viewer__video-wrap").getAttribute("data-paused")).toBe("true");
    const p = await trackPoint(page, 0.5);
    await page.mouse.click(p.x, p.y);
    await expect.poll(() => videoTime(page)).toBeCloseTo(6, 0);
    await page.locator(".moment", { hasText: "Ace" }).click();
    await expect.poll(() => videoTime(page)).toBeCloseTo(8, 0);
    await page.waitForTimeout(300);
    await page.screenshot({ path: artifact("viewer-1320.png") });
    await page.setViewportSize({ width: 980, height: 620 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: artifact("viewer-980.png") });
    expect(errors).toEqual([]);
  });

  it("fits the details panel and its tooltips in the window at every size", async () => {
    const fit = readFileSync(join(import.meta.dirname, "fit.js"), "utf8");
    for (const [width, height] of [[1024, 700], [1320, 840], [2560, 1440]]) {
      const { page, errors } = await mainPage(s, { viewport: { width, height } });
      await page.locator(".card").first().waitFor();
      await openFirst(page);
      await page.addScriptTag({ content: fit });
      expect(await page.evaluate(() => (window as unknown as { __fit: { problems(): string[] } }).__fit.problems()), `${width}×${height}`).toEqual([]);
      const tips = page.locator(".viewer [data-tip]");
      for (let i = 0; i < (await tips.count()); i++) {
        const tip = tips.nth(i);
        await tip.hover({ force: true });
        const box = await tip.evaluate((el) => (window as unknown as { __fit: { tipBox(e: Element): number[] | null } }).__fit.tipBox(el));
        const text = await tip.getAttribute("data-tip");
        expect(box, `${text} at ${width}×${height}`).not.toBeNull();
        const [left, top, right, bottom] = box!;
        expect([left >= -0.5, top >= -0.5, right <= width + 0.5, bottom <= height + 0.5], `${text} at ${width}×${height}: ${box}`).toEqual([true, true, true, true]);
      }
      await page.screenshot({ path: artifact(`viewer-fit-${width}.png`) });
      expect(errors).toEqual([]);
      await page.context().close();
    }
  }, 90_000);

  it("trims through the span handles and saves the range as a new clip", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await openFirst(page);
    await expect.poll(() => videoTime(page), { timeout: 10_000 }).toBeGreaterThan(0.2);
    expect(await page.locator(".timeline__foot .btn--primary").count()).toBe(0);

    const inBox = (await page.locator(".timeline__handle--in").boundingBox())!;
    const to = await trackPoint(page, 0.25);
    await page.mouse.move(inBox.x + inBox.width / 2, inBox.y + inBox.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 5 });
    await page.mouse.up();
    const outBox = (await page.locator(".timeline__handle--out").boundingBox())!;
    const to2 = await trackPoint(page, 0.75);
    await page.mouse.move(outBox.x + outBox.width / 2, outBox.y + outBox.height / 2);
    await page.mouse.down();
    await page.mouse.move(to2.x, to2.y, { steps: 5 });
    await page.mouse.up();

    const inValue = Number(await page.locator(".timeline__handle--in").getAttribute("aria-valuenow"));
    const outValue = Number(await page.locator(".timeline__handle--out").getAttribute("aria-valuenow"));
    expect(inValue).toBeCloseTo(3, 0);
    expect(outValue).toBeCloseTo(9, 0);
    expect(await page.locator(".timeline__foot .num").innerText()).toMatch(/^0:03\.\d – 0:0[89]\.\d · 0:06$/);
    // Playback stays inside the range.
    await expect.poll(() => videoTime(page)).toBeGreaterThanOrEqual(inValue - 0.3);
    expect(await videoTime(page)).toBeLessThanOrEqual(outValue);
    expect(await page.locator(".details__discord").innerText()).toContain("Copiar tramo para Discord · 10 MB");

    await page.screenshot({ path: artifact("viewer-trim.png") });
    await page.locator(".timeline__foot .btn--primary").click();
    await expect.poll(async () => (await calls(page, "trim_clip"))[0]?.args).toEqual({
      id: "c1",
      startMs: Math.round(inValue * 1000),
      endMs: Math.round(outValue * 1000),
    });
    await page.locator(".toast", { hasText: "Recorte guardado" }).waitFor();
    await expect.poll(() => page.locator(".details__chips").innerText()).toContain("Recorte");
    expect(await page.locator(".timeline__foot .btn--primary").count()).toBe(0);
  });

  it("browses with the arrow keys, trashes with Delete and closes with Escape", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await openFirst(page);
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.locator(".viewer").getAttribute("aria-label")).toBe("Clutch · Counter-Strike 2");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.locator(".viewer").getAttribute("aria-label")).toBe("Captura de Counter-Strike 2");
    expect(await page.locator(".viewer img").getAttribute("alt")).toBe("Captura de Counter-Strike 2");
    expect(await page.locator(".timeline__track").count()).toBe(0);
    await page.keyboard.press("Delete");
    await expect.poll(async () => (await calls(page, "trash_clips"))[0]?.args).toEqual({ ids: ["s1"] });
    await expect.poll(() => page.locator(".viewer").getAttribute("aria-label")).toBe("Rampage en mid");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".viewer").count()).toBe(0);
  });

  it("keeps a clip that leaves the list on screen, without neighbours", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.locator(".side-item", { hasText: "Favoritos" }).click();
    await expect.poll(() => page.locator(".card").count()).toBe(1);
    await openFirst(page);
    await page.locator(".chip--toggle").click();
    await expect.poll(async () => (await calls(page, "list_clips")).length).toBeGreaterThanOrEqual(3);
    await expect.poll(() => page.locator(".empty").count()).toBe(1);
    expect(await page.locator(".viewer").getAttribute("aria-label")).toBe("Ace · Counter-Strike 2");
    expect(await page.locator(".chip--toggle").getAttribute("aria-pressed")).toBe("false");
    expect(await page.locator(".viewer__nav--prev").isDisabled()).toBe(true);
    expect(await page.locator(".viewer__nav--next").isDisabled()).toBe(true);
  });

  it("opens from a saved-clip toast, also from another view", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.getByRole("button", { name: "Juegos" }).click();
    await page.waitForFunction("window.__TALVO_MOCK__.listenerCount('library://changed') === 1");
    const clip = await page.evaluate(() => (window as unknown as { __TALVO_MOCK__: { fixtures: { clips: { id: string }[] } } }).__TALVO_MOCK__.fixtures.clips.find((c) => c.id === "c3"));
    await emit(page, "library://changed", { reason: "clipSaved", clip });
    await page.locator(".toast", { hasText: "Clip guardado" }).click();
    await page.locator(".viewer").waitFor();
    expect(await page.locator(".viewer").getAttribute("aria-label")).toBe("Rampage en mid");
    expect(await page.locator(".toast").count()).toBe(0);
  });

  it("covers a file that cannot be played with the error notice", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    const broken = page.locator(".card").last();
    await broken.scrollIntoViewIfNeeded();
    await broken.locator(".card__media").click();
    await page.locator(".viewer__error").waitFor();
    expect(await page.locator(".viewer__error strong").innerText()).toBe("No se puede reproducir este archivo");
    await page.locator(".viewer__error button").click();
    await expect.poll(async () => (await calls(page, "open_clip_external"))[0]?.args).toEqual({ id: "c7" });
  });
});
