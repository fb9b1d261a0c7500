/*
 * Builds the JavaScript that links our pages to the shell: commands go out as POST requests to the
 * ipc scheme, and events come back through a call the shell makes into the page. The script is one
 * constant template with two marks in it; bridge_script copies it and puts the file server's base
 * and the channel token in their place. The page picks each listener's id and registers it through
 * an ordinary command, so the page's handler table and the shell's listener table share the same
 * numbers.
 */
#include "shell/bridge_script.hpp"

namespace talvo::shell {
namespace {

// listen stores the handler before it sends the command, so an event that arrives ahead of the
// answer still finds it, and removes it when the shell refuses. __deliver needs both id and event
// name to match, so an event that arrives after unlisten is dropped. convertFileSrc encodes the
// whole path as one segment: /home/a b.png becomes FILES plus /%2Fhome%2Fa%20b.png. warmMedia puts
// the real codec classes back only where the page has not replaced the guard itself. Command
// failures are thrown as plain strings, not Error objects.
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

  // The web view's first WebCodecs call kills this page's process unless its
  // media stack has started before. Starting it costs the first paint a
  // plug-in scan (most of a second on a first start), so it is started here
  // only on demand: by the first use of a WebCodecs class, or by the page
  // through warmMedia() before it needs media.
  let mediaWarm = false;
  function warmMedia() {
    if (mediaWarm) return;
    mediaWarm = true;
    try {
      document.createElement("video").canPlayType('video/mp4; codecs="avc1.42E01E"');
    } catch (_) {}
    for (const [name, real] of codecClasses) {
      if (window[name] === guards.get(name)) window[name] = real;
    }
  }
  const codecClasses = new Map();
  const guards = new Map();
  for (const name of ["VideoEncoder", "VideoDecoder", "AudioEncoder", "AudioDecoder", "VideoFrame", "AudioData",
                      "EncodedVideoChunk", "EncodedAudioChunk", "ImageDecoder"]) {
    const real = window[name];
    if (typeof real !== "function") continue;
    // Instances, prototypes and instanceof stay the real class's; only
    // constructing and the class's own static methods start the stack.
    const guard = new Proxy(real, {
      construct(target, args, newTarget) {
        warmMedia();
        return Reflect.construct(target, args, newTarget === guard ? target : newTarget);
      },
      get(target, key) {
        const value = Reflect.get(target, key, target);
        if (typeof value !== "function" || key === "prototype" || !Object.prototype.hasOwnProperty.call(target, key))
          return value;
        return function (...args) {
          warmMedia();
          return value.apply(this === guard ? target : this, args);
        };
      },
    });
    codecClasses.set(name, real);
    guards.set(name, guard);
    window[name] = guard;
  }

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
    // Parsed from the body's bytes, never read as a page string first: a list
    // of 100,000 clips is 50 MB of text, which as a string would stay until
    // the next collection. (A JSON answer is never empty: no value is "null".)
    return await res.json();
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
    value: Object.freeze({ invoke, listen, emit, convertFileSrc, warmMedia, __deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace

// Both values go unescaped into double-quoted JavaScript strings, so neither may hold a double
// quote, a backslash or a line break: that could change the literal or stop the whole script from
// parsing, and the page would have no bridge. files_base must not end in a slash, since
// convertFileSrc adds its own.
std::string bridge_script(std::string_view files_base, std::string_view channel_token) {
  // Works on a copy, so the template keeps its marks and each call can fill in other values.
  std::string s(kScript);
  // The marks are filled in this order, and each search starts again at the beginning of the text
  // already changed. So files_base must not contain the text @CHANNEL@, or the token would land
  // there and the real mark would stay.
  for (auto [mark, value] : {std::pair{std::string_view("@FILES@"), files_base},
                             std::pair{std::string_view("@CHANNEL@"), channel_token}}) {
    // Finds the first occurrence only, so each mark must stand exactly once in the template. Were
    // one renamed there but not here, find would return npos and replace would throw
    // std::out_of_range.
    auto at = s.find(mark);
    // The quotes belong to the template and stay: with the value abc, "@FILES@" becomes "abc". The
    // value may be longer or shorter than its mark.
    s.replace(at, mark.size(), value);
  }
  return s;
}

}  // namespace talvo::shell
