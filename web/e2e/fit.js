// Layout checks run inside the page, in Chromium (viewer.test.ts,
// editor.test.ts) and in the real program's web view
// (native/tests/e2e/main_road.py, editor_road.py): what of the viewer or the
// editor's inspector is cut or reaches past the window. Defines window.__fit.
window.__fit = {
  // Problems of the editor's inspector, all of its sections, as short texts.
  inspectorProblems() {
    const out = [];
    const name = (el) => `${el.tagName.toLowerCase()}.${String(el.getAttribute("class") ?? "").trim().replace(/\s+/g, ".")}`;
    const scroll = document.querySelector(".insp .insp__scroll");
    if (!scroll) return ["no inspector"];
    if (scroll.scrollWidth > scroll.clientWidth + 1) out.push(`scrolls sideways by ${scroll.scrollWidth - scroll.clientWidth}px`);
    const box = scroll.getBoundingClientRect();
    const right = Math.min(box.left + scroll.clientLeft + scroll.clientWidth, window.innerWidth);
    for (const el of scroll.querySelectorAll("*")) {
      const b = el.getBoundingClientRect();
      if (b.width === 0 || b.height === 0) continue;
      if (b.left < box.left - 0.5 || b.right > right + 0.5) out.push(`${name(el)} stands outside the panel (${Math.round(b.left)}–${Math.round(b.right)} of ${Math.round(box.left)}–${Math.round(right)})`);
    }
    // Field labels, buttons and headings are never cut (the item's title may end in an ellipsis).
    for (const el of scroll.querySelectorAll("button, input, select, label > span, h3")) {
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible") out.push(`${name(el)} is cut (${el.scrollWidth} > ${el.clientWidth})`);
    }
    return out;
  },
  // Problems of the details panel as laid out now, as short texts.
  problems() {
    const W = window.innerWidth;
    const H = window.innerHeight;
    const out = [];
    const name = (el) => `${el.tagName.toLowerCase()}.${String(el.className).trim().replace(/\s+/g, ".")}`;
    const panel = document.querySelector(".details");
    if (!panel) return ["no details panel"];
    const scroll = panel.querySelector(".details__scroll");
    if (scroll.scrollWidth > scroll.clientWidth + 1) out.push(`scrolls sideways by ${scroll.scrollWidth - scroll.clientWidth}px`);
    for (const el of panel.querySelectorAll("*")) {
      const b = el.getBoundingClientRect();
      if (b.width === 0 || b.height === 0) continue;
      if (b.left < -0.5 || b.right > W + 0.5) out.push(`${name(el)} leaves the window sideways (${Math.round(b.left)}–${Math.round(b.right)} of ${W})`);
      // The scrolling body may run below the window; everything else stays in it.
      if (!scroll.contains(el) && b.bottom > H + 0.5) out.push(`${name(el)} leaves the window below (${Math.round(b.bottom)} of ${H})`);
    }
    // Controls and their texts are never cut (the file path's ellipsis at its start is meant).
    for (const el of panel.querySelectorAll("button, button *, .chip, .facts dt, .facts dd, .moment *, h2, h3")) {
      if (el.closest(".file-path > span")) continue;
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible") out.push(`${name(el)} is cut (${el.scrollWidth} > ${el.clientWidth})`);
    }
    const chips = panel.querySelector(".details__discord .key-chips");
    const share = panel.querySelector(".details__discord");
    if (chips && share) {
      const c = chips.getBoundingClientRect();
      const s = share.getBoundingClientRect();
      if (c.right > s.right + 0.5 || c.bottom > s.bottom + 0.5) out.push("the share button's key caps stand outside it");
      const label = share.querySelector(".details__discord__label").getBoundingClientRect();
      if (label.right > c.left + 0.5 && label.bottom > c.top + 0.5 && label.top < c.bottom - 0.5) out.push("the share label runs under its key caps");
    }
    return out;
  },
  // The tooltip bubble of a hovered element: [left, top, right, bottom], or null when none shows.
  tipBox(el) {
    const cs = getComputedStyle(el, "::after");
    if (!cs.content || cs.content === "none" || cs.content === "normal") return null;
    const r = el.getBoundingClientRect();
    const width = parseFloat(cs.width);
    const height = parseFloat(cs.height);
    const m = new DOMMatrix(cs.transform === "none" ? undefined : cs.transform);
    const left = cs.left !== "auto" ? r.left + el.clientLeft + parseFloat(cs.left) : r.left + el.clientLeft + el.clientWidth - parseFloat(cs.right) - width;
    const top = cs.top !== "auto" ? r.top + el.clientTop + parseFloat(cs.top) : r.top + el.clientTop + el.clientHeight - parseFloat(cs.bottom) - height;
    return [left + m.m41, top + m.m42, left + m.m41 + width, top + m.m42 + height];
  },
};
