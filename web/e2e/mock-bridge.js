// Test-only stand-in for the object the desktop shell injects: the commands
// answer from fixtures kept in memory, and tests drive events through
// window.__TALVO_MOCK__. Injected by the browser tests; never built into the
// pages.
(() => {
  const fixtures = JSON.parse(JSON.stringify(window.__TALVO_FIXTURES__));
  const config = window.__TALVO_MOCK_CONFIG__ || {};
  const answeredAt = {};
  // Fixture times are written relative to the moment the page loads, so day
  // headings and relative times read the same on any day.
  const loadedAt = Date.now();
  // `day` days before today at local `time` ("HH:MM"), so day headings do not
  // depend on the hour the tests run at; `ago` is milliseconds before load.
  const settle = (c) => {
    if (c.day !== undefined) {
      const [h, m] = c.time.split(":").map(Number);
      const today = new Date(loadedAt);
      c.createdAt = new Date(today.getFullYear(), today.getMonth(), today.getDate() - c.day, h, m).getTime();
      delete c.day;
      delete c.time;
    }
    if (c.ago !== undefined) { c.createdAt = loadedAt - c.ago; delete c.ago; }
    if (c.deletedAgo !== undefined) { c.deletedAt = c.deletedAgo === null ? null : loadedAt - c.deletedAgo; delete c.deletedAgo; }
    return c;
  };
  if (config.clips) fixtures.clips = config.clips;
  if (config.generateClips) fixtures.clips = generate(config.generateClips);
  fixtures.clips.forEach(settle);
  if (config.status) fixtures.status = config.status;
  if (config.update) fixtures.update = config.update;
  if (config.settings) fixtures.settings = Object.assign(fixtures.settings, config.settings);
  if (config.recorder) fixtures.settings.recorder = Object.assign(fixtures.settings.recorder, config.recorder);
  if (config.importSources) fixtures.importSources = config.importSources;
  const windowCalls = [];

  // A large library for the grid benchmark: several games, a clip every few minutes.
  function generate(n) {
    const games = [["cs2", "Counter-Strike 2"], ["dota2", "Dota 2"], ["valorant", "VALORANT"], ["lol", "League of Legends"], ["desktop", null]];
    const list = [];
    for (let i = 0; i < n; i++) {
      const [gameId, gameName] = games[Math.floor(i / 7) % games.length];
      list.push({
        id: "g" + i, kind: i % 11 === 0 ? "screenshot" : "clip",
        path: "/home/player/Videos/TALVO Clips/" + gameId + "/" + (i % 2 ? "ace" : "round") + ".mp4",
        thumbnailPath: "/home/player/.local/share/talvo/thumbnails/" + (i % 2 ? "ace" : "round") + ".jpg",
        ago: i * 6 * 60000, durationMs: i % 11 === 0 ? 0 : 30000, width: 1920, height: 1080, fps: 60,
        sizeBytes: 40000000 + i, audioTracks: 2, gameId, gameName, trigger: i % 3 ? "hotkey" : "auto",
        markers: [], title: null, favorite: i % 13 === 0, deletedAgo: null,
      });
    }
    return list;
  }
  const fail = Object.assign({}, config.fail || {});
  const listeners = new Map();
  const calls = [];
  const emitted = [];
  let nextListener = 1;
  let nextHandle = 1;
  let nextExport = 1;
  const openMedia = new Map();
  const exportsOpen = new Map();

  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const clips = () => fixtures.clips;
  const byId = (id) => clips().find((c) => c.id === id) || null;
  const later = (fn) => new Promise((resolve, reject) => setTimeout(() => { try { resolve(fn()); } catch (e) { reject(e); } }, 0));

  function deliver(event, payload) {
    for (const entry of listeners.get(event) || []) entry.handler({ event, id: entry.id, payload: clone(payload) });
  }

  function counts() {
    const live = clips().filter((c) => c.deletedAt === null);
    return {
      all: live.length,
      clips: live.filter((c) => c.kind === "clip" && c.trigger !== "session").length,
      auto: live.filter((c) => c.trigger === "auto").length,
      sessions: live.filter((c) => c.trigger === "session").length,
      screenshots: live.filter((c) => c.kind === "screenshot").length,
      favorites: live.filter((c) => c.favorite).length,
      trash: clips().length - live.length,
      sizeBytes: live.filter((c) => c.trigger !== "import").reduce((n, c) => n + c.sizeBytes, 0),
    };
  }

  function listClips(query) {
    const q = query || {};
    const view = q.view || "all";
    const tests = {
      all: (c) => c.deletedAt === null,
      clips: (c) => c.deletedAt === null && c.kind === "clip" && c.trigger !== "session",
      auto: (c) => c.deletedAt === null && c.trigger === "auto",
      sessions: (c) => c.deletedAt === null && c.trigger === "session",
      screenshots: (c) => c.deletedAt === null && c.kind === "screenshot",
      favorites: (c) => c.deletedAt === null && c.favorite,
      trash: (c) => c.deletedAt !== null,
    };
    const search = (q.search || "").trim().toLowerCase();
    let list = clips().filter(tests[view] || tests.all);
    if (q.gameId) list = list.filter((c) => c.gameId === q.gameId);
    if (search) list = list.filter((c) => [c.title, c.gameName, c.path].some((v) => v && v.toLowerCase().includes(search)));
    const sorts = {
      oldest: (a, b) => a.createdAt - b.createdAt,
      longest: (a, b) => b.durationMs - a.durationMs || b.createdAt - a.createdAt,
      largest: (a, b) => b.sizeBytes - a.sizeBytes || b.createdAt - a.createdAt,
    };
    return list.slice().sort(sorts[q.sort] || ((a, b) => b.createdAt - a.createdAt));
  }

  function listGames() {
    const games = new Map();
    for (const c of clips()) {
      if (c.deletedAt !== null || !c.gameId) continue;
      const g = games.get(c.gameId) || { gameId: c.gameId, gameName: c.gameName || c.gameId, count: 0, lastAt: 0, thumbnailPath: null, sizeBytes: 0 };
      g.count += 1;
      g.sizeBytes += c.sizeBytes;
      if (c.createdAt > g.lastAt) { g.lastAt = c.createdAt; g.thumbnailPath = c.thumbnailPath; }
      games.set(c.gameId, g);
    }
    return [...games.values()].sort((a, b) => b.lastAt - a.lastAt);
  }

  function changed(reason, clip) {
    setTimeout(() => deliver("library://changed", { reason, clip: clip ? clone(clip) : null }), 0);
  }

  function summary(p) {
    return { id: p.id, name: p.name, createdAt: p.createdAt, updatedAt: p.updatedAt, durationMs: p.durationMs, thumbnailPath: p.thumbnailPath };
  }

  const commands = {
    bootstrap: () => ({ version: fixtures.version, settings: fixtures.settings, status: fixtures.status, counts: counts() }),
    recorder_status: () => fixtures.status,
    list_clips: (a) => listClips(a.query),
    list_games: () => listGames(),
    library_counts: () => counts(),
    get_clip: (a) => byId(a.id),
    set_favorite: (a) => { const c = byId(a.id); if (c) { c.favorite = a.favorite; changed("updated", c); } return null; },
    rename_clip: (a) => { const c = byId(a.id); if (c) { c.title = a.title; changed("updated", c); } return null; },
    trash_clips: (a) => { for (const id of a.ids) { const c = byId(id); if (c && c.deletedAt === null) c.deletedAt = Date.now(); } changed("trashed", null); return null; },
    restore_clips: (a) => { for (const id of a.ids) { const c = byId(id); if (c) c.deletedAt = null; } changed("restored", null); return null; },
    delete_forever: (a) => { const before = clips().length; fixtures.clips = clips().filter((c) => !a.ids.includes(c.id)); changed("deleted", null); return { deleted: before - clips().length, kept: [] }; },
    empty_trash: () => { const before = clips().length; fixtures.clips = clips().filter((c) => c.deletedAt === null); changed("deleted", null); return { deleted: before - clips().length, kept: [] }; },
    copy_clips: (a) => { if (!a.ids.some(byId)) throw "no hay archivos que copiar"; return null; },
    reveal_clip: (a) => { if (!byId(a.id)) throw "Ese clip ya no existe"; return null; },
    open_clip_external: (a) => { if (!byId(a.id)) throw "Ese clip ya no existe"; return null; },
    open_folder: () => null,
    trim_clip: (a) => {
      const c = byId(a.id);
      if (!c) throw "Ese clip ya no existe";
      if (!(a.endMs > a.startMs)) throw "El tramo no es válido";
      const copy = Object.assign(clone(c), { id: c.id + "-trim", trigger: "edit", durationMs: a.endMs - a.startMs, favorite: false, deletedAt: null });
      fixtures.clips.push(copy);
      changed("trimmed", copy);
      return copy;
    },
    save_clip_now: () => null,
    set_recording: (a) => { fixtures.settings.recorder.recordingEnabled = a.enabled; setTimeout(() => deliver("settings://changed", fixtures.settings), 0); return null; },
    set_session: () => null,
    get_settings: () => fixtures.settings,
    update_settings: (a) => {
      const next = clone(a.settings);
      next.libraryFolders = fixtures.settings.libraryFolders;
      next.recorder.recordingEnabled = fixtures.settings.recorder.recordingEnabled;
      fixtures.settings = next;
      return next;
    },
    suspend_hotkeys: () => null,
    storage_info: () => fixtures.storage,
    // What a limit would delete: nothing, unless the test's fixture says otherwise.
    storage_limit_preview: (a) => fixtures.limitPreview || { usedBytes: fixtures.storage.usedBytes, limitBytes: a.limitGb * 2 ** 30, clips: 0, bytes: 0, reachable: true },
    detect_import_sources: () => fixtures.importSources,
    import_folder: (a) => { if (!a.path || a.path[0] !== "/") throw "Esa carpeta no sirve"; return 0; },
    quit_app: () => null,
    list_projects: () => fixtures.projects.map(summary).sort((a, b) => b.updatedAt - a.updatedAt),
    get_project: (a) => { const p = fixtures.projects.find((x) => x.id === a.id); if (!p) throw "Ese proyecto ya no existe"; return p; },
    create_project: (a) => {
      const name = String(a.project.name || "").trim().slice(0, 120);
      if (!name) throw "El proyecto necesita un nombre";
      const now = Date.now();
      const p = { id: "p" + now, name, createdAt: now, updatedAt: now, durationMs: a.project.durationMs, thumbnailPath: a.project.thumbnailPath, data: a.project.data };
      fixtures.projects.push(p);
      return summary(p);
    },
    save_project: (a) => { const p = fixtures.projects.find((x) => x.id === a.id); if (!p) throw "Ese proyecto ya no existe"; Object.assign(p, a.project, { updatedAt: Date.now() }); return summary(p); },
    rename_project: (a) => { const p = fixtures.projects.find((x) => x.id === a.id); if (!p) throw "Ese proyecto ya no existe"; p.name = a.name; return null; },
    duplicate_project: (a) => { const p = fixtures.projects.find((x) => x.id === a.id); if (!p) throw "Ese proyecto ya no existe"; const copy = Object.assign(clone(p), { id: p.id + "-copy", name: a.name }); fixtures.projects.push(copy); return summary(copy); },
    delete_project: (a) => { fixtures.projects = fixtures.projects.filter((x) => x.id !== a.id); return null; },
    editor_pick_media: () => [],
    media_open: (a) => { const handle = nextHandle++; openMedia.set(handle, a.path); return { handle, size: 1024 }; },
    media_read: (a) => { if (!openMedia.has(a.handle)) throw "media handle closed"; if (a.length > 33554432) throw "read too large: " + a.length; return new ArrayBuffer(Math.max(0, Math.min(a.length, 1024 - a.offset))); },
    media_close: (a) => { openMedia.delete(a.handle); return null; },
    export_begin: (a) => { const id = nextExport++; exportsOpen.set(id, 0); return { id, path: fixtures.storage.clipFolder + "/Ediciones/" + a.name + ".mp4" }; },
    export_write: (body, headers) => {
      if (!(body instanceof ArrayBuffer || ArrayBuffer.isView(body))) throw "expected a binary body";
      const id = Number(headers && headers["x-export-id"]);
      if (!headers || headers["x-export-id"] === undefined || headers["x-offset"] === undefined) throw "missing export headers";
      if (!exportsOpen.has(id)) throw "export closed";
      exportsOpen.set(id, exportsOpen.get(id) + (body.byteLength || 0));
      return null;
    },
    export_finish: (a) => { if (!exportsOpen.has(a.id)) throw "Esa exportación ya no existe"; exportsOpen.delete(a.id); const clip = { id: "e" + a.id, kind: "clip", path: "/x.mp4", thumbnailPath: null, createdAt: Date.now(), durationMs: a.meta.durationMs, width: a.meta.width, height: a.meta.height, fps: a.meta.fps, sizeBytes: 1, audioTracks: a.meta.audioTracks, gameId: a.meta.gameId, gameName: a.meta.gameName, trigger: "editor", markers: a.meta.markers, title: a.meta.title, favorite: false, deletedAt: null }; fixtures.clips.push(clip); changed("exported", clip); return clip; },
    export_abort: (a) => { exportsOpen.delete(a.id); return null; },
    share_begin: (a) => { if (!/^[A-Za-z0-9_-]+$/.test(a.key || "")) throw "invalid share key"; return { id: nextExport++, path: "/share/" + a.key + ".mp4", sizeBytes: 0 }; },
    share_finish: (a) => ({ id: null, path: "/share/" + a.id + ".mp4", sizeBytes: 1 }),
    share_copy: (a) => { if (!String(a.path).startsWith("/share/")) throw "not a share file"; return null; },
    share_reveal: (a) => { if (!String(a.path).startsWith("/share/")) throw "not a share file"; return null; },
    overlay_preview: () => null,
    update_state: () => fixtures.update,
    update_check: () => fixtures.update,
    update_install: () => { throw "No hay ninguna actualización descargada para instalar"; },
    "plugin:dialog|open": () => config.pickedFolder === undefined ? null : config.pickedFolder,
    "plugin:window|minimize": () => { windowCalls.push("minimize"); return null; },
    "plugin:window|toggle_maximize": () => { windowCalls.push("toggle_maximize"); return null; },
    "plugin:window|close": () => { windowCalls.push("close"); return null; },
  };

  window.__TALVO__ = {
    invoke(cmd, args, options) {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      calls.push({ cmd, args: raw ? { byteLength: args.byteLength } : clone(args), headers: options && options.headers ? clone(options.headers) : null });
      return later(() => {
        if (Object.prototype.hasOwnProperty.call(fail, cmd)) throw fail[cmd];
        const body = commands[cmd];
        if (!body) throw "unknown command " + cmd;
        const result = raw ? body(args, options && options.headers) : body(args || {});
        answeredAt[cmd] = performance.now();
        return result instanceof ArrayBuffer ? result : clone(result);
      });
    },
    listen(event, handler) {
      const id = nextListener++;
      const list = listeners.get(event) || [];
      list.push({ id, handler });
      listeners.set(event, list);
      return later(() => () => {
        listeners.set(event, (listeners.get(event) || []).filter((e) => e.id !== id));
      });
    },
    emit(event, payload) {
      emitted.push({ event, payload: payload === undefined ? null : clone(payload), listening: (listeners.get("overlay://show") || []).length });
      return later(() => undefined);
    },
    // The test server answers /asset/<path> from e2e/media by file name.
    convertFileSrc(path) {
      return location.origin + "/asset/" + encodeURIComponent(path);
    },
  };

  window.__TALVO_MOCK__ = {
    calls,
    emitted,
    answeredAt,
    windowCalls,
    fixtures,
    fail,
    emit: deliver,
    listenerCount: (event) => (listeners.get(event) || []).length,
    commandNames: () => Object.keys(commands).filter((name) => !name.startsWith("plugin:")),
  };
})();
