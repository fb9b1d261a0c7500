"""A big library that looks like a user's: a data folder with N clips made
once, before the program that is measured starts.

Every clip has its own video file and thumbnail (hard links to a few real
ones, so 100,000 clips cost seconds and no disk), in one folder per game
under the clip folder, named as the recorder names them
("<game> 2024-05-01 21-14-03.mp4", thumbnails in ".thumbnails/<id>.jpg" beside
them). Clips come in play sessions of one game (six clips a few minutes apart,
sessions hours apart), so days, sessions and the time sorts have the shapes
they have for a user; one item in ten is a screenshot, 5% are favourites, 5%
in the trash (trashed recently, so no start-up purge takes them), a fifth
carry a title, hotkey clips carry the recorder's two markers. Everything
derives from the row number: the library is the same on every run.

    from big_library import prepare
    folder = prepare(build, 100_000)   # a Machine folder: Machine(build, folder=folder)

Used by bench/library_view_bench.py and library_road.py.
"""
import os
import shutil
import sqlite3
import subprocess
import tempfile
import time

from harness import Machine, Failure, wait_for

GAMES = 50
SESSION = 6            # clips in one play session
CLIP_GAP_MS = 6 * 60_000
SESSION_GAP_MS = 200 * 60_000
PICTURES = 64          # distinct thumbnails, linked many times
VIDEOS = 8             # distinct videos, linked many times
MAX_LINKS = 60_000     # below the file system's limit of links per file


def game_name(g):
    return "Game %02d" % g


def stamp(ms):
    return time.strftime("%Y-%m-%d %H-%M-%S", time.localtime(ms / 1000))


def make_media(folder):
    """A few real videos and thumbnails for the links to point at."""
    os.makedirs(folder, exist_ok=True)
    videos, pictures = [], []
    for i in range(VIDEOS):
        out = os.path.join(folder, "video-%d.mp4" % i)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=1280x720:rate=30:duration=3", "-vf", "hue=h=%d" % (i * 45),
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", out], check=True)
        videos.append(out)
    for i in range(PICTURES):
        out = os.path.join(folder, "thumb-%02d.jpg" % i)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=480x270:rate=1", "-vf", "hue=h=%d" % (i * 360 // PICTURES),
                        "-frames:v", "1", "-c:v", "mjpeg", out], check=True)
        pictures.append(out)
    return videos, pictures


def link(source, copies, target):
    """A hard link to one of the sources, each used at most MAX_LINKS times
    (further copies of a source are made as needed)."""
    key = source
    n = copies.get(key, 0)
    copy_index = n // MAX_LINKS
    real = source if copy_index == 0 else "%s.%d" % (source, copy_index)
    if n % MAX_LINKS == 0 and copy_index > 0:
        shutil.copyfile(source, real)
    copies[key] = n + 1
    os.link(real, target)


def rows(n, clip_folder, now_ms, media, folder_of):
    """The n rows, newest first, with the files they point at made."""
    videos, pictures = media
    copies = {}
    out = []
    for k in range(n):
        session, place = divmod(k, SESSION)
        created = now_ms - 60_000 - session * SESSION_GAP_MS - place * CLIP_GAP_MS - (k * 7919 % 60) * 1000
        game = (session * 7) % GAMES
        name = game_name(game)
        folder = folder_of(name)
        screenshot = k % 10 == 3
        trigger = ("hotkey" if screenshot else "auto" if k % 10 in (1, 5, 8) else "session" if k % 10 == 7
                   else "import" if k % 20 == 9 else "manual" if k % 20 == 19 else "hotkey")
        clip_id = "%x%08x" % (created, (k * 2654435761) % 4294967296)
        ext = ".jpg" if screenshot else ".mp4"
        path = os.path.join(folder, "%s %s%s" % ("Captura" if screenshot else name, stamp(created), ext))
        thumb = os.path.join(folder, ".thumbnails", clip_id + ".jpg")
        link(videos[k % VIDEOS] if not screenshot else pictures[k % PICTURES], copies, path)
        link(pictures[(k * 13) % PICTURES], copies, thumb)
        duration = 0 if screenshot else (30_000 if trigger != "session" else 600_000 + (k * 104729 % 3_000_000))
        markers = ('[{"kind":"kill","label":"Baja","offsetMs":12000},{"kind":"highlight","label":"Jugada","offsetMs":22500}]'
                   if trigger == "hotkey" and not screenshot else "[]")
        out.append((
            clip_id, "screenshot" if screenshot else "clip", path, thumb, created, duration,
            1920, 1080, 0.0 if screenshot else 60.0,
            300_000 + (k * 15485863 % 900_000) if screenshot else 20_000_000 + (k * 15485863 % 180_000_000),
            0 if screenshot else 2, "game-%02d" % game, name, trigger, markers,
            "Jugada %d" % k if k % 5 == 0 else None,
            1 if k % 20 == 4 else 0,
            now_ms - (k % 97) * 3_600_000 if k % 20 == 11 else None,
        ))
    return out


def fill(m, n, now_ms=None):
    """Adds n clips to a stopped Machine's library (which has been started once)."""
    now_ms = now_ms or int(time.time() * 1000)
    media = make_media(os.path.join(m.dir, "media"))
    made = set()

    def folder_of(name):
        folder = os.path.join(m.clip_folder(), name)
        if folder not in made:
            os.makedirs(os.path.join(folder, ".thumbnails"), exist_ok=True)
            made.add(folder)
        return folder

    batch = rows(n, m.clip_folder(), now_ms, media, folder_of)
    db = sqlite3.connect(os.path.join(m.data_dir(), "talvo.db"))
    try:
        db.executemany(
            "INSERT INTO clips (id, kind, path, thumbnail_path, created_at, duration_ms, width, height, fps, size_bytes,"
            " audio_tracks, game_id, game_name, trigger, markers, title, favorite, deleted_at)"
            " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", batch)
        db.commit()
        return db.execute("SELECT COUNT(*) FROM clips").fetchone()[0]
    finally:
        db.close()


VIEW_WHERE = {
    "auto": "deleted_at IS NULL AND trigger = 'auto'",
    "sessions": "deleted_at IS NULL AND trigger = 'session'",
    "clips": "deleted_at IS NULL AND kind = 'clip' AND trigger != 'session'",
    "favorites": "deleted_at IS NULL AND favorite = 1",
    "screenshots": "deleted_at IS NULL AND kind = 'screenshot'",
    "trash": "deleted_at IS NOT NULL",
}
SORT_ORDER = {
    "oldest": "created_at ASC",
    "longest": "duration_ms DESC, created_at DESC",
    "largest": "size_bytes DESC, created_at DESC",
}


# For the page (an async script): asks `arguments[0]` times for the list of
# the whole library through the command channel and drops each answer.
ASK_WHOLE_LISTS = """
const done = arguments[arguments.length - 1];
(async () => {
  for (let i = 0; i < arguments[0]; i++) {
    const list = await window.__TALVO__.invoke('list_clips', {query: {view: 'all', sort: 'newest'}});
    if (!Array.isArray(list) || list.length === 0) throw new Error('no list');
  }
})().then(() => done(null), (e) => done(String(e)));"""


def listed(db_path, view="all", sort="newest", search="", game=None):
    """The rows of a query in the order the clip list gives them (the
    library's own conditions, read with Python's SQLite)."""
    sql = "SELECT * FROM clips WHERE " + VIEW_WHERE.get(view, "deleted_at IS NULL")
    params = []
    if game is not None:
        params.append(game)
        sql += " AND game_id = ?%d" % len(params)
    text = search.strip()
    if text:
        params.append("%" + text.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%")
        # The file name as this host reads it: after the last slash.
        name = "substr(path, length(rtrim(path, replace(path, '/', ''))) + 1)"
        n = len(params)
        sql += (" AND (title LIKE ?%d ESCAPE '\\' OR game_name LIKE ?%d ESCAPE '\\' OR %s LIKE ?%d ESCAPE '\\'"
                % (n, n, name, n))
        if "desktop" in text.lower() or "escritorio" in text.lower():
            sql += " OR game_id = 'desktop'"
        sql += ")"
    sql += " ORDER BY " + SORT_ORDER.get(sort, "created_at DESC")
    db = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True, timeout=30)
    db.row_factory = sqlite3.Row
    try:
        return [dict(r) for r in db.execute(sql, params)]
    finally:
        db.close()


def prepare(build, n, parent=None):
    """A Machine folder whose library holds n generated clips, past the
    first-run dialog and with automatic updates off; give it to
    Machine(build, folder=...) and stop that with keep=True."""
    folder = tempfile.mkdtemp(prefix="talvo-big-%d-" % n, dir=parent)
    m = Machine(build, folder=folder)
    try:
        page = m.start()
        settings = page.invoke("get_settings")
        if settings[0] != "ok":
            raise Failure("get_settings: %r" % (settings,))
        settings[1]["onboardingDone"] = True
        done = page.invoke("update_settings", {"settings": settings[1]})
        if done[0] != "ok":
            raise Failure("update_settings: %r" % (done,))
        wait_for("settings stored", lambda: page.invoke("get_settings")[1]["onboardingDone"], 30)
    finally:
        m.stop(keep=True)
    total = fill(m, n)
    if total != n:
        raise Failure("the library holds %d clips, not %d" % (total, n))
    return folder
