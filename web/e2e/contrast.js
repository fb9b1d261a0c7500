// Reads, from computed styles, the contrast of every piece of text inside a
// part of the page against what is drawn behind it, and lists the pieces
// below the level that normal text (4.5:1) or large text (3:1) needs.
// Injected into the page by contrast.test.ts; defines window.__contrast.
(() => {
  function parseColor(text) {
    if (!text || text === "transparent") return [0, 0, 0, 0];
    let m = /^rgba?\(([^)]+)\)$/.exec(text);
    if (m) {
      const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [p[0] / 255, p[1] / 255, p[2] / 255, p.length > 3 ? p[3] : 1];
    }
    m = /^color\(srgb ([^)]+)\)$/.exec(text);
    if (m) {
      const p = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    }
    // Any other notation: let the engine turn it into rgb() on a scratch element.
    const probe = document.createElement("i");
    probe.style.color = text;
    document.body.appendChild(probe);
    const rgb = getComputedStyle(probe).color;
    probe.remove();
    if (rgb === text) throw new Error("colour not read: " + text);
    return parseColor(rgb);
  }

  // `top` (with its alpha) drawn over the opaque `under`.
  function over(top, under) {
    const a = top[3];
    return [top[0] * a + under[0] * (1 - a), top[1] * a + under[1] * (1 - a), top[2] * a + under[2] * (1 - a), 1];
  }

  function luminance(c) {
    const lin = (v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
  }

  function ratio(a, b) {
    const x = luminance(a);
    const y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }

  // The opaque colour behind `el`: its own and its ancestors' backgrounds,
  // composed from the first opaque one up. Also whether a picture (an image,
  // a video, a gradient) lies behind, where no single colour tells.
  function backdrop(el) {
    const layers = [];
    let picture = false;
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.backgroundImage !== "none") picture = true;
      const bg = parseColor(style.backgroundColor);
      if (bg[3] > 0) layers.push(bg);
      if (bg[3] >= 0.999) break;
      // An image or video drawn under this box by a sibling (card thumbnails, players).
      if (node !== el && [...node.children].some((c) => /^(IMG|VIDEO|CANVAS)$/.test(c.tagName) && !c.contains(el))) picture = true;
    }
    let base = parseColor(getComputedStyle(document.body).backgroundColor);
    if (base[3] < 0.999) base = over(base, parseColor(getComputedStyle(document.documentElement).backgroundColor || "#111315"));
    if (base[3] < 0.999) base = [0.067, 0.075, 0.082, 1];
    for (let i = layers.length - 1; i >= 0; i--) base = over(layers[i], base);
    return { color: base, picture };
  }

  // The opacity the element is drawn with, its ancestors' included.
  function opacityOf(el) {
    let o = 1;
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) o *= Number(getComputedStyle(node).opacity);
    return o;
  }

  // Disabled controls are exempt: their text says that they cannot be used.
  function disabled(el) {
    return el.closest("button:disabled, input:disabled, select:disabled, textarea:disabled, [aria-disabled='true'], [data-disabled='true']") !== null;
  }

  function shown(el) {
    const style = getComputedStyle(el);
    if (style.visibility !== "visible" || style.display === "none") return false;
    const r = el.getBoundingClientRect();
    // Hidden for the eye but kept for assistive technology (clipped to a pixel).
    return r.width > 1 && r.height > 1 && style.clipPath !== "inset(50%)";
  }

  function isLarge(style) {
    const size = parseFloat(style.fontSize);
    const weight = Number(style.fontWeight) || 400;
    return size >= 24 || (size >= 18.66 && weight >= 700);
  }

  function describe(el) {
    const cls = typeof el.className === "string" && el.className ? "." + el.className.trim().split(/\s+/).join(".") : "";
    return el.tagName.toLowerCase() + cls;
  }

  function check(root, label) {
    const failures = [];
    const seen = new Set();
    let checked = 0;
    let overPictures = 0;
    const measure = (el, colorText, what) => {
      const style = getComputedStyle(el);
      const fg = parseColor(colorText);
      const alpha = fg[3] * opacityOf(el);
      if (alpha < 0.05) return; // not drawn
      const back = backdrop(el);
      if (back.picture) {
        overPictures++;
        return;
      }
      const text = over([fg[0], fg[1], fg[2], alpha], back.color);
      const r = ratio(text, back.color);
      const need = isLarge(style) ? 3 : 4.5;
      checked++;
      if (r + 1e-6 < need) failures.push(`${label}: ${describe(el)} ${JSON.stringify(what.slice(0, 40))} ${r.toFixed(2)}:1 < ${need}`);
    };
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      const el = node.parentElement;
      if (!text || !el || seen.has(el) || !shown(el) || disabled(el)) continue;
      if (el.closest("svg")) continue;
      seen.add(el);
      measure(el, getComputedStyle(el).color, text);
    }
    // Placeholders are text too.
    for (const input of root.querySelectorAll("input[placeholder], textarea[placeholder]")) {
      if (input.value !== "" || !shown(input) || disabled(input)) continue;
      measure(input, getComputedStyle(input, "::placeholder").color, "placeholder " + input.placeholder);
    }
    return { checked, overPictures, failures };
  }

  window.__contrast = { check, ratio: (a, b) => ratio(parseColor(a), parseColor(b)) };
})();
