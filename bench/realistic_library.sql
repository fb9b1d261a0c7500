-- A library as the program keeps one after years of play: ?1 items, added in
-- the order they were made (a few minutes apart, from ?3 Unix ms on), named
-- the way the recorder names them in the clip folder ?2 ("<game> <date>.mp4",
-- thumbnails in its ".thumbnails" folder named by id), with the recorder's
-- markers; besides recorded clips, sessions and screenshots, videos imported
-- from another recorder's folder ?5 (older, thumbnails in the data folder ?4),
-- trimmed copies and editor exports. Some have titles, some are favourites,
-- a few lie in the trash. Every figure derives from the row number, so the
-- library is the same on every run. Read by the benchmarks (C++ and Python).
WITH RECURSIVE
n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1),
games(g, id, name) AS (VALUES
  (0, 'desktop', 'Escritorio'), (1, 'cs2', 'Counter-Strike 2'), (2, 'valorant', 'VALORANT'),
  (3, 'fortnite', 'Fortnite'), (4, 'apex', 'Apex Legends'), (5, 'lol', 'League of Legends'),
  (6, 'rocketleague', 'Rocket League'), (7, 'minecraft', 'Minecraft'), (8, 'overwatch', 'Overwatch 2'),
  (9, 'r6siege', 'Rainbow Six Siege'), (10, 'deadlock', 'Deadlock'), (11, 'marvelrivals', 'Marvel Rivals'),
  (12, 'thefinals', 'THE FINALS')),
-- h: a hash of the row; r picks what the item is.
h(i, h, r) AS (SELECT i, (i * 2654435761) % 4294967296, ((i * 2654435761) % 4294967296) % 100 FROM n),
item(i, h, kind, trigger, created_at, game) AS (
  SELECT i, h,
         CASE WHEN r < 6 THEN 'screenshot' ELSE 'clip' END,
         CASE WHEN r < 6 THEN 'hotkey' WHEN r < 10 THEN 'session' WHEN r < 14 THEN 'import'
              WHEN r < 16 THEN 'edit' WHEN r < 17 THEN 'editor' WHEN r < 42 THEN 'auto'
              WHEN r < 45 THEN 'manual' ELSE 'hotkey' END,
         CASE WHEN r BETWEEN 10 AND 13 THEN ?3 - 86400000 * 400 + i * 60000 + h % 50000
              ELSE ?3 + i * 420000 + h % 300000 END,
         (h / 10000) % 13
  FROM h),
media(i, h, kind, trigger, created_at, game_id, game_name, stamp, duration_ms) AS (
  SELECT i, h, kind, trigger, created_at, games.id, games.name,
         strftime('%Y-%m-%d %H-%M-%S', created_at / 1000, 'unixepoch'),
         CASE WHEN kind = 'screenshot' THEN 0
              WHEN trigger = 'session' THEN 600000 + h % 4800000
              WHEN trigger = 'edit' THEN 5000 + h % 40000
              ELSE 30000 * (1 + (h / 100) % 4) + h % 1000 END
  FROM item JOIN games ON games.g = item.game),
row(i, id, kind, trigger, created_at, game_id, game_name, stamp, duration_ms, h) AS (
  SELECT i, printf('%x%08x', created_at, h), kind, trigger, created_at, game_id, game_name, stamp, duration_ms, h
  FROM media)
INSERT INTO clips (id, kind, path, thumbnail_path, created_at, duration_ms, width, height, fps, size_bytes,
                   audio_tracks, game_id, game_name, trigger, markers, title, favorite, deleted_at)
SELECT id, kind,
       CASE WHEN kind = 'screenshot' THEN printf('%s/Captura %s.jpg', ?2, stamp)
            WHEN trigger = 'session' THEN printf('%s/Sesión %s.mp4', ?2, stamp)
            WHEN trigger = 'import' THEN printf('%s/%s %s.mp4', ?5, game_name, stamp)
            WHEN trigger = 'edit' THEN printf('%s/%s %s (recorte).mp4', ?2, game_name, stamp)
            WHEN trigger = 'editor' THEN printf('%s/Ediciones/Proyecto %d.mp4', ?2, i)
            ELSE printf('%s/%s %s.mp4', ?2, game_name, stamp) END,
       CASE WHEN kind = 'screenshot' THEN printf('%s/Captura %s.jpg', ?2, stamp)
            WHEN trigger IN ('import', 'edit', 'editor') THEN printf('%s/thumbnails/%s.jpg', ?4, id)
            ELSE printf('%s/.thumbnails/%s.jpg', ?2, id) END,
       created_at, duration_ms,
       CASE WHEN kind = 'screenshot' THEN 0 WHEN h % 7 = 0 THEN 2560 ELSE 1920 END,
       CASE WHEN kind = 'screenshot' THEN 0 WHEN h % 7 = 0 THEN 1440 ELSE 1080 END,
       CASE WHEN kind = 'screenshot' THEN 0.0 WHEN h % 11 = 0 THEN 30.0 ELSE 60.0 END,
       CASE WHEN kind = 'screenshot' THEN 250000 + h % 400000 ELSE duration_ms * 1500 + h % 1000000 END,
       CASE WHEN kind = 'screenshot' THEN 0 WHEN h % 3 = 0 THEN 2 ELSE 1 END,
       game_id, game_name, trigger,
       CASE WHEN trigger IN ('hotkey', 'manual') AND kind = 'clip' THEN
              printf('[{"kind":"kill","label":"Baja","offsetMs":%d},{"kind":"highlight","label":"Jugada","offsetMs":%d}]',
                     duration_ms * 2 / 5, duration_ms * 3 / 4)
            WHEN trigger = 'auto' THEN
              printf('[{"kind":"kill","label":"Baja","offsetMs":%d},{"kind":"kill","label":"Baja","offsetMs":%d},'
                     || '{"kind":"highlight","label":"Jugada","offsetMs":%d}]',
                     duration_ms / 4, duration_ms / 2, duration_ms * 3 / 4)
            ELSE '[]' END,
       CASE WHEN (h / 1000) % 100 < 8 THEN printf('Jugada increíble %d', i) ELSE NULL END,
       CASE WHEN (h / 3000) % 100 < 6 THEN 1 ELSE 0 END,
       CASE WHEN (h / 7000) % 100 < 3 THEN created_at + 86400000 ELSE NULL END
FROM row
