#include "shell/bridge_script.hpp"

namespace talvo::shell {
namespace {

constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (location.protocol !== "app:" || window.__TALVO__) return;
  const FILES = "@FILES@";
  // Proves to the shell that a call comes from here, so that it reads the
  // body (the web view's body reader crashes the program on a Blob). Only this
  // closure holds it: nothing the page's scripts can reach refers to it, and
  // every object it travels in has no prototype, so a getter planted on
  // Object.prototype never sees it. What it is sent with is built from the
  // originals taken now, before any page script runs.
  const CHANNEL = "@CHANNEL@";
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const Bytes = Uint8Array;
  const isView = ArrayBuffer.isView;
  const objectEntries = Object.entries;

  try {
    document.createElement("video").canPlayType('video/mp4; codecs="avc1.42E01E"');
  } catch (_) {}

  const handlers = new Map();
  let nextHandler = 1;

  async function invoke(cmd, args, options) {
    const headers = { __proto__: null };
    if (options && options.headers) {
      for (const [k, v] of objectEntries(options.headers)) {
        if (String(k).toLowerCase() !== "x-talvo-channel") headers[k] = String(v);
      }
    }
    let body;
    if (typeof Blob !== "undefined" && args instanceof Blob) args = await args.arrayBuffer();
    if (args instanceof ArrayBuffer || isView(args)) {
      // Always a fresh byte view made here: whatever the argument pretends
      // to be, what is sent is never a Blob.
      body = isView(args) ? new Bytes(args.buffer, args.byteOffset, args.byteLength) : new Bytes(args);
      headers["Content-Type"] = "application/octet-stream";
    } else {
      const text = stringify(args === undefined ? {} : args);
      body = typeof text === "string" ? text : "";
      headers["Content-Type"] = "application/json";
    }
    headers["X-Talvo-Channel"] = CHANNEL;
    let res;
    try {
      res = await nativeFetch("ipc://localhost/" + encode(cmd), { __proto__: null, method: "POST", body, headers });
    } catch (e) {
      throw "ipc: " + String((e && e.message) || e);
    }
    if (!res.ok) throw await res.text();
    const type = res.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return await res.arrayBuffer();
    const text = await res.text();
    return text === "" ? null : JSON.parse(text);
  }

  async function listen(event, handler) {
    const id = nextHandler++;
    handlers.set(id, { event, handler });
    try {
      await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
    return () => {
      if (!handlers.delete(id)) return;
      invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }).then(() => {});
  }

  function convertFileSrc(path, protocol) {
    const p = protocol === undefined ? "asset" : protocol;
    if (p === "asset") return FILES + "/" + encodeURIComponent(path);
    return p + "://localhost/" + encodeURIComponent(path);
  }

  function __deliver(event, ids, payload) {
    for (const id of ids) {
      const h = handlers.get(id);
      if (!h || h.event !== event) continue;
      try {
        h.handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  document.addEventListener("mousedown", (e) => {
    // Only a press directly on a marked element moves the window: never one
    // on a child inside it, and never on a button.
    const t = e.target;
    if (e.button !== 0 || !(t instanceof Element) || t.closest("button")) return;
    const mark = t.getAttribute("data-drag-region");
    if (mark === null || mark === "false") return;
    e.preventDefault();
    const cmd = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(cmd).catch(() => {});
  });

  Object.defineProperty(window, "__TALVO__", {
    value: Object.freeze({ invoke, listen, emit, convertFileSrc, __deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view files_base, std::string_view channel_token) {
  std::string s(kScript);
  for (auto [mark, value] : {std::pair{std::string_view("@FILES@"), files_base},
                             std::pair{std::string_view("@CHANNEL@"), channel_token}}) {
    auto at = s.find(mark);
    s.replace(at, mark.size(), value);
  }
  return s;
}

}  // namespace talvo::shell
