import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifact, openPage } from "./harness";
import { calls, cardTitles, closeSession, emit, mainPage, openSession, type Session } from "./session";

let s: Session;
beforeAll(async () => {
  s = await openSession();
});
afterAll(() => closeSession(s));

describe("library", () => {
  it("shows days, sessions and cards, and switches views from the sidebar", async () => {
    const { page, errors } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    const heads = await page.locator(".day__head h2").allTextContents();
    expect(heads.slice(0, 2)).toEqual(["Hoy", "Ayer"]);
    expect(heads).toHaveLength(5);
    expect(heads[2]).toMatch(/^[A-ZÁÉÍÓÚ]/);
    await expect.poll(() => page.locator(".session-head strong").allInnerTexts()).toEqual(["Counter-Strike 2"]);
    expect(await cardTitles(page)).toEqual([
      "Ace · Counter-Strike 2",
      "Clutch · Counter-Strike 2",
      "Captura de Counter-Strike 2",
      "Rampage en mid",
      "Clip de Escritorio",
      "Sesión de VALORANT",
      "Clip de League of Legends",
      "Clip de League of Legends",
    ]);
    expect(await page.locator(".card__origin").allTextContents()).toEqual(["Auto", "Sesión", "Recorte", "Importado"]);
    await page.waitForLoadState("networkidle");
    await page.screenshot({ path: artifact("library-1320.png") });

    await page.locator(".side-item", { hasText: "Favoritos" }).click();
    await expect.poll(() => cardTitles(page)).toEqual(["Ace · Counter-Strike 2"]);
    expect(await page.locator(".lib-toolbar__title").innerText()).toBe("Favoritos");

    await page.locator(".side-item", { hasText: "Papelera" }).click();
    await expect.poll(() => cardTitles(page)).toEqual(["Old one"]);
    expect(await page.locator(".trash-note").innerText()).toContain("30 días");
    expect(await page.locator(".card__star").count()).toBe(0);
    expect(await page.locator(".card__copy").textContent()).toBe("Restaurar");
    expect(errors).toEqual([]);
  });

  it("filters by game from the sidebar (view all) and from the toolbar (view kept)", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.locator(".side-item", { hasText: /^Clips/ }).click();
    await expect.poll(() => page.locator(".card").count()).toBe(6);
    await page.locator(".chip-btn").click();
    await page.locator(".menu__item", { hasText: "Counter-Strike 2" }).click();
    await expect.poll(() => cardTitles(page)).toEqual(["Ace · Counter-Strike 2", "Clutch · Counter-Strike 2"]);
    expect(await page.locator(".chip-btn").getAttribute("data-active")).toBe("true");
    expect(await page.locator(".side-item[aria-current=true]").allInnerTexts()).toEqual([expect.stringContaining("Counter-Strike 2")]);
    // Both lists are worked out from the one held: neither is asked for.
    const asked = async () => (await calls(page, "list_clips")).map((c) => (c.args as { query: { gameId: string | null } }).query.gameId);
    expect(await asked()).not.toContain("cs2");

    await page.locator(".lib-side .side-item", { hasText: "League of Legends" }).click();
    await expect.poll(() => page.locator(".card").count()).toBe(2);
    expect(await page.locator(".lib-toolbar__title").innerText()).toBe("League of Legends");
    expect(await asked()).not.toContain("lol");
  });

  it("commits the search once typing pauses and sorts from the menu", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.locator(".lib-search input").pressSequentially("ramp");
    await expect.poll(() => cardTitles(page)).toEqual(["Rampage en mid"]);
    const searches = (await calls(page, "list_clips")).map((c) => (c.args as { query: { search: string } }).query.search);
    expect(searches.filter((q) => q !== "")).toEqual(["ramp"]);
    await page.locator(".lib-search__clear").click();
    await expect.poll(() => page.locator(".card").count()).toBe(8);
    // Typing and deleting back to the committed text within the pause sends nothing.
    const before = (await calls(page, "list_clips")).length;
    await page.locator(".lib-search input").press("x");
    await page.locator(".lib-search input").press("Backspace");
    await page.waitForTimeout(400);
    expect((await calls(page, "list_clips")).length).toBe(before);

    await page.locator(".lib-search input").fill("zzz");
    await expect.poll(() => page.locator(".empty h2").innerText()).toBe("Nada coincide con «zzz»");
    await page.locator(".lib-search input").fill("");

    await page.getByRole("button", { name: "Más recientes" }).click();
    await page.getByRole("menuitemradio", { name: "Más largos" }).click();
    await expect.poll(() => cardTitles(page).then((t) => t[0])).toBe("Clip de League of Legends");
    expect(await page.locator(".day__head").count()).toBe(0);
    expect(await page.locator(".session-head").count()).toBe(0);
  });

  it("selects with check boxes and shift, runs bulk actions and undoes a trash", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.keyboard.press("Control+a");
    await expect.poll(() => page.locator(".selection-bar__count").innerText()).toBe("8 seleccionados");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".selection-bar").count()).toBe(0);

    const cards = page.locator(".card");
    await cards.nth(0).hover();
    await cards.nth(0).locator(".card__check").click();
    await cards.nth(3).locator(".card__check").click({ modifiers: ["Shift"], force: true });
    await expect.poll(() => page.locator(".selection-bar__count").innerText()).toBe("4 seleccionados");
    expect(await page.locator(".card[data-selected=true] .card__title").allInnerTexts()).toHaveLength(4);

    await page.locator(".selection-bar button", { hasText: "Favoritos" }).click();
    await expect.poll(async () => (await calls(page, "set_favorite")).length).toBe(4);
    expect((await calls(page, "set_favorite")).every((c) => c.args?.favorite === true)).toBe(true);

    await page.locator(".selection-bar button", { hasText: "Papelera" }).click();
    await page.locator(".toast", { hasText: "4 movidos a la papelera" }).waitFor();
    const trashed = (await calls(page, "trash_clips"))[0].args?.ids;
    expect(trashed).toEqual(["c1", "c2", "s1", "c3"]);
    await expect.poll(() => page.locator(".card").count()).toBe(4);
    await page.locator(".toast button", { hasText: "Deshacer" }).click();
    await expect.poll(async () => (await calls(page, "restore_clips"))[0]?.args?.ids).toEqual(trashed);
    await expect.poll(() => page.locator(".card").count()).toBe(8);
  });

  it("deletes from the trash after confirmation and renames from the card menu", async () => {
    const { page } = await mainPage(s);
    await page.locator(".card").first().waitFor();
    await page.locator(".card").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Renombrar" }).click();
    await page.locator(".dialog.rename input").fill("  Mi mejor ace  ");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await calls(page, "rename_clip"))[0]?.args).toEqual({ id: "c1", title: "Mi mejor ace" });
    await expect.poll(() => cardTitles(page).then((t) => t[0])).toBe("Mi mejor ace");

    await page.locator(".side-item", { hasText: "Papelera" }).click();
    await expect.poll(() => cardTitles(page)).toEqual(["Old one"]);
    await page.locator(".card__media").first().click({ modifiers: ["Control"] });
    await page.keyboard.press("Delete");
    await page.locator(".dialog.confirm").waitFor();
    expect(await page.locator("#confirm-title").innerText()).toBe("¿Borrar este elemento para siempre?");
    await page.locator(".dialog.confirm .btn--danger").click();
    await expect.poll(async () => (await calls(page, "delete_forever"))[0]?.args).toEqual({ ids: ["t1"] });
    await page.locator(".empty", { hasText: "La papelera está vacía" }).waitFor();
  });

  it("asks for a montage of a play session's clips, titled after the game and day", async () => {
    const { page } = await mainPage(s);
    await page.locator(".session-head__montage").click();
    const title = page.locator(".dialog.montage input");
    await title.waitFor();
    expect(await title.inputValue()).toMatch(/^Counter-Strike 2 · \d{1,2} \w+/);
    expect(await title.getAttribute("maxlength")).toBe("60");
    await page.keyboard.press("Escape");
    expect(await page.locator(".dialog.montage").count()).toBe(0);
    await page.locator(".session-head__montage").click();
    await page.locator(".dialog-backdrop").click({ position: { x: 10, y: 10 } });
    expect(await page.locator(".dialog.montage").count()).toBe(0);
  });

  it("shows the import progress and the first-run empty state", async () => {
    const { page } = await mainPage(s, { clips: [] });
    await page.locator(".empty h2").waitFor();
    expect(await page.locator(".empty h2").innerText()).toBe("Tu primer clip está a una tecla");
    expect(await page.locator(".empty p").innerText()).toContain("F8");
    await page.waitForLoadState("networkidle");
    await page.screenshot({ path: artifact("library-empty-1320.png") });
    await page.setViewportSize({ width: 980, height: 620 });
    await page.screenshot({ path: artifact("library-empty-980.png") });
    await emit(page, "library://import-progress", { done: 3, total: 12, imported: 2, finished: false });
    await page.locator(".side-item--progress", { hasText: "Importando 3 de 12…" }).waitFor();
    expect(await page.locator(".import-bar").getAttribute("aria-valuenow")).toBe("3");
    await emit(page, "library://import-progress", { done: 12, total: 12, imported: 10, finished: true });
    await page.locator(".toast", { hasText: "10 clips importados" }).waitFor();
    // Importing the same folder again finds nothing left, and says so.
    await emit(page, "library://import-progress", { done: 0, total: 0, imported: 0, finished: true });
    await page.locator(".toast", { hasText: "No se encontró nada nuevo que importar" }).waitFor();
  });

  it("previews a clip after the pointer rests on it, never a screenshot", async () => {
    const { page } = await mainPage(s);
    const first = page.locator(".card").first();
    await first.waitFor();
    await first.locator(".card__media").hover();
    await first.locator("video").waitFor();
    await expect.poll(() => first.locator("video").getAttribute("data-playing")).toBe("true");
    await page.mouse.move(5, 300);
    expect(await first.locator("video").count()).toBe(0);
    const shot = page.locator('.card[data-kind="screenshot"]');
    await shot.locator(".card__media").hover();
    await page.waitForTimeout(600);
    expect(await shot.locator("video").count()).toBe(0);
    await page.mouse.move(5, 300);
    await first.locator(".card__media").hover();
    await page.waitForTimeout(150);
    await page.mouse.move(5, 300);
    await page.waitForTimeout(400);
    expect(await page.locator(".card video").count()).toBe(0);
  });

  it("imports a picked folder, reports a refused picker or import, ignores a cancelled picker", async () => {
    const { page } = await mainPage(s, { pickedFolder: "/home/player/Videos/Old clips" });
    await page.locator(".side-item", { hasText: "Medal" }).click();
    await expect.poll(async () => (await calls(page, "import_folder"))[0]?.args).toEqual({ path: "/home/player/Videos/Medal" });
    await page.locator(".side-item", { hasText: "Elige una carpeta" }).click();
    await expect.poll(async () => (await calls(page, "import_folder"))[1]?.args).toEqual({ path: "/home/player/Videos/Old clips" });
    const { page: refused } = await mainPage(s, { fail: { "plugin:dialog|open": "dialog not allowed", import_folder: "Esa carpeta no sirve" } });
    await refused.locator(".side-item", { hasText: "Elige una carpeta" }).click();
    await refused.locator(".toast", { hasText: "dialog not allowed" }).waitFor();
    await refused.locator(".side-item", { hasText: "Medal" }).click();
    await refused.locator(".toast", { hasText: "Esa carpeta no sirve" }).waitFor();
    const { page: cancelled } = await mainPage(s, { pickedFolder: null });
    await cancelled.locator(".side-item", { hasText: "Elige una carpeta" }).click();
    await expect.poll(async () => (await calls(cancelled, "plugin:dialog|open")).length).toBe(1);
    await cancelled.waitForTimeout(100);
    expect(await calls(cancelled, "import_folder")).toEqual([]);
  });

  it("builds only the rows near the viewport in a large library, wherever it is scrolled", async () => {
    const { page } = await mainPage(s, { generateClips: 300 });
    await page.locator(".card__title").first().waitFor();
    const area = page.locator(".lib-scroll");
    // What the viewport shows at a scroll position: on the first frame, cards
    // or their stand-ins, never a blank; once the cards have followed, the
    // built cards, those in view, and whether the laid-out list is as tall as
    // the stand-ins claimed.
    const look = (top: number) =>
      area.evaluate(async (el, y) => {
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const box = () => el.getBoundingClientRect();
        const inView = (selector: string) =>
          [...el.querySelectorAll(selector)].filter((c) => {
            const r = c.getBoundingClientRect();
            return r.bottom > box().top && r.top < box().bottom;
          }).length;
        el.scrollTop = y;
        await frame();
        await frame();
        const covered = inView(".card") + inView(".card-standin") > 0;
        const until = performance.now() + 10_000;
        while ((inView(".card-standin") > 0 || inView(".card") === 0) && performance.now() < until) await frame();
        const cards = [...el.querySelectorAll(".card")].map((c) => c.getBoundingClientRect());
        const list = el.querySelector(".lib-list")!.getBoundingClientRect();
        const last = cards[cards.length - 1];
        return {
          covered,
          built: cards.length,
          inView: inView(".card"),
          standIns: inView(".card-standin"),
          height: el.scrollHeight,
          top: el.scrollTop,
          lastBottom: last ? last.bottom : 0,
          listBottom: list.bottom,
        };
      }, top);
    const start = await look(0);
    expect(start.built).toBeGreaterThan(0);
    expect(start.built).toBeLessThan(150);
    expect(start.inView).toBeGreaterThan(0);
    for (const share of [0.1, 0.33, 0.5, 0.77, 0.95]) {
      const at = await look(Math.round(start.height * share));
      expect(at.covered).toBe(true);
      expect(at.height).toBe(start.height);
      expect(at.inView).toBeGreaterThan(0);
      expect(at.standIns).toBe(0);
      expect(at.built).toBeLessThan(150);
    }
    const end = await look(start.height);
    expect(end.height).toBe(start.height);
    expect(end.inView).toBeGreaterThan(0);
    // The last clip's card closes the list: nothing stands in for more below it.
    expect(Math.abs(end.listBottom - end.lastBottom - 12)).toBeLessThan(1);
    // Scrolling back to the top finds the first cards built again.
    expect((await look(0)).inView).toBe(start.inView);
    await page.keyboard.press("Control+a");
    await expect.poll(() => page.locator(".selection-bar__count").innerText()).toBe("300 seleccionados");

    // A large window shows more cards than a small one builds: all of them are
    // there, down to the window's bottom. (How many depends on the day headings
    // the generated dates bring, which move with the clock; cards in view are
    // built a few rows a frame, which takes a while on a busy machine.)
    const { page: wide } = await mainPage(s, { generateClips: 300, viewport: { width: 2560, height: 1440 } });
    await wide.locator(".card__title").first().waitFor();
    const shown = () =>
      wide.locator(".lib-scroll").evaluate((el) => {
        const box = el.getBoundingClientRect();
        const cards = [...el.querySelectorAll(".card")].map((c) => c.getBoundingClientRect());
        const inView = cards.filter((r) => r.bottom > box.top && r.top < box.bottom).length;
        return { inView, toTheBottom: cards.some((r) => r.bottom >= box.bottom) };
      });
    await expect.poll(shown).toEqual({ inView: expect.any(Number), toTheBottom: true });
    expect((await shown()).inView).toBeGreaterThan(start.inView);
  });

  it("keeps relative times true as time passes, all from one clock", async () => {
    const clip = (id: string, ago: number) => ({
      id, kind: "clip", path: `/home/player/Videos/TALVO Clips/${id}.mp4`, thumbnailPath: null, ago, durationMs: 30000,
      width: 1920, height: 1080, fps: 60, sizeBytes: 1000, audioTracks: 1, gameId: "cs2", gameName: "Counter-Strike 2",
      trigger: "hotkey", markers: [], title: id, favorite: false, deletedAgo: null,
    });
    const { page } = await openPage(s.browser, s.server.url, { clips: [clip("newer", 50_000), clip("older", 170_000)] });
    await page.clock.install();
    await page.goto(`${s.server.url}/`);
    await page.locator(".card").nth(1).waitFor();
    // The clock runs while the page loads, which takes seconds on a busy
    // machine: from here on it moves only when told, from the page's load.
    const loadedAt = await page.evaluate(
      () => (window as unknown as { __TALVO_MOCK__: { fixtures: { clips: { createdAt: number }[] } } }).__TALVO_MOCK__.fixtures.clips[0].createdAt + 50_000,
    );
    await page.clock.pauseAt(loadedAt + 30_000);
    const times = () => page.locator(".card__meta span:last-child").allInnerTexts();
    await expect.poll(times).toEqual(["hace 1 minuto", "hace 3 minutos"]);
    await page.clock.runFor(60_000);
    await expect.poll(times).toEqual(["hace 2 minutos", "hace 4 minutos"]);
    await page.clock.runFor(3_600_000);
    await expect.poll(times).toEqual(["hace 1 hora", "hace 1 hora"]);
  });

  it("keeps a card's menu open while the grid scrolls its card away, and acts on that card", async () => {
    const { page } = await mainPage(s, { generateClips: 300 });
    await page.locator(".card__title").first().waitFor();
    const area = page.locator(".lib-scroll");
    const scrollBy = (dy: number) => area.evaluate((el, d) => el.scrollBy(0, d), dy);
    const first = page.locator(".card").first();
    const title = await first.locator(".card__title").innerText();
    await first.click({ button: "right" });
    await page.locator(".menu").waitFor();
    await page.waitForTimeout(400); // the opening animation
    const placed = await page.locator(".menu").boundingBox();
    // Far enough for the windowed list to drop the card the menu belongs to.
    await scrollBy(2400);
    await expect.poll(() => page.locator(".card__title", { hasText: title }).count()).toBe(0);
    expect(await page.locator(".menu").count()).toBe(1);
    expect(await page.locator(".menu").boundingBox()).toEqual(placed);
    await page.getByRole("menuitem", { name: "Renombrar" }).click();
    expect(await page.locator(".dialog.rename input").getAttribute("placeholder")).toBe(title);
    await page.keyboard.press("Escape");
    // A press elsewhere still closes it.
    await page.locator(".card").nth(4).click({ button: "right" });
    await page.locator(".menu").waitFor();
    await page.locator(".lib-toolbar__title").click();
    await expect.poll(() => page.locator(".menu").count()).toBe(0);
  });

  it("keeps a menu inside the window, its first entry focused when opened by key, Up never wrapping onto trash", async () => {
    const { page } = await mainPage(s, { generateClips: 40, viewport: { width: 1320, height: 840 } });
    await page.locator(".card__title").first().waitFor();
    // Every card of the second row: its menu rises above the button or fits below, never past the bottom.
    const row = await page.locator(".card").evaluateAll((cards) => {
      const top = cards[0].getBoundingClientRect().top;
      const second = cards.map((c, i) => [i, c.getBoundingClientRect().top] as const).find(([, y]) => y > top + 10);
      return second ? second[0] : -1;
    });
    expect(row).toBeGreaterThan(0);
    const more = page.locator(".card").nth(row).getByRole("button", { name: "Más opciones" });
    await more.focus();
    await page.keyboard.press("Enter");
    const menu = page.locator(".menu");
    await menu.waitFor();
    // Settled (the opening animation over): the whole menu is on screen.
    await page.waitForTimeout(400);
    const box = (await menu.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(8);
    expect(box.y + box.height).toBeLessThanOrEqual(840 - 8 + 0.5);
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    expect(await focused()).toBe("Abrir");
    await page.keyboard.press("ArrowUp");
    expect(await focused()).toBe("Abrir");
    expect(await page.locator(".menu__item[data-active=true]").innerText()).toBe("Abrir");
    await page.keyboard.press("End");
    expect(await focused()).not.toContain("Mover a la papelera");
    await page.keyboard.press("Escape");
    await expect.poll(() => menu.count()).toBe(0);
    // The focus is back on the button that opened it; Tab closes a menu the same way.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Más opciones");
    await page.keyboard.press("Enter");
    await menu.waitFor();
    await page.keyboard.press("Tab");
    await expect.poll(() => menu.count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Más opciones");
  });

  it("moves through the cards with the arrows, one tab stop for the grid, and opens one with Enter", async () => {
    const { page } = await mainPage(s, { generateClips: 300 });
    await page.locator(".card__title").first().waitFor();
    const active = () =>
      page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        return el?.classList.contains("card") ? el.querySelector(".card__title")!.textContent : (el?.getAttribute("aria-label") ?? el?.textContent ?? "");
      });
    const titles = await page.locator(".card .card__title").allTextContents();
    // Titles repeat ("Clip de <game>" for untitled clips): a card's place is told by its clip.
    const ids = await page.locator(".card").evaluateAll((cards) => cards.map((c) => c.getAttribute("data-clip-id")));
    const activeId = () => page.evaluate(() => document.activeElement?.getAttribute("data-clip-id") ?? null);
    const columns = await page.locator(".card").evaluateAll((cards) => {
      const top = cards[0].getBoundingClientRect().top;
      return cards.filter((c) => Math.abs(c.getBoundingClientRect().top - top) < 1).length;
    });
    // One card of the grid takes Tab; the others are out of the Tab order, their buttons too.
    expect(await page.locator('.card[tabindex="0"]').count()).toBe(1);
    expect(await page.locator('.card [tabindex="0"]').count()).toBe(4);
    await page.locator(".card").first().focus();
    await expect.poll(active).toBe(titles[0]);
    await page.keyboard.press("ArrowRight");
    await expect.poll(active).toBe(titles[1]);
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await expect.poll(active).toBe(titles[0]);
    // The tab stop follows: the card just left is out of the Tab order.
    await page.keyboard.press("ArrowDown");
    const below = await active();
    expect(await page.locator('.card[tabindex="0"] .card__title').innerText()).toBe(below);
    // Tab goes into the focused card's own buttons, then out of the grid.
    await page.keyboard.press("Tab");
    await expect.poll(active).toBe("Seleccionar");
    for (const name of ["Añadir a favoritos", "Copiar clip", "Más opciones"]) {
      await page.keyboard.press("Tab");
      await expect.poll(active).toContain(name);
    }
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    // Far down the list: the windowed grid builds the row before the focus lands on it. A page at a time,
    // each press waiting for the focus to land...
    const from = await activeId();
    for (let i = 0; i < 12; i++) {
      const was = await activeId();
      await page.keyboard.press("PageDown");
      await expect.poll(async () => [null, was].includes(await activeId())).toBe(false);
    }
    const deep = await activeId();
    expect(ids.slice(0, columns * 4)).not.toContain(deep);
    // ... and the same presses in a burst, faster than the rows are built, land on the same card: a key pressed
    // while the focus is on its way moves on from the card chosen, and none is lost.
    await page.keyboard.press("Home");
    await expect.poll(activeId).toBe(ids[0]);
    await page.keyboard.press("ArrowDown");
    await expect.poll(activeId).toBe(from);
    for (let i = 0; i < 12; i++) await page.keyboard.press("PageDown");
    await expect.poll(activeId).toBe(deep);
    await page.keyboard.press("End");
    // The list's last card: the focus is on the last card built, in sight, and less than a card's height of the
    // grid is left below the window (read at each poll, as the windowed grid builds the end's rows once it is
    // there; the card focused before End is the last one built for a moment, far above the window).
    await expect
      .poll(() =>
        page.evaluate(() => {
          const scroll = document.querySelector(".lib-scroll");
          const cards = document.querySelectorAll(".card");
          const last = cards[cards.length - 1];
          if (!scroll || !last || document.activeElement !== last) return false;
          const area = scroll.getBoundingClientRect();
          const card = last.getBoundingClientRect();
          if (card.bottom <= area.top || card.top >= area.bottom) return false;
          return scroll.scrollHeight - (scroll.scrollTop + scroll.clientHeight) < card.height;
        }),
      )
      .toBe(true);
    // Home straight after End, before the end's rows are all built, is not lost either.
    await page.keyboard.press("Home");
    await expect.poll(activeId).toBe(ids[0]);
    await page.keyboard.press("End");
    await page.keyboard.press("Home");
    await expect.poll(active).toBe(titles[0]);
    await page.keyboard.press("Enter");
    await page.locator(".viewer").waitFor();
    expect(await page.locator(".viewer").getAttribute("aria-label")).toBe(titles[0]);
  });

  it("keeps the keyboard in the grid when the focused card's row is scrolled out of the page", async () => {
    const { page } = await mainPage(s, { generateClips: 300 });
    await page.locator(".card__title").first().waitFor();
    const ids = await page.locator(".card").evaluateAll((cards) => cards.map((c) => c.getAttribute("data-clip-id")));
    const activeId = () => page.evaluate(() => document.activeElement?.getAttribute("data-clip-id") ?? null);
    await page.locator(".card").nth(1).focus();
    await expect.poll(activeId).toBe(ids[1]);
    // Scrolled far away as a wheel would: the card's row leaves the page, the list holds the focus.
    await page.evaluate(() => document.querySelector(".lib-scroll")!.scrollBy(0, 8000));
    await expect.poll(() => page.evaluate((id) => !document.querySelector(`.card[data-clip-id="${id}"]`), ids[1])).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("lib-list") ?? false)).toBe(true);
    // A key moves on from the card that had the focus, brought back into sight.
    await page.keyboard.press("ArrowRight");
    await expect.poll(activeId).toBe(ids[2]);
    const inSight = await page.evaluate(() => {
      const area = document.querySelector(".lib-scroll")!.getBoundingClientRect();
      const card = document.activeElement!.getBoundingClientRect();
      return card.bottom > area.top && card.top < area.bottom;
    });
    expect(inSight).toBe(true);
    // Scrolled back by hand, the card that had the focus takes it again.
    await page.evaluate(() => document.querySelector(".lib-scroll")!.scrollBy(0, 8000));
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("lib-list") ?? false)).toBe(true);
    await page.evaluate(() => document.querySelector(".lib-scroll")!.scrollTo(0, 0));
    await expect.poll(activeId).toBe(ids[2]);
    // Gone elsewhere meanwhile (the search field), the user keeps the focus there when the card comes back.
    await page.evaluate(() => document.querySelector(".lib-scroll")!.scrollBy(0, 8000));
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("lib-list") ?? false)).toBe(true);
    await page.locator(".lib-search input").focus();
    await page.evaluate(() => document.querySelector(".lib-scroll")!.scrollTo(0, 0));
    await expect.poll(() => page.evaluate((id) => !!document.querySelector(`.card[data-clip-id="${id}"]`), ids[2])).toBe(true);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await page.evaluate(() => document.activeElement?.closest(".lib-search") !== null)).toBe(true);
  });

  it("fits the minimum window size", async () => {
    const { page } = await mainPage(s, { viewport: { width: 980, height: 620 } });
    await page.locator(".card").first().waitFor();
    await page.waitForLoadState("networkidle");
    expect(await page.locator(".hint-keys").isVisible()).toBe(false);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    expect(overflow).toBe(false);
    await page.screenshot({ path: artifact("library-980.png") });
  });
});

describe("games view", () => {
  it("lists one tile per game and opens the library filtered to it", async () => {
    for (const viewport of [{ width: 1320, height: 840 }, { width: 980, height: 620 }]) {
      const { page } = await mainPage(s, { viewport });
      await page.getByRole("button", { name: "Juegos" }).click();
      await page.locator(".game-tile").first().waitFor();
      expect(await page.locator(".game-tile__name").allInnerTexts()).toEqual(["Counter-Strike 2", "Dota 2", "Escritorio", "VALORANT", "League of Legends"]);
      expect(await page.locator(".games__head p").innerText()).toMatch(/^5 juegos · /);
      await page.waitForLoadState("networkidle");
      await page.screenshot({ path: artifact(`games-${viewport.width}.png`) });
    }
    const { page } = await mainPage(s);
    await page.getByRole("button", { name: "Juegos" }).click();
    await page.locator(".game-tile", { hasText: "Dota 2" }).click();
    await expect.poll(() => cardTitles(page)).toEqual(["Rampage en mid"]);
    expect(await page.locator(".lib-toolbar__title").innerText()).toBe("Dota 2");
  });

  it("shows its empty state without games", async () => {
    const { page } = await mainPage(s, { clips: [] });
    await page.getByRole("button", { name: "Juegos" }).click();
    await page.locator(".games .empty h2", { hasText: "Aún no hay juegos" }).waitFor();
    expect(await page.locator(".games__head p").count()).toBe(0);
  });
});
