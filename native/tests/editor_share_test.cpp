// Share copies: one folder per key under the data folder, a work file written
// through the export sessions and put in place at finish, reuse of a finished
// copy, and the clipboard and reveal commands limited to the share folder.
#include "editor_support.hpp"

#include <chrono>
#include <fstream>

#include "editor/export_files.hpp"
#include "editor/share_copies.hpp"
#include "editor/work_files.hpp"

namespace json = talvo::json;
namespace editor = talvo::editor;
using talvo::editortest::EditorFixture;
using talvo::editortest::quoted;
using talvo::editortest::read_file;
using Kind = talvo::shell::Reply::Kind;

namespace {

// A share goes through three steps: share_begin gives an id and the final path, chunks are written
// under that id to a ".part" file, and share_finish moves it into place. A null id from
// share_begin means a usable copy already exists and nothing has to be written. The sessions are
// held in editor_state together with those of ordinary exports, so writing, aborting and cleaning
// up work on both kinds. Each key has its own folder under data/share, and most tests use a key of
// their own.
class Share : public EditorFixture {
 protected:
  std::filesystem::path key_folder(std::string_view key) { return state->data_dir / "share" / std::string(key); }
  talvo::apptest::CallReply begin(std::string_view key, std::string_view name) {
    // Key and name are escaped as JSON because some tests send backslashes, which would otherwise
    // change or break the request.
    return call("share_begin", "{\"key\":" + json::to_string(json::Value(std::string(key))) +
                                   ",\"name\":" + json::to_string(json::Value(std::string(name))) + "}");
  }
  talvo::apptest::CallReply finish(uint64_t id) { return call("share_finish", "{\"id\":" + std::to_string(id) + "}"); }
};

TEST_F(Share, ACopyIsWrittenThroughTheExportSessionAndPutInPlace) {
  // The colon counts as a space and the two spaces shrink to one, which gives "Mi clip.mp4".
  auto begun = begin("clip1-0-1000-10", "Mi: clip");
  ASSERT_EQ(begun.kind, Kind::Json) << begun.error;
  auto finished_path = key_folder("clip1-0-1000-10") / "Mi clip.mp4";
  // The reply names the final path from the start, although only the work file beside it exists
  // until finish.
  EXPECT_EQ(begun.text, "{\"id\":1,\"path\":" + quoted(finished_path) + ",\"sizeBytes\":0}");
  EXPECT_TRUE(std::filesystem::exists(finished_path.string() + ".part"));
  EXPECT_TRUE(editor_state->has_open_exports());

  EXPECT_EQ(write_chunk(1, 0, "shared bytes").kind, Kind::Json);
  auto done = finish(1);
  ASSERT_EQ(done.kind, Kind::Json) << done.error;
  EXPECT_EQ(done.text, "{\"id\":null,\"path\":" + quoted(finished_path) + ",\"sizeBytes\":12}");
  EXPECT_EQ(read_file(finished_path), "shared bytes");
  EXPECT_FALSE(std::filesystem::exists(finished_path.string() + ".part"));
  EXPECT_FALSE(editor_state->has_open_exports());

  // Finishing removes the session, so a repeated call meets an unknown id.
  auto again = finish(1);
  EXPECT_EQ(again.error, "Esa exportación ya no está en marcha");
}

TEST_F(Share, AFinishedCopyIsReusedAndMadeNewAgain) {
  // The stored title differs from the one asked for below: a copy is found by its key folder, not
  // by its name.
  auto copy = temp.write("data/share/k1/Old title.mp4", "12345");
  // The copy is dated back so that the new time given on reuse can be seen.
  auto two_days_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(copy, two_days_ago);

  auto r = begin("k1", "New title");
  ASSERT_EQ(r.kind, Kind::Json) << r.error;
  EXPECT_EQ(r.text, "{\"id\":null,\"path\":" + quoted(copy) + ",\"sizeBytes\":5}");
  EXPECT_GT(std::filesystem::last_write_time(copy), two_days_ago);
  EXPECT_EQ(read_file(copy), "12345");
  EXPECT_FALSE(std::filesystem::exists(key_folder("k1") / "New title.mp4.part"));
  EXPECT_FALSE(editor_state->has_open_exports());
}

TEST_F(Share, AnEmptyCopyOrAnInterruptedOneStartsAgain) {
  // A copy of zero bytes doesn't count as finished, so begin must hand out an id instead of a null
  // one.
  temp.write("data/share/k2/Clip.MP4", "");
  auto r = begin("k2", "Clip");
  ASSERT_EQ(r.kind, Kind::Json) << r.error;
  EXPECT_FALSE(r.value.find("id")->is_null());

  auto work = temp.write("data/share/k3/Clip.mp4.part", "stale bytes");
  auto restarted = begin("k3", "Clip");
  ASSERT_EQ(restarted.kind, Kind::Json) << restarted.error;
  EXPECT_FALSE(restarted.value.find("id")->is_null());
  // Begin empties the leftover work file. Without that, a shorter new copy would keep the tail of
  // the old bytes.
  EXPECT_EQ(read_file(work), "");
}

TEST_F(Share, FinishReplacesAnEarlierCopyOfTheSameName) {
  auto r = begin("k4", "Clip");
  ASSERT_EQ(r.kind, Kind::Json);
  uint64_t id = r.value.find("id")->as_uint();
  // The earlier copy was empty, so it was not reused; the new one replaces it.
  auto earlier = temp.write("data/share/k4/Clip.mp4", "");
  // The empty file now sits at the final path, so finish has to replace an existing file and can't
  // count on a free name.
  EXPECT_EQ(write_chunk(id, 0, "new!").kind, Kind::Json);
  auto done = finish(id);
  ASSERT_EQ(done.kind, Kind::Json) << done.error;
  EXPECT_EQ(done.value.find("sizeBytes")->as_uint(), 4u);
  EXPECT_EQ(read_file(earlier), "new!");
}

TEST_F(Share, AnAbortedShareCannotBeFinished) {
  auto r = begin("k5", "Clip");
  uint64_t id = r.value.find("id")->as_uint();
  // Shares are aborted with the export command, since both kinds of session are found by the same
  // ids.
  EXPECT_EQ(call("export_abort", "{\"id\":" + std::to_string(id) + "}").kind, Kind::Json);
  EXPECT_FALSE(std::filesystem::exists(key_folder("k5") / "Clip.mp4.part"));
  EXPECT_EQ(finish(id).error, "Esa exportación ya no está en marcha");
  state->settings->value.language = "en";
  // An id that was never given out gets the same error as an aborted one.
  EXPECT_EQ(finish(424242).error, "That export is no longer running");
}

TEST_F(Share, WhenThePageEndsEveryOpenCopyAndExportIsThrownAway) {
  // A share folder holding only the copy being written goes with it; one that
  // holds a finished copy too stays; an export's work file goes, its folder stays.
  auto lone = begin("k6", "Lone");
  ASSERT_EQ(lone.kind, Kind::Json) << lone.error;
  // The earlier copy is left empty on purpose: with content, begin would reuse it and open no
  // session in this folder.
  std::filesystem::create_directories(key_folder("k7"));
  { std::ofstream(key_folder("k7") / "Earlier.mp4") << ""; }
  auto beside = begin("k7", "Beside");
  ASSERT_EQ(beside.kind, Kind::Json) << beside.error;
  auto exported = call("export_begin", R"({"name":"Clip"})");
  ASSERT_EQ(exported.kind, Kind::Json) << exported.error;
  // export_begin also reports the final path, so the work file's name is made by adding the
  // suffix.
  auto export_part = std::filesystem::path(exported.value.find("path")->as_string()).string() + ".part";
  ASSERT_TRUE(std::filesystem::exists(export_part));

  // The share folder is passed in so that emptied key folders can be told from export folders: k6
  // disappears, while the export's folder stays although its work file is deleted.
  editor::abort_all_exports(*editor_state, state->data_dir / "share");

  EXPECT_FALSE(editor_state->has_open_exports());
  EXPECT_FALSE(std::filesystem::exists(key_folder("k6")));
  EXPECT_FALSE(std::filesystem::exists(key_folder("k7") / "Beside.mp4.part"));
  EXPECT_TRUE(std::filesystem::exists(key_folder("k7") / "Earlier.mp4"));
  EXPECT_FALSE(std::filesystem::exists(export_part));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(export_part).parent_path()));
  EXPECT_EQ(finish(lone.value.find("id")->as_uint()).error, "Esa exportación ya no está en marcha");
}

TEST_F(Share, KeysThatCouldLeaveTheShareFolderAreRefused) {
  // The cases cover an empty key, one character over the limit of 96, and characters that have a
  // meaning in paths.
  for (std::string key : {std::string(), std::string(97, 'a'), std::string("a.b"), std::string(".."),
                          std::string("../x"), std::string("a\\b"), std::string("a b")}) {
    SCOPED_TRACE(key);
    auto r = begin(key, "Clip");
    EXPECT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.error, "invalid share key");
  }
  // The key is checked before any folder is made, so after seven refusals not even the share
  // folder itself exists.
  EXPECT_FALSE(std::filesystem::exists(state->data_dir / "share"));
  EXPECT_EQ(begin(std::string(96, 'a'), "Clip").kind, Kind::Json);
}

TEST_F(Share, CopyAndRevealOnlyTakeFilesInsideTheShareFolder) {
  // Neither the share folder nor the file exists yet, and the reply is the system's own error
  // text, not the share refusal.
  auto missing_root = call("share_copy", "{\"path\":" + quoted(temp.path() / "x.mp4") + "}");
  EXPECT_EQ(missing_root.kind, Kind::Error);
  EXPECT_EQ(missing_root.error, "No such file or directory");

  auto copy = temp.write("data/share/k6/Clip.mp4", "bytes");
  auto clip = temp.write("clips/Clip.mp4", "library clip");
  // The name "share2" begins with "share", so comparing the paths as plain text would let this
  // file in. The comparison must go by whole folder names.
  auto sibling = temp.write("data/share2/Clip.mp4", "next door");
  // The link lies inside the share folder but leads to a library clip. It is refused below, so
  // links are resolved before the folder is checked.
  std::filesystem::create_symlink(clip, key_folder("k6") / "link.mp4");

  auto copied = call("share_copy", "{\"path\":" + quoted(copy) + "}");
  ASSERT_EQ(copied.kind, Kind::Json) << copied.error;
  EXPECT_TRUE(copied.value.is_null());
  EXPECT_EQ(shell.copied, std::vector<std::string>{copy.string()});
  auto revealed = call("share_reveal", "{\"path\":" + quoted(copy) + "}");
  ASSERT_EQ(revealed.kind, Kind::Json) << revealed.error;
  EXPECT_EQ(shell.revealed, std::vector<std::filesystem::path>{copy});

  // The key folder itself is inside the share folder but isn't a file, so it is refused too. A
  // missing file gets the system's error, because its path can't be resolved.
  struct Case {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {clip, "not a share file"},
      {sibling, "not a share file"},
      {key_folder("k6"), "not a share file"},
      {key_folder("k6") / "link.mp4", "not a share file"},
      {key_folder("k6") / "gone.mp4", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both commands must apply the same rule with the same error texts.
    for (std::string command : {"share_copy", "share_reveal"}) {
      auto r = call(command, "{\"path\":" + quoted(c.path) + "}");
      EXPECT_EQ(r.kind, Kind::Error);
      EXPECT_EQ(r.error, c.error);
    }
  }
  // Still only the reveal from the accepted path: the refused ones never reached the shell.
  EXPECT_EQ(shell.revealed.size(), 1u);
}

TEST_F(Share, AnEarlierCopyOverTheLimitAskedIsNeverHandedOutAgain) {
  auto copy = temp.write("data/share/k8/Clip.mp4", "0123456789");
  // The limit is inclusive: a copy of 10 bytes is reused when 10 are allowed.
  auto within = call("share_begin", R"({"key":"k8","name":"Clip","maxBytes":10})");
  ASSERT_EQ(within.kind, Kind::Json) << within.error;
  EXPECT_TRUE(within.value.find("id")->is_null());
  EXPECT_EQ(within.value.find("sizeBytes")->as_uint(), 10u);

  // With 9 allowed the same copy is too large, so begin opens a new session with size 0. The old
  // copy is deleted right away, not when the new one is finished, so aborting afterwards leaves
  // neither.
  auto over = call("share_begin", R"({"key":"k8","name":"Clip","maxBytes":9})");
  ASSERT_EQ(over.kind, Kind::Json) << over.error;
  EXPECT_FALSE(over.value.find("id")->is_null());
  EXPECT_EQ(over.value.find("sizeBytes")->as_uint(), 0u);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(copy.string() + ".part"));
  // A negative limit is an error and isn't treated as no limit.
  auto bad = call("share_begin", R"({"key":"k9","name":"Clip","maxBytes":-1})");
  EXPECT_EQ(bad.kind, Kind::Error);
}

TEST_F(Share, ACopyWithAFailedWriteIsRefusedAndItsWorkFileDeleted) {
  // The empty file makes begin open a session and also gives something to compare at the end: a
  // failed finish must not replace it.
  temp.write("data/share/k10/Clip.mp4", "");
  auto r = begin("k10", "Clip");
  ASSERT_EQ(r.kind, Kind::Json) << r.error;
  uint64_t id = r.value.find("id")->as_uint();
  auto session = editor_state->find_export(static_cast<uint32_t>(id));
  {
    // The file is swapped under the session's lock, in a block of its own so that the lock is free
    // again before the write below.
    std::lock_guard lock(session->lock);
    // On Linux each write to this device fails as if the disk were full, so the error path runs
    // without filling a disk.
    session->file = talvo::platform::File::open_write("/dev/full").value();
  }
  auto failed = write_chunk(id, 0, "bytes");
  // The message names the key folder, where space is needed, and not the work file.
  EXPECT_EQ(failed.error, "No queda espacio en el disco: " + key_folder("k10").string());
  // The language changes between the failed write and finish, and finish reports the earlier
  // failure in English. The session therefore has to keep the failure in a form that can be worded
  // again, not as finished Spanish text.
  state->settings->value.language = "en";
  auto done = finish(id);
  ASSERT_EQ(done.kind, Kind::Error);
  EXPECT_EQ(done.error, "The file couldn't be written in full: There's no space left on the disk: " +
                            key_folder("k10").string());
  EXPECT_FALSE(std::filesystem::exists(key_folder("k10") / "Clip.mp4.part"));
  // The earlier file is still empty, so nothing was moved over it.
  EXPECT_EQ(read_file(key_folder("k10") / "Clip.mp4"), "");
}

TEST_F(Share, WorkFilesLeftByAnEarlierRunGoAndOpenOnesStay) {
  // Exports are written to this folder inside the clip folder, and the files below are placed
  // there by the same path.
  auto exports = clip_folder() / "Ediciones";
  auto stale_export = temp.write("clips/Ediciones/Old.mp4.part", "x");
  auto finished_export = temp.write("clips/Ediciones/Done.mp4", "x");
  // The ending is matched in lower case only, so this one isn't taken for a work file.
  auto other_case = temp.write("clips/Ediciones/Keep.MP4.PART", "x");
  // k11 holds nothing but its work file, while k12 also has a finished copy. That difference
  // decides whether the folder itself goes.
  auto lone = temp.write("data/share/k11/Clip.mp4.part", "x");
  auto beside = temp.write("data/share/k12/Clip.mp4.part", "x");
  auto kept_copy = temp.write("data/share/k12/Clip.mp4", "x");
  // Sessions the page has open right now, in both folders.
  auto open_share = begin("k13", "Open");
  ASSERT_EQ(open_share.kind, Kind::Json) << open_share.error;
  auto open_export = call("export_begin", R"({"name":"Open"})");
  ASSERT_EQ(open_export.kind, Kind::Json) << open_export.error;
  auto open_parts = {key_folder("k13") / "Open.mp4.part",
                     std::filesystem::path(open_export.value.find("path")->as_string() + ".part")};

  // The three are the stale export and the work files of k11 and k12. They were written moments
  // ago, so this cleanup goes by whether a session has the file open and not by age, unlike
  // sweep_stale_parts.
  EXPECT_EQ(editor::remove_left_work_files(*editor_state, exports, state->data_dir / "share"), 3u);

  for (const auto& gone : {stale_export, lone, beside}) EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
  // Emptied by the cleanup, the key folder is removed with its work file.
  EXPECT_FALSE(std::filesystem::exists(key_folder("k11")));
  for (const auto& kept : {finished_export, other_case, kept_copy}) EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  for (const auto& open : open_parts) EXPECT_TRUE(std::filesystem::exists(open)) << open;
  // Existing on disk isn't enough: the open session must still be able to write and put its file
  // in place.
  EXPECT_EQ(write_chunk(open_share.value.find("id")->as_uint(), 0, "still mine").kind, Kind::Json);
  EXPECT_EQ(finish(open_share.value.find("id")->as_uint()).kind, Kind::Json);

  // Missing folders are no error.
  EXPECT_EQ(editor::remove_left_work_files(*editor_state, temp.path() / "none", temp.path() / "none2"), 0u);
}

TEST(ShareVideo, TheFirstMp4OfTheFolderInAnyCase) {
  talvo::libtest::TempFolder dir;
  // A missing folder gives no value, just like one without a video, so a caller needn't create it
  // first.
  EXPECT_EQ(editor::find_share_video(dir / "missing"), std::nullopt);
  dir.write("notes.txt");
  // Only the last extension counts, so a work file is never taken for a finished copy.
  dir.write("clip.mp4.part");
  EXPECT_EQ(editor::find_share_video(dir.path()), std::nullopt);
  dir.write("Clip.Mp4");
  EXPECT_EQ(editor::find_share_video(dir.path()), dir / "Clip.Mp4");
}

}  // namespace
