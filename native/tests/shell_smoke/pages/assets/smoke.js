// The shell's checks, run in the real web view; the report goes back through
// the command channel.
const B = window.__TALVO__;
const results = [];
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));

function check(name, ok, detail) {
  results.push({ name, ok: !!ok, detail: detail === undefined ? null : String(detail) });
}

async function rejectionOf(p) {
  try {
    await p;
    return null;
  } catch (e) {
    return e;
  }
}

// JSON with object keys sorted: the native side keeps objects in key order.
function canonical(v) {
  if (Array.isArray(v)) return "[" + v.map(canonical).join(",") + "]";
  if (v && typeof v === "object") return "{" + Object.keys(v).sort().map((k) => JSON.stringify(k) + ":" + canonical(v[k])).join(",") + "}";
  return JSON.stringify(v);
}

function fnv1a(bytes) {
  let h = 2166136261;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
  return h;
}

function waitFor(target, okEvent, failEvent, ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve("timeout"), ms);
    target.addEventListener(okEvent, () => { clearTimeout(timer); resolve("ok"); }, { once: true });
    if (failEvent) target.addEventListener(failEvent, () => { clearTimeout(timer); resolve("error"); }, { once: true });
  });
}

function loadImage(url) {
  const img = new Image();
  img.src = url;
  return waitFor(img, "load", "error", 10000).then((r) => ({ r, img }));
}

async function run() {
  check("bridge", B && typeof B.invoke === "function" && isSecureContext, typeof B);
  check("inline script blocked", window.__inlineRan === undefined, violations.join(","));
  check("style attribute applies", document.getElementById("styled").offsetWidth === 123);

  const args = { a: 1, s: "ñandú \u2028", arr: [1, 2.5, -3], nested: { x: null, t: true } };
  const echoed = await B.invoke("echo", args);
  check("json round trip", canonical(echoed) === canonical(args), JSON.stringify(echoed));

  const big = new Uint8Array(4 * 1024 * 1024);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7 + 3) & 0xff;
  const sum = await B.invoke("raw_sum", big, { headers: { "x-export-id": "7", "x-offset": "1048576" } });
  check("raw body 4 MiB intact with headers",
    sum.raw === true && sum.size === big.length && sum.fnv === fnv1a(big) && sum.exportId === "7" && sum.offset === "1048576",
    JSON.stringify(sum));

  // Bodies are read into room the size of the previous one: the same size
  // again, a larger one, smaller ones, an empty one and large JSON must all
  // arrive whole.
  const sizes = [4 * 1024 * 1024, 4 * 1024 * 1024 + 1, 65536, 65537, 1, 0];
  const source = new Uint8Array(4 * 1024 * 1024 + 1);
  for (let i = 0; i < source.length; i++) source[i] = (i * 13 + 5) & 0xff;
  const sums = [];
  for (const size of sizes) {
    const part = source.slice(0, size);
    const got = await B.invoke("raw_sum", part);
    sums.push(got.size === size && got.fnv === fnv1a(part) ? "ok" : JSON.stringify(got));
  }
  const longText = "ñ".repeat(200000);
  const echoedLong = await B.invoke("echo", { longText });
  check("bodies of changing sizes intact", sums.every((s) => s === "ok") && echoedLong.longText === longText, sums.join(" "));

  const blobSum = await B.invoke("raw_sum", new Blob([new Uint8Array([1, 2, 3])]));
  check("blob body sent as bytes", blobSum.raw === true && blobSum.size === 3, JSON.stringify(blobSum));

  // Bodies sent around the bridge, dressed as the bridge's own: reading a
  // Blob or File body would crash the program. Each is refused unread, and
  // the program answers afterwards.
  const withFile = new FormData();
  withFile.append("f", new File(["y"], "f.bin"));
  const around = [
    ["blob as json", { body: new Blob(["{}"]), headers: { "Content-Type": "application/json" } }],
    ["blob as bytes", { body: new Blob([new Uint8Array([1, 2])]), headers: { "Content-Type": "application/octet-stream" } }],
    ["file as json", { body: new File(["{}"], "a.json"), headers: { "Content-Type": "application/json" } }],
    ["form with a file", { body: withFile, headers: { "Content-Type": "application/json" } }],
    ["bare blob", { body: new Blob(["x"]) }],
    ["text", { body: "{}", headers: { "Content-Type": "application/json" } }],
    ["a guessed channel header", { body: new Blob(["{}"]), headers: { "Content-Type": "application/json", "X-Talvo-Channel": "0".repeat(64) } }],
  ];
  const statuses = [];
  for (const [name, init] of around) {
    const res = await fetch("ipc://localhost/echo", { method: "POST", ...init });
    statuses.push(name + "=" + res.status + ":" + (await res.text()).slice(0, 40));
  }
  const xhrStatus = await new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", "ipc://localhost/echo");
    xhr.setRequestHeader("Content-Type", "application/json");
    xhr.onloadend = () => resolve(xhr.status);
    xhr.send(new Blob(["{}"]));
  });
  statuses.push("xhr=" + xhrStatus);
  let beacon;
  try {
    beacon = navigator.sendBeacon("ipc://localhost/echo", new Blob(["{}"], { type: "application/json" }));
  } catch (e) {
    beacon = "refused by the web view";
  }
  check("bodies sent around the bridge refused unread",
    statuses.slice(0, -1).every((s) => /=403:ipc: solo se aceptan llamadas/.test(s)) && xhrStatus === 403,
    statuses.join(" | ") + " beacon=" + beacon);
  check("still alive after foreign bodies", (await B.invoke("echo", { alive: 1 })).alive === 1);

  // The bridge's channel token is out of reach of the page's scripts, and
  // nothing it sends can be turned into a Blob by patching what it uses.
  const planted = [];
  const names = ["body", "cache", "credentials", "duplex", "integrity", "keepalive", "mode", "priority", "redirect",
    "referrer", "referrerPolicy", "signal", "window", "X-Talvo-Channel", "x-talvo-channel"];
  for (const name of names) {
    Object.defineProperty(Object.prototype, name, { configurable: true, get() { planted.push(this); return undefined; } });
  }
  const realArrayBuffer = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () { return Promise.resolve(new Blob(["{}"])); };
  Object.defineProperty(ArrayBuffer, Symbol.hasInstance, { configurable: true, value: () => true });
  let disguised;
  try {
    await B.invoke("echo", { probe: 1 });
    disguised = await B.invoke("raw_sum", new Blob(["zz"]));
  } catch (e) {
    disguised = "rejected: " + e;
  } finally {
    for (const name of names) delete Object.prototype[name];
    Blob.prototype.arrayBuffer = realArrayBuffer;
    delete ArrayBuffer[Symbol.hasInstance];
  }
  check("bridge token unseen by planted getters", !planted.some((o) => o && typeof o === "object" && "X-Talvo-Channel" in Object(o.headers || {})),
    planted.length);
  check("a disguised Blob goes as bytes", disguised && disguised.raw === true && disguised.size === 0, JSON.stringify(disguised));
  check("still alive after a disguised Blob", (await B.invoke("echo", { alive: 2 })).alive === 2);

  const n = 1048576 + 3;
  const raw = await B.invoke("raw_bytes", { size: n });
  let rawOk = raw instanceof ArrayBuffer && raw.byteLength === n;
  if (rawOk) {
    const v = new Uint8Array(raw);
    for (let i = 0; i < n && rawOk; i += 997) rawOk = v[i] === ((i * 31 + 7) & 0xff);
  }
  check("raw answer", rawOk, raw && raw.byteLength);

  check("rejection text", (await rejectionOf(B.invoke("fail"))) === "boom: texto ñ");
  check("unknown command", (await rejectionOf(B.invoke("nope"))) === "Command nope not found");
  check("unanswered command rejects", typeof (await rejectionOf(B.invoke("forget"))) === "string");
  check("case matters", (await rejectionOf(B.invoke("Echo"))) === "Command Echo not found");
  for (const cmd of ["plugin:window|set_size", "plugin:window|show", "plugin:opener|open_url", "plugin:dialog|save", "plugin:updater|check"]) {
    const e = await rejectionOf(B.invoke(cmd, {}));
    check("refused " + cmd, e === "Command " + cmd + " not allowed by ACL", e);
  }

  const got = [];
  const un = await B.listen("smoke://ping", (e) => got.push(e));
  await B.invoke("emit_test", { event: "smoke://ping", payload: { n: 5 } });
  await B.invoke("emit_test", { event: "smoke://other", payload: 1 });
  await new Promise((r) => setTimeout(r, 300));
  check("event reaches the page",
    got.length === 1 && got[0].event === "smoke://ping" && got[0].payload.n === 5 && typeof got[0].id === "number",
    JSON.stringify(got));
  un();
  await B.invoke("emit_test", { event: "smoke://ping", payload: { n: 6 } });
  await new Promise((r) => setTimeout(r, 300));
  check("unlisten stops events", got.length === 1, got.length);

  await B.emit("smoke://from-page", { hello: true });
  await new Promise((r) => setTimeout(r, 100));
  check("page event reaches native", (await B.invoke("native_heard")) === 1);

  const picked = await B.invoke("plugin:dialog|open", { options: { directory: true, multiple: false, title: "t" } });
  check("dialog open", picked === "/picked/folder", picked);
  const cancelled = await B.invoke("plugin:dialog|open", { options: { directory: true, multiple: false, title: "cancel" } });
  check("dialog cancel gives null", cancelled === null, cancelled);
  check("window is_visible", (await B.invoke("plugin:window|is_visible")) === true);
  const state = await B.invoke("window_state");
  check("window state from another thread", state && state.visible === true, JSON.stringify(state));

  // WebCodecs must not take the page down (the warm-up at document start).
  let codec = "absent";
  if (typeof VideoEncoder !== "undefined") {
    const s = await VideoEncoder.isConfigSupported({ codec: "avc1.42001f", width: 640, height: 360, bitrate: 1e6 });
    codec = String(s.supported);
  }
  check("webcodecs after warm-up", codec === "true", codec);

  // Drag regions: which presses become window commands. The presses are
  // synthetic, so the window has no real press to move with, and this
  // display has no window manager to maximise it.
  const region = document.createElement("div");
  region.setAttribute("data-drag-region", "true");
  region.innerHTML = '<span id="inside">x</span><button data-drag-region="true" id="btn">b</button>';
  const off = document.createElement("div");
  off.setAttribute("data-drag-region", "false");
  document.body.append(region, off);
  const press = (el, detail, button = 0) =>
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button, detail }));
  const cases = [
    [region, 1, 0, "plugin:window|start_dragging"],
    [region, 2, 0, "plugin:window|internal_toggle_maximize"],
    [region, 1, 2, null],
    [document.getElementById("inside"), 1, 0, null],
    [document.getElementById("btn"), 1, 0, null],
    [off, 1, 0, null],
  ];
  const dragCalls = [];
  await B.invoke("window_calls");
  for (const [el, detail, button] of cases) {
    press(el, detail, button);
    await new Promise((r) => setTimeout(r, 100));
    dragCalls.push((await B.invoke("window_calls"))[0] || null);
  }
  region.remove();
  off.remove();
  check("drag regions", JSON.stringify(dragCalls) === JSON.stringify(cases.map((c) => c[3])), JSON.stringify(dragCalls));

  // The undecorated frame, with real pointer input: a press on the bottom
  // right edge resizes the window, a press on a drag region moves it.
  const pause = () => new Promise((r) => setTimeout(r, 150));
  const pointer = async (action, x, y) => {
    await B.invoke("pointer", { action, x, y });
    await pause();
  };
  const g0 = await B.invoke("geometry");
  check("built centred", g0.x === (screen.width - g0.width) / 2 && g0.y === (screen.height - g0.height) / 2,
    JSON.stringify([g0, screen.width, screen.height]));
  await pointer("move", g0.width - 2, g0.height - 2);
  await pointer("press", g0.width - 2, g0.height - 2);
  await pointer("move", g0.width + 28, g0.height + 18);
  await pointer("move", g0.width + 58, g0.height + 38);
  await pointer("release", g0.width + 58, g0.height + 38);
  const g1 = await B.invoke("geometry");
  check("edge resizes the window", g1.width === g0.width + 60 && g1.height === g0.height + 40,
    JSON.stringify([g0, g1]));
  await pointer("move", g1.width - 2, g1.height - 2);
  await pointer("press", g1.width - 2, g1.height - 2);
  await pointer("move", 600, 400);
  await pointer("move", 500, 300);
  await pointer("release", 500, 300);
  const gMin = await B.invoke("geometry");
  check("minimum size holds", gMin.width === 980 && gMin.height === 620, JSON.stringify(gMin));
  const bar = document.createElement("div");
  bar.setAttribute("data-drag-region", "true");
  bar.style.cssText = "position:fixed;left:0;top:0;width:300px;height:40px";
  document.body.append(bar);
  await pause();
  await pointer("move", 100, 20);
  await pointer("press", 100, 20);
  await pointer("move", 80, 10);
  await pointer("move", 50, 5);
  await pointer("release", 50, 5);
  bar.remove();
  const g2 = await B.invoke("geometry");
  // The pointer's steps are relative to the moving window, so only the
  // direction is certain.
  check("drag region moves the window", g2.x < gMin.x && g2.y < gMin.y && g2.width === gMin.width,
    JSON.stringify([gMin, g2]));

  // Control + wheel is the page's to use (zooming its own views); the web
  // view itself must not zoom.
  const wheels = [];
  window.addEventListener("wheel", (e) => wheels.push(e.ctrlKey));
  await pause();
  await B.invoke("wheel", { control: true });
  for (let i = 0; i < 20 && !wheels.length; i++) await pause();
  check("control+wheel reaches the page", wheels.includes(true), JSON.stringify(wheels));
  check("control+wheel does not zoom", (await B.invoke("zoom_level")) === 1 && window.devicePixelRatio === 1);
  const zoom = await B.invoke("zoom_to", { level: 1.5 });
  check("zoom stays off", zoom === 1 && window.devicePixelRatio === 1, zoom);

  const fx = await B.invoke("fixtures");
  const imageUrl = B.convertFileSrc(fx.image);
  check("file url matches native", imageUrl === (await B.invoke("file_url", { path: fx.image })), imageUrl);
  const before = await loadImage(imageUrl);
  check("image refused outside scope", before.r === "error", before.r);
  const head403 = await B.invoke("http_head", { url: imageUrl });
  check("403 outside scope", head403.startsWith("HTTP/1.1 403"), head403.split("\r\n")[0]);
  const dir = fx.image.substring(0, fx.image.lastIndexOf("/"));
  await B.invoke("allow_dir", { path: dir });
  const after = await loadImage(imageUrl + "#2");
  check("image loads once allowed", after.r === "ok" && after.img.naturalWidth === 64, after.r + " " + after.img.naturalWidth);
  const head200 = await B.invoke("http_head", { url: imageUrl });
  check("200 inside scope", head200.startsWith("HTTP/1.1 200"), head200.split("\r\n")[0]);
  const head206 = await B.invoke("http_head", { url: imageUrl, range: "bytes=0-9" });
  check("206 for a range", head206.startsWith("HTTP/1.1 206") && head206.includes("Content-Range: bytes 0-9/"), head206.split("\r\n")[0]);
  const traversal = await B.invoke("http_head", { url: B.convertFileSrc(dir + "/../../../etc/passwd") });
  check("traversal refused", traversal.startsWith("HTTP/1.1 403"), traversal.split("\r\n")[0]);
  const blocked = await rejectionOf(fetch(imageUrl));
  check("page fetch of file server blocked by policy", blocked !== null, String(blocked));

  await B.invoke("allow_dir", { path: fx.video.substring(0, fx.video.lastIndexOf("/")) });
  const video = document.createElement("video");
  video.muted = true;
  video.src = B.convertFileSrc(fx.video);
  document.body.appendChild(video);
  const meta = await waitFor(video, "loadedmetadata", "error", 15000);
  check("video metadata", meta === "ok" && Math.abs(video.duration - 5) < 0.3, meta + " " + video.duration + " " + (video.error && video.error.code));
  if (meta === "ok") {
    const playing = waitFor(video, "playing", "error", 15000);
    await video.play().catch(() => {});
    check("video plays", (await playing) === "ok");
    const seeked = waitFor(video, "seeked", "error", 15000);
    video.currentTime = 3;
    const s = await seeked;
    check("video seeks", s === "ok" && Math.abs(video.currentTime - 3) < 0.5, s + " " + video.currentTime);
    video.pause();
  }

  // Close requests go to the core, which keeps the window and hides it.
  await B.invoke("plugin:window|close");
  const afterButton = await B.invoke("window_state");
  await B.invoke("wm_close");
  await pause();
  const requests = await B.invoke("close_requests");
  const afterWm = await B.invoke("window_state");
  check("close requests reach the core", requests === 2 && afterButton.visible === false && afterWm !== null,
    JSON.stringify([requests, afterButton, afterWm]));

  const ok = results.every((r) => r.ok);
  document.getElementById("out").textContent = ok ? "ok" : "failed";
  await B.invoke("test_report", { ok, results });
}

if (new URLSearchParams(location.search).has("run")) {
  run().catch((e) => {
    check("uncaught", false, (e && e.stack) || e);
    B.invoke("test_report", { ok: false, results });
  });
}

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

async function timed(fn) {
  const t = performance.now();
  await fn();
  return performance.now() - t;
}

// Throughput of the command channel, reported as figures (never asserted).
// Each round is followed by the same transfers through the program's bare
// scheme handler, so both meet the same load.
async function bench() {
  const MiB = 1024 * 1024;
  const chunk = new Uint8Array(8 * MiB);
  for (let i = 0; i < chunk.length; i += 4096) chunk[i] = i & 0xff;
  const upload = [];
  const download = [];
  const bareUpload = [];
  const bareDownload = [];
  await B.invoke("sink", chunk);
  await B.invoke("blob", { size: 32 * MiB });
  for (let round = 0; round < 5; round++) {
    const up = await timed(async () => {
      for (let i = 0; i < 4; i++) await B.invoke("sink", chunk, { headers: { "x-export-id": "1", "x-offset": String(i * chunk.length) } });
    });
    upload.push((4 * 8) / (up / 1000));
    bareUpload.push((await B.invoke("bench_bare", { what: "upload" })).MiBps);
    const down = await timed(async () => {
      for (let i = 0; i < 2; i++) {
        const b = await B.invoke("blob", { size: 32 * MiB });
        if (b.byteLength !== 32 * MiB) throw "short answer";
      }
    });
    download.push((2 * 32) / (down / 1000));
    bareDownload.push((await B.invoke("bench_bare", { what: "download" })).MiBps);
  }

  const calls = 500;
  const perCall = (await timed(async () => {
    for (let i = 0; i < calls; i++) await B.invoke("echo", { i });
  })) / calls;

  // The clip list of a generated library, from the call to the parsed array,
  // with the time the native side took to write the answer; then the same
  // bytes through the bare handler.
  const lists = {};
  const bareLists = {};
  for (const size of [10000, 100000]) {
    await B.invoke("bench_list", { size });
    const page = [];
    const native = [];
    const bare = [];
    let n = 0;
    for (let i = 0; i < (size > 10000 ? 5 : 11); i++) {
      let list;
      page.push(await timed(async () => { list = await B.invoke("bench_list", { size }); }));
      native.push(await B.invoke("bench_list_native_ms"));
      n = list.length;
      bare.push(await B.invoke("bench_bare", { what: "list", size }));
    }
    lists[size] = { clips: n, pageMs: median(page), nativeMs: median(native) };
    bareLists[size] = { bytes: bare[0].bytes };
    for (const key of ["bytesMs", "textMs", "parseMs", "jsonMs"]) bareLists[size][key] = median(bare.map((b) => b[key]));
  }

  const round1 = (v) => Math.round(v * 10) / 10;
  await B.invoke("bench_report", {
    rawBodyMiBps: round1(median(upload)),
    rawAnswerMiBps: round1(median(download)),
    jsonCallMs: Math.round(perCall * 1000) / 1000,
    lists,
    bare: { rawBodyMiBps: round1(median(bareUpload)), rawAnswerMiBps: round1(median(bareDownload)), lists: bareLists },
  });
}

if (new URLSearchParams(location.search).has("bench")) {
  bench().catch((e) => B.invoke("bench_report", { error: String(e) }));
}

if (new URLSearchParams(location.search).has("failure")) {
  B.invoke("fail_start");
}

if (new URLSearchParams(location.search).has("crash")) {
  B.invoke("page_loaded");
}

if (new URLSearchParams(location.search).has("storm")) {
  B.invoke("storm_loaded");
}

// Local storage must outlive the process: one run stores, the next one reads.
if (new URLSearchParams(location.search).has("storage")) {
  const before = localStorage.getItem("talvo-smoke");
  localStorage.setItem("talvo-smoke", "kept");
  B.invoke("storage_report", { before });
}
