/*
 * Sends commands to the running core as the page would and hands back the whole shell::Reply. Both
 * ways of calling build a shell::Invoke for the main window, pass it to app::handle_invoke with a
 * responder that fulfils a promise, and block until that promise is set. SetUp gives the commands
 * the same editor_state and desktop_fake the fixture holds, so a test scripts the desktop before a
 * call and checks its records afterwards. The desktop's methods share one mutex, so a command may
 * use them on another thread than the test's.
 */
#pragma once
// A running core with the editor's bodies added, a desktop that records the
// files it was told to allow and answers the picker as scripted, and helpers
// for raw export chunks and byte answers.

#include "app_support.hpp"

#include <fstream>
#include <iterator>

#include "editor/commands.hpp"
#include "editor/desktop.hpp"
#include "editor/editor_state.hpp"

namespace talvo::editortest {

class FakeEditorDesktop : public editor::EditorDesktop {
 public:
  void allow_file(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex);
    allowed.push_back(file);
  }
  // done runs with the mutex held, so it must not call back into this object on the same thread.
  void pick_files(platform::OpenDialogOptions options, platform::DialogDone done) override {
    std::lock_guard lock(mutex);
    // Stored before the drop check, so a test can look at the options even when no answer is
    // given.
    last_options = std::move(options);
    if (drop_answer) return;  // the callback goes away unanswered
    done(answer);
  }
  // Returns a copy taken under the lock, so the caller can walk it while commands go on adding
  // files.
  std::vector<std::filesystem::path> allowed_files() {
    std::lock_guard lock(mutex);
    return allowed;
  }

  std::mutex mutex;
  std::vector<std::filesystem::path> allowed;
  std::optional<std::vector<std::string>> answer;
  bool drop_answer = false;
  platform::OpenDialogOptions last_options;
};

class EditorFixture : public apptest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    editor::add_editor_commands(bodies, editor_state, desktop_fake);
  }

  // The reply as the page gets it (bytes included).
  shell::Reply call_raw(std::string_view command, std::string_view args_json) {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok());
    shell::Invoke invoke;
    invoke.command = std::string(command);
    invoke.window = "main";
    // A parse failure is recorded by the EXPECT above but does not stop the call, which then goes
    // out with a default json::Value.
    invoke.args = args ? *args : json::Value();
    // The lambda shares ownership of the promise, because the answering thread may still be inside
    // set_value when get() returns and this function's own pointer goes.
    auto promise = std::make_shared<std::promise<shell::Reply>>();
    auto future = promise->get_future();
    shell::Responder responder([promise](shell::Reply r) { promise->set_value(std::move(r)); });
    app::handle_invoke(app, bodies, std::move(invoke), responder);
    return future.get();
  }

  std::filesystem::path clip_folder() const { return temp.path() / "clips"; }

  // The id and offset are optional text, so a test can leave a header out or send one that is not
  // a number. With raw false the bytes are ignored and an empty JSON object goes as the arguments.
  shell::Reply write_chunk(std::optional<std::string> id, std::optional<std::string> offset, std::string_view bytes,
                           bool raw = true) {
    shell::Invoke invoke;
    invoke.command = "export_write";
    invoke.window = "main";
    invoke.raw = raw;
    if (raw) invoke.body.assign(bytes.begin(), bytes.end());
    else invoke.args = json::Object{};
    if (id) invoke.headers["x-export-id"] = *id;
    if (offset) invoke.headers["x-offset"] = *offset;
    auto promise = std::make_shared<std::promise<shell::Reply>>();
    auto future = promise->get_future();
    shell::Responder responder([promise](shell::Reply r) { promise->set_value(std::move(r)); });
    app::handle_invoke(app, bodies, std::move(invoke), responder);
    return future.get();
  }

  // Well-formed raw chunk: id 7 and offset 4096 become the headers "7" and "4096".
  shell::Reply write_chunk(uint64_t id, uint64_t offset, std::string_view bytes) {
    return write_chunk(std::to_string(id), std::to_string(offset), bytes);
  }

  std::shared_ptr<editor::EditorState> editor_state = std::make_shared<editor::EditorState>();
  std::shared_ptr<FakeEditorDesktop> desktop_fake = std::make_shared<FakeEditorDesktop>();
};

// A file that cannot be opened reads as an empty string, so check existence separately where empty
// is a valid result.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string bytes_text(const shell::Reply& r) { return std::string(r.bytes.begin(), r.bytes.end()); }

// A JSON string literal for a path.
inline std::string quoted(const std::filesystem::path& p) { return json::to_string(json::Value(p.string())); }

}  // namespace talvo::editortest
