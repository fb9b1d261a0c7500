// Exports through the command surface: a work file opened under a free name,
// chunks written at their positions, the finished file named, probed,
// thumbnailed and added to the library, and every refusal on the way.
#include "editor_support.hpp"

#include "editor/export_files.hpp"
#include "library/clip_query.hpp"
#include "library/clip_rows.hpp"

namespace json = talvo::json;
namespace app = talvo::app;
using talvo::editortest::EditorFixture;
using talvo::editortest::quoted;
using talvo::editortest::read_file;
using Kind = talvo::shell::Reply::Kind;

namespace {

// The page's figures from meta and the usual probe answer differ on purpose, for example 1280
// against 1920 wide, so each test can tell which source a stored value came from.
class Exports : public EditorFixture {
 protected:
  // Begins an export and answers its id and final path.
  std::pair<uint64_t, std::filesystem::path> begin(std::string_view name) {
    // The name passes through the JSON writer, so quotes and other special characters arrive
    // escaped.
    auto r = call("export_begin", "{\"name\":" + json::to_string(json::Value(std::string(name))) + "}");
    EXPECT_EQ(r.kind, Kind::Json) << r.error;
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // A failed start therefore records the failure and hands back id 0 with an empty path.
    if (r.kind != Kind::Json) return {0, {}};
    return {r.value.find("id")->as_uint(), r.value.find("path")->as_string()};
  }

  // A probe answer for whatever file it is asked about.
  void probe_answers(uint64_t duration_ms, uint32_t audio_tracks) {
    // Captures by value, because the answer is kept and used after this function has returned.
    recorder->answer("media.probe", [=](const json::Value& params) {
      json::Object info{{"path", *params.find("path")},
                        {"durationMs", json::Value(duration_ms)},
                        {"width", json::Value(uint64_t{1920})},
                        {"height", json::Value(uint64_t{1080})},
                        {"fps", json::Value(60.0)},
                        {"videoCodec", json::Value(std::string("h264"))},
                        {"audioTracks", json::Value(uint64_t{audio_tracks})},
                        {"sizeBytes", json::Value(uint64_t{1})}};
      return app::RequestOutcome(json::Value(std::move(info)));
    });
  }

  static std::string meta(std::string_view extra = "") {
    // The spaces around the title are there to be trimmed. Extra text lands just before the
    // closing brace, so it must start with its own comma.
    return R"({"title":"  Mi partida  ","durationMs":9000,"width":1280,"height":720,"fps":30,"audioTracks":1)" +
           std::string(extra) + "}";
  }
};

TEST_F(Exports, ChunksLandAtTheirPositionsAndTheFinishedFileBecomesAClip) {
  probe_answers(9040, 0);
  auto [id, path] = begin("Mi partida");
  EXPECT_EQ(path, clip_folder() / "Ediciones" / "Mi partida.mp4");
  // While the export runs only the work file exists; the final name appears at the finish, so a
  // half-written video is not visible under it.
  EXPECT_TRUE(std::filesystem::exists(path.string() + ".part"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(editor_state->has_open_exports());

  // Out of order, and the reserved head rewritten last.
  EXPECT_EQ(write_chunk(id, 4, "WXYZ").kind, Kind::Json);
  // The chunk before filled bytes 4 to 7, leaving a gap at the start. This one fills bytes 0 to 3
  // and the next overwrites them, which gives "abcdWXYZ", 8 bytes in all.
  EXPECT_EQ(write_chunk(id, 0, "....").kind, Kind::Json);
  EXPECT_EQ(write_chunk(id, 0, "abcd").kind, Kind::Json);
  // An empty chunk is accepted but must not stretch the file to its offset of 100; the size of 8
  // checked below would show it.
  auto empty = write_chunk(id, 100, "");
  EXPECT_EQ(empty.kind, Kind::Json);
  EXPECT_TRUE(empty.value.is_null());

  auto finished = call("export_finish",
                       "{\"id\":" + std::to_string(id) + ",\"meta\":" +
                           meta(R"(,"gameId":"g1","gameName":"Juego","markers":[{"kind":"kill","label":"a","offsetMs":9040},{"kind":"kill","label":"b","offsetMs":9041}])") +
                           "}");
  ASSERT_EQ(finished.kind, Kind::Json) << finished.error;
  EXPECT_EQ(read_file(path), "abcdWXYZ");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
  EXPECT_FALSE(editor_state->has_open_exports());

  const json::Value& clip = finished.value;
  EXPECT_EQ(clip.find("path")->as_string(), path.string());
  EXPECT_EQ(clip.find("trigger")->as_string(), "editor");
  EXPECT_EQ(clip.find("title")->as_string(), "Mi partida");
  // The probed length wins over the page's 9000. It is also the limit for markers: the one at 9040
  // is kept, while the one at 9041 lies past the end and is dropped.
  EXPECT_EQ(clip.find("durationMs")->as_uint(), 9040u);
  EXPECT_EQ(clip.find("width")->as_uint(), 1920u);
  // The probe reported 0 audio tracks here, and that zero does not replace the page's 1.
  EXPECT_EQ(clip.find("audioTracks")->as_uint(), 1u);
  // Taken from the finished file, not from the probe, which claimed a size of 1.
  EXPECT_EQ(clip.find("sizeBytes")->as_uint(), 8u);
  EXPECT_EQ(clip.find("gameName")->as_string(), "Juego");
  ASSERT_EQ(clip.find("markers")->as_array().size(), 1u);
  EXPECT_EQ(clip.find("markers")->as_array()[0].find("label")->as_string(), "a");
  std::string clip_id = clip.find("id")->as_string();
  EXPECT_EQ(clip.find("thumbnailPath")->as_string(), (state->data_dir / "thumbnails" / (clip_id + ".jpg")).string());

  auto thumbs = recorder->requests("media.thumbnail");
  ASSERT_EQ(thumbs.size(), 1u);
  // A third of the length, rounded down: 9040 / 3 gives 3013.
  EXPECT_EQ(thumbs[0].params.find("atMs")->as_uint(), 3013u);
  EXPECT_EQ(thumbs[0].params.find("width")->as_uint(), 480u);

  auto stored = talvo::library::load_clip(*state->db, clip_id);
  ASSERT_TRUE(stored.ok() && *stored);
  EXPECT_EQ((*stored)->path, path);

  auto events = shell.events("library://changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.find("reason")->as_string(), "exported");
  // The list of allowed paths is shared with the shell, so it is read under the shell's mutex.
  // Both the export's folder and the thumbnail folder must be in it.
  std::lock_guard lock(shell.mutex);
  EXPECT_NE(std::find(shell.allowed.begin(), shell.allowed.end(), path.parent_path()), shell.allowed.end());
  EXPECT_NE(std::find(shell.allowed.begin(), shell.allowed.end(), state->data_dir / "thumbnails"),
            shell.allowed.end());
}

TEST_F(Exports, WithoutAUsableProbeThePageFiguresAreKept) {
  struct Case {
    const char* label;
    std::function<void()> script;
    // The expected thumbnail position, now computed from the page's length because the probe gives
    // none: 9000 / 3 = 3000.
    uint64_t at_ms;
  } cases[] = {
      {"probe fails", [&] { recorder->fail("media.probe", app::FailureKind::Timeout); }, 3000},
      {"probe says nothing", [&] { recorder->answer("media.probe", [](const json::Value&) {
                                     return app::RequestOutcome(json::Value(json::Object{}));
                                   }); }, 3000},
      {"probe has no length", [&] { probe_answers(0, 2); }, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.script();
    // A failed thumbnail does not fail the export; the clip is stored with a null thumbnail path.
    recorder->fail("media.thumbnail", app::FailureKind::Remote);
    auto [id, path] = begin("Clip");
    auto finished = call("export_finish", "{\"id\":" + std::to_string(id) + ",\"meta\":" + meta() + "}");
    ASSERT_EQ(finished.kind, Kind::Json) << finished.error;
    // In the last case the probe does give a width of 1920 and 2 tracks, but with a length of 0
    // its whole answer is set aside, so these figures all remain the page's.
    EXPECT_EQ(finished.value.find("durationMs")->as_uint(), 9000u);
    EXPECT_EQ(finished.value.find("width")->as_uint(), 1280u);
    EXPECT_EQ(finished.value.find("fps")->as_double(), 30);
    EXPECT_EQ(finished.value.find("audioTracks")->as_uint(), 1u);
    EXPECT_TRUE(finished.value.find("thumbnailPath")->is_null());
    // Requests pile up in the recorder across the cases, so the last one belongs to the current
    // case.
    EXPECT_EQ(recorder->requests("media.thumbnail").back().params.find("atMs")->as_uint(), c.at_ms);
  }
}

TEST_F(Exports, ALongExportIsThumbnailedAtFiveSeconds) {
  // A third of 60000 would be 20000, so the limit of 5000 applies. The page's own 9000 would have
  // given 3000, which shows that the probed length is used here too.
  probe_answers(60000, 1);
  auto [id, path] = begin("Larga");
  auto finished = call("export_finish", "{\"id\":" + std::to_string(id) + ",\"meta\":" + meta() + "}");
  ASSERT_EQ(finished.kind, Kind::Json) << finished.error;
  EXPECT_EQ(recorder->requests("media.thumbnail").back().params.find("atMs")->as_uint(), 5000u);
}

TEST_F(Exports, NamesNeverTakeAnExistingFile) {
  auto folder = clip_folder() / "Ediciones";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Clip.mp4") << "old";
  auto [first, first_path] = begin("Clip");
  EXPECT_EQ(first_path, folder / "Clip (2).mp4");
  auto [second, second_path] = begin("Clip");
  EXPECT_EQ(second_path, folder / "Clip (3).mp4");  // the first one's work file holds (2)

  // A file of the final name appears while the export runs: the export moves aside.
  std::ofstream(second_path) << "someone else's";
  EXPECT_EQ(write_chunk(second, 0, "mine").kind, Kind::Json);
  auto finished = call("export_finish", "{\"id\":" + std::to_string(second) + ",\"meta\":" + meta() + "}");
  ASSERT_EQ(finished.kind, Kind::Json) << finished.error;
  auto moved = std::filesystem::path(finished.value.find("path")->as_string());
  // The suffix is added to the name the export already had, "Clip (3)", and the search starts
  // again at (2) instead of counting on to (4).
  EXPECT_EQ(moved, folder / "Clip (3) (2).mp4");
  EXPECT_EQ(read_file(moved), "mine");
  // A plain rename on POSIX silently replaces its target, so the finish has to find another free
  // name before this file would be lost.
  EXPECT_EQ(read_file(second_path), "someone else's");
  EXPECT_EQ(read_file(folder / "Clip.mp4"), "old");
}

TEST_F(Exports, WritesAreRefusedWithTheirOwnTexts) {
  auto [id, path] = begin("Clip");
  std::string sid = std::to_string(id);
  struct Case {
    const char* label;
    // A missing value leaves the header out altogether, while an empty string sends it empty; both
    // end in the same refusal.
    std::optional<std::string> id, offset;
    // False sends a JSON body instead of raw bytes. With the headers missing as well, the
    // complaint is about the headers, so they are checked before the body.
    bool raw;
    std::string error;
  } cases[] = {
      {"no id", std::nullopt, "0", true, "missing export headers"},
      {"no offset", sid, std::nullopt, true, "missing export headers"},
      {"minus", sid, "-5", true, "missing export headers"},
      {"leading space", sid, " 5", true, "missing export headers"},
      {"trailing space", sid, "5 ", true, "missing export headers"},
      {"empty", sid, "", true, "missing export headers"},
      {"json body", sid, "0", false, "expected a binary body"},
      {"json without headers", std::nullopt, std::nullopt, false, "missing export headers"},
      {"beyond 32 bits", "4294967296", "0", true, "export closed"},
      {"never issued", "999999", "0", true, "export closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The id 4294967296 is 2^32 and would become 0 if cut to 32 bits. It has to be refused as
    // closed, not matched to another session.
    auto r = write_chunk(c.id, c.offset, "x", c.raw);
    EXPECT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.error, c.error);
  }
  // A leading plus is accepted, although a minus or a space around the number is not.
  auto plus = write_chunk(sid, "+5", "x");
  EXPECT_EQ(plus.kind, Kind::Json) << plus.error;
}

TEST_F(Exports, FinishAndAbortEndASessionOnce) {
  auto [id, path] = begin("Clip");
  std::string args = "{\"id\":" + std::to_string(id) + ",\"meta\":" + meta() + "}";
  ASSERT_EQ(call("export_finish", args).kind, Kind::Json);
  // The first finish ended the session, so repeating the same arguments finds nothing to finish.
  // The answer is worded for the user, unlike the fixed English text for late chunks.
  auto again = call("export_finish", args);
  EXPECT_EQ(again.kind, Kind::Error);
  EXPECT_EQ(again.error, "Esa exportación ya no está en marcha");
  EXPECT_EQ(write_chunk(id, 0, "late").error, "export closed");
  // Aborting an export that has already ended succeeds with null, so the page can clean up without
  // knowing how far the export got.
  auto abort = call("export_abort", "{\"id\":" + std::to_string(id) + "}");
  EXPECT_EQ(abort.kind, Kind::Json);
  EXPECT_TRUE(abort.value.is_null());

  auto [other, other_path] = begin("Otro");
  EXPECT_EQ(write_chunk(other, 0, "data").kind, Kind::Json);
  EXPECT_EQ(call("export_abort", "{\"id\":" + std::to_string(other) + "}").kind, Kind::Json);
  // Abort deletes the work file along with its data, and nothing is left under the final name.
  EXPECT_FALSE(std::filesystem::exists(other_path.string() + ".part"));
  EXPECT_FALSE(std::filesystem::exists(other_path));
  EXPECT_EQ(write_chunk(other, 0, "late").error, "export closed");
  EXPECT_FALSE(editor_state->has_open_exports());

  // The language is read when the call is made: the same spent id now gives the English text
  // without a new session.
  state->settings->value.language = "en";
  auto english = call("export_finish", args);
  EXPECT_EQ(english.error, "That export is no longer running");
  EXPECT_EQ(call("export_abort", R"({"id":-1})").kind, Kind::Error);  // the argument cannot be read
}

TEST_F(Exports, MetaIsReadAsAnObjectOrAsAnArray) {
  auto [a, a_path] = begin("A");
  // The array gives the values by position, in the order of the fields in meta. Nothing in it
  // supplies markers, and the clip ends up with an empty list.
  auto as_array = call("export_finish", "{\"id\":" + std::to_string(a) +
                                            R"(,"meta":["T",1000,640,360,24,0,null,null]})");
  ASSERT_EQ(as_array.kind, Kind::Json) << as_array.error;
  EXPECT_EQ(as_array.value.find("title")->as_string(), "T");
  EXPECT_EQ(as_array.value.find("markers")->as_array().size(), 0u);

  auto [b, b_path] = begin("B");
  auto missing = call("export_finish", "{\"id\":" + std::to_string(b) + R"(,"meta":{"durationMs":1}})");
  EXPECT_EQ(missing.kind, Kind::Error);
  // Searching backwards from position 0 makes this a test for the prefix; the rest of the message
  // is the detail of what could not be read.
  EXPECT_EQ(missing.error.rfind("invalid args `meta` for command `export_finish`: ", 0), 0u) << missing.error;
  EXPECT_TRUE(editor_state->find_export(static_cast<uint32_t>(b)));  // refused before the body: still open
}

TEST_F(Exports, AFolderThatCannotBeMadeIsReported) {
  // A regular file occupies the clip folder's path, so no folder can be created at or below it.
  std::ofstream(clip_folder()) << "a file where the clip folder should be";
  auto r = call("export_begin", R"({"name":"Clip"})");
  EXPECT_EQ(r.kind, Kind::Error);
  EXPECT_EQ(r.error.rfind("No se puede usar esa carpeta: ", 0), 0u) << r.error;
}

TEST_F(Exports, NumbersAreSharedWithMediaHandles) {
  auto [id, path] = begin("Clip");
  // Writing straight into the clip folder works because the export begun above has already created
  // it together with its sub-folder.
  std::ofstream(clip_folder() / "a.mp4") << "video";
  auto opened = call("media_open", "{\"path\":" + quoted(clip_folder() / "a.mp4") + "}");
  ASSERT_EQ(opened.kind, Kind::Json) << opened.error;
  // Exports and media handles draw from one counter, so the handle opened right after the export
  // gets the next number and the two kinds cannot collide.
  EXPECT_EQ(opened.value.find("handle")->as_uint(), id + 1);
}

TEST_F(Exports, AChunkWrittenBeforeFinishIsInTheFile) {
  // Writes that arrive together with the finish either land before it or are refused.
  auto [id, path] = begin("Clip");
  // Each chunk is 1 MiB and is written at its index times 1 MiB, so the eight chunks lie side by
  // side and do not overlap.
  std::string big(1 << 20, 'z');
  // Declared after the data its tasks refer to, so it is destroyed first. The futures of
  // std::async wait for their tasks on destruction, which keeps that data alive even if an
  // assertion leaves the test early.
  std::vector<std::future<talvo::shell::Reply>> writes;
  for (int i = 0; i < 8; ++i)
    writes.push_back(std::async(std::launch::async, [&, i] { return write_chunk(id, uint64_t(i) << 20, big); }));
  auto finished = call("export_finish", "{\"id\":" + std::to_string(id) + ",\"meta\":" + meta() + "}");
  ASSERT_EQ(finished.kind, Kind::Json) << finished.error;
  std::size_t landed = 0;
  // How many chunks get in before the finish depends on the threads and may differ from run to
  // run. The test fixes only that each one is either accepted or refused as closed.
  for (auto& w : writes) {
    auto r = w.get();
    if (r.kind == Kind::Json) ++landed;
    else EXPECT_EQ(r.error, "export closed");
  }
  auto final_path = std::filesystem::path(finished.value.find("path")->as_string());
  // Each accepted chunk is whole in the file.
  std::string content = read_file(final_path);
  // Gaps left by refused chunks read as zero bytes and not as 'z', so the count equals the
  // accepted chunks times 1 MiB; three accepted chunks give 3145728. A chunk cut short by the
  // finish would make it smaller.
  EXPECT_EQ(std::count(content.begin(), content.end(), 'z'), static_cast<long>(landed << 20));
}

}  // namespace

// A file whose writes fail the way the disk makes them fail.
struct FailingFile {
  const char* label;
  // An empty path selects the other failure: the work file itself, opened only for reading.
  std::filesystem::path device;  // opened for writing in place of the work file
  std::string write_error;       // what the page is told for the failed chunk
};

TEST_F(Exports, AnExportWithAFailedWriteIsRefusedAndLeavesNoFileAndNoClip) {
  // The message for a full disk names the export's folder, so the expected text is built from it.
  auto folder = (clip_folder() / "Ediciones").string();
  FailingFile cases[] = {
      {"a full disk, said with where", "/dev/full", "No queda espacio en el disco: " + folder},
      {"any other failure, as the system says it", "", "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto [id, path] = begin("Lleno");
    // A first chunk lands normally, so the failure strikes an export that was working and has data
    // on disk.
    ASSERT_EQ(write_chunk(id, 0, "head").kind, Kind::Json);
    auto session = editor_state->find_export(static_cast<uint32_t>(id));
    ASSERT_TRUE(session);
    {
      // Chunk writes use the session's file under this lock, so the handle has to be exchanged
      // under it too.
      std::lock_guard lock(session->lock);
      // A read-only handle refuses every write with EBADF.
      auto file = c.device.empty() ? talvo::platform::File::open_read(path.string() + ".part")
                                   : talvo::platform::File::open_write(c.device);
      ASSERT_TRUE(file.ok());
      session->file = std::move(*file);
    }
    auto failed = write_chunk(id, 4, std::string(4096, 'x'));
    ASSERT_EQ(failed.kind, Kind::Error);
    EXPECT_EQ(failed.error, c.write_error);
    // A later chunk that lands does not make the file whole again.
    {
      std::lock_guard lock(session->lock);
      session->file = talvo::platform::File::open_write(path.string() + ".part").value();
    }
    ASSERT_EQ(write_chunk(id, 8, "tail").kind, Kind::Json);

    auto finished = call("export_finish", "{\"id\":" + std::to_string(id) + ",\"meta\":" + meta() + "}");
    ASSERT_EQ(finished.kind, Kind::Error);
    // The finish repeats the reason of the failed write although a later chunk succeeded, so the
    // failure must be remembered in the session and not judged from the last write.
    EXPECT_EQ(finished.error, "El archivo no se pudo escribir entero: " + c.write_error);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(editor_state->has_open_exports());
  }
  // Checked once after both cases: an empty query returns the stored clips, and neither refused
  // finish may have added a row or announced a change.
  auto rows = talvo::library::query_clips(*state->db, talvo::library::ClipQuery{});
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE(rows->empty());
  EXPECT_TRUE(shell.events("library://changed").empty());
}
