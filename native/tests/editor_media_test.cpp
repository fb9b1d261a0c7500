// Media handles through the command surface: which files open, byte ranges
// read through a handle, eviction of the oldest handle, closing, and the
// picker that registers files for the editor.
#include "editor_support.hpp"

#include "editor/media_access.hpp"
#include "library/media_allowed.hpp"
#include "library/projects.hpp"

namespace json = talvo::json;
namespace editor = talvo::editor;
using talvo::editortest::bytes_text;
using talvo::editortest::EditorFixture;
using talvo::editortest::quoted;
using Kind = talvo::shell::Reply::Kind;

namespace {

// The tests send JSON commands through the fixture's call and compare the replies with exact
// values and error texts. A handle obtained by open_handle goes back in through read or
// media_close, while editor_state gives a direct view of the table of open handles. Handles count
// up from 1 within a test, so several tests rely on exact numbers. Files lying in clips can be
// opened, and files elsewhere only once the picker has registered them.
class Media : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // Each byte is the digit of its own offset, so an expected text shows where a read began: 3
    // bytes from offset 2 are "234".
    video = temp.write("clips/a.mp4", "0123456789");
  }
  talvo::apptest::CallReply open(const std::filesystem::path& p) { return call("media_open", "{\"path\":" + quoted(p) + "}"); }
  uint64_t open_handle(const std::filesystem::path& p) {
    auto r = open(p);
    EXPECT_EQ(r.kind, Kind::Json) << r.error;
    // An ASSERT macro can't be used in a function that returns a value, so a refused open is
    // recorded by EXPECT and answered with 0. Handles start at 1, so 0 can't be mistaken for an
    // open one.
    return r.kind == Kind::Json ? r.value.find("handle")->as_uint() : 0;
  }
  talvo::shell::Reply read(uint64_t handle, uint64_t offset, uint64_t length) {
    // The raw reply is kept because a successful media_read answers Kind::Bytes, which bytes_text
    // turns into a string, and not a JSON value.
    return call_raw("media_read", "{\"handle\":" + std::to_string(handle) + ",\"offset\":" + std::to_string(offset) +
                                  ",\"length\":" + std::to_string(length) + "}");
  }
  std::filesystem::path video;
};

TEST_F(Media, AnAcceptedFileOpensWithItsSize) {
  auto r = open(video);
  ASSERT_EQ(r.kind, Kind::Json) << r.error;
  EXPECT_EQ(r.value.find("handle")->as_uint(), 1u);
  EXPECT_EQ(r.value.find("size")->as_uint(), 10u);
}

TEST_F(Media, RefusedPathsGetTheDenialOrTheFileGoneFollowedByThePathAsSent) {
  temp.write("elsewhere/b.mp4");
  temp.write("clips/notes.txt");
  std::filesystem::create_directories(temp.path() / "clips" / "folder.mp4");
  const std::string denied = "TALVO no puede abrir ese archivo: ";
  const std::string gone = "El archivo ya no está en el disco: ";
  struct Case {
    std::string path, text;
  } cases[] = {
      {"clips/a.mp4", denied},
      {(temp.path() / "elsewhere" / "b.mp4").string(), denied},
      {(temp.path() / "clips" / "notes.txt").string(), denied},
      {(temp.path() / "clips" / "folder.mp4").string(), denied},
      {(temp.path() / "clips" / "missing.mp4").string(), gone},
      {(temp.path() / "elsewhere" / "missing.mp4").string(), gone},
  };
  // The relative path is denied although the file exists below the temp folder, and a folder named
  // like a video is denied too. A missing absolute path answers "gone" even in elsewhere, so
  // absence is reported ahead of the folder rule.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = call("media_open", "{\"path\":" + json::to_string(json::Value(c.path)) + "}");
    EXPECT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.error, c.text + c.path);
  }
  // The language is taken from the settings at the time of the call, so changing it here is
  // enough. "x.mp4" doesn't exist either, yet it gets the denial, because a relative path is
  // refused whether or not it is there.
  state->settings->value.language = "en";
  EXPECT_EQ(call("media_open", R"({"path":"x.mp4"})").error, "TALVO can't open that file: x.mp4");
  auto missing = (temp.path() / "clips" / "missing.mp4").string();
  EXPECT_EQ(call("media_open", "{\"path\":" + json::to_string(json::Value(missing)) + "}").error,
            "The file is no longer on the disk: " + missing);
}

TEST_F(Media, ReadsAnswerTheBytesUpToTheEnd) {
  uint64_t h = open_handle(video);
  // Reads are clipped at the end: 5 bytes from offset 8 give "89", and an offset at or past 10
  // gives an empty answer, not an error. UINT64_MAX plus 4 would wrap round to 3, so the end can't
  // be found by a plain addition. 33554432 is the largest length accepted.
  struct Case {
    uint64_t offset, length;
    std::string bytes;
  } cases[] = {
      {0, 10, "0123456789"}, {2, 3, "234"},  {8, 5, "89"},
      {10, 4, ""},           {50, 4, ""},    {3, 0, ""},
      {UINT64_MAX, 4, ""},   {0, 33554432, "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    auto r = read(h, c.offset, c.length);
    ASSERT_EQ(r.kind, Kind::Bytes) << r.error;
    EXPECT_EQ(bytes_text(r), c.bytes);
  }
}

TEST_F(Media, ReadsAreRefusedBeforeAndAfterTheHandleIsLookedUp) {
  uint64_t h = open_handle(video);
  EXPECT_EQ(read(h, 0, 33554433).error, "read too large: 33554433");
  // Handle 777 was never opened, yet the length is what gets reported: the size limit is checked
  // before the handle is looked up.
  EXPECT_EQ(read(777, 0, 33554433).error, "read too large: 33554433");
  EXPECT_EQ(read(777, 0, 1).error, "media handle closed");
  EXPECT_EQ(read(4294967296, 0, 1).kind, Kind::Error);  // rejected before the body
  // Handle 1 is open and the length is fine, so the negative offset alone causes the refusal.
  EXPECT_EQ(call("media_read", "{\"handle\":1,\"offset\":-1,\"length\":1}").kind, Kind::Error);
}

TEST_F(Media, CloseIsQuietAndTheNextReadIsRefused) {
  uint64_t h = open_handle(video);
  // The second round closes a handle that is already gone and must answer null just like the
  // first.
  for (int i = 0; i < 2; ++i) {
    auto r = call("media_close", "{\"handle\":" + std::to_string(h) + "}");
    EXPECT_EQ(r.kind, Kind::Json);
    EXPECT_TRUE(r.value.is_null());
  }
  EXPECT_TRUE(call("media_close", R"({"handle":4000})").value.is_null());
  EXPECT_EQ(read(h, 0, 1).error, "media handle closed");
}

TEST_F(Media, TheHundredTwentyNinthFileClosesTheSmallestHandle) {
  // Opening the same path again gives a new handle each time, so one file is enough to fill the
  // table with 128 entries.
  for (uint64_t i = 1; i <= 128; ++i) ASSERT_EQ(open_handle(video), i);
  EXPECT_EQ(open_handle(video), 129u);
  // The count stays at 128 because one handle is closed for the one added. Handle 1 goes and
  // handle 2 still reads.
  EXPECT_EQ(editor_state->open_media_count(), 128u);
  EXPECT_EQ(read(1, 0, 1).error, "media handle closed");
  EXPECT_EQ(bytes_text(read(2, 0, 1)), "0");
  EXPECT_EQ(bytes_text(read(129, 9, 1)), "9");
}

TEST_F(Media, AReadRunningWhenItsHandleClosesStillAnswers) {
  uint64_t h = open_handle(video);
  // What a running read holds: the shared file, not the table entry.
  auto held = editor_state->find_media(static_cast<uint32_t>(h));
  ASSERT_TRUE(held);
  // Closing drops only the table's share of the file. held keeps it open, so the read below
  // succeeds while a new lookup by number fails.
  editor::media_close(*editor_state, static_cast<uint32_t>(h));
  auto bytes = editor::read_media(*held, 0, 4);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0123");
  EXPECT_EQ(read(h, 0, 1).error, "media handle closed");
}

TEST_F(Media, PickedFilesAreRegisteredAllowedAndAnsweredAsChosen) {
  // The picked folder is outside clips, so only the registration made by the pick can let this
  // file open later. Its upper-case extension still counts as video.
  auto outside = temp.write("picked/Song.MP4", "abc");
  temp.write("picked/notes.txt", "text");
  std::filesystem::create_directories(temp.path() / "picked" / "dir.mp4");
  auto link = temp.path() / "picked" / "link.mp3";
  auto target = temp.write("picked/real/track.mp3", "12345");
  std::filesystem::create_symlink(target, link);
  // Of the six answers only the first and the last survive. The text file, the folder, the
  // relative path and the missing file are dropped without an error.
  desktop_fake->answer = std::vector<std::string>{outside.string(), (temp.path() / "picked/notes.txt").string(),
                                                  (temp.path() / "picked/dir.mp4").string(), "relative.mp4",
                                                  (temp.path() / "picked/gone.mp4").string(), link.string()};
  auto r = call("editor_pick_media", R"({"kind":"any"})");
  ASSERT_EQ(r.kind, Kind::Json) << r.error;
  // The link is answered under the path the user chose, but its size is that of the target, 5
  // bytes.
  EXPECT_EQ(r.text, "[{\"path\":" + quoted(outside) + ",\"kind\":\"video\",\"sizeBytes\":3}," +
                        "{\"path\":" + quoted(link) + ",\"kind\":\"audio\",\"sizeBytes\":5}]");
  EXPECT_EQ(desktop_fake->last_options.filters.size(), 4u);
  EXPECT_EQ(desktop_fake->last_options.title, "Añadir archivos al proyecto");

  auto allowed = desktop_fake->allowed_files();
  // Each accepted file is allowed twice, as chosen and in its final form. For a file that is no
  // link both are the same, so outside appears twice in a row.
  EXPECT_EQ(allowed, (std::vector<std::filesystem::path>{outside, outside, link, target}));
  auto known = talvo::library::editor_media_known(*state->db, target.string());
  ASSERT_TRUE(known.ok());
  EXPECT_TRUE(*known);
  auto link_known = talvo::library::editor_media_known(*state->db, link.string());
  EXPECT_FALSE(*link_known);  // registered under its final path only

  // Picked files now open, through the link as well.
  EXPECT_EQ(open(outside).kind, Kind::Json);
  EXPECT_EQ(open(link).kind, Kind::Json);
}

TEST_F(Media, ACancelledPickIsEmptyAndALostOneIsAnError) {
  // An empty optional stands for a cancelled dialog and gives an empty list, the same answer as a
  // pick in which no file is usable.
  desktop_fake->answer = std::nullopt;
  auto cancelled = call("editor_pick_media", R"({"kind":"video"})");
  ASSERT_EQ(cancelled.kind, Kind::Json) << cancelled.error;
  EXPECT_EQ(cancelled.text, "[]");
  EXPECT_EQ(desktop_fake->last_options.filters.size(), 1u);

  desktop_fake->answer = std::vector<std::string>{(temp.path() / "clips/nothing.txt").string()};
  EXPECT_EQ(call("editor_pick_media", R"({"kind":"any"})").text, "[]");

  // Here the dialog ends without giving an answer at all, which must not pass for a cancel.
  desktop_fake->drop_answer = true;
  auto lost = call("editor_pick_media", R"({"kind":"any"})");
  EXPECT_EQ(lost.kind, Kind::Error);
  EXPECT_EQ(lost.error, "channel closed");
}

}  // namespace
