/*
 * Fills the command tables with the editor's bodies: plain functions in `main`, coroutines in
 * `task` and one byte-reading command in `bytes_task`. A body unpacks its call, passes the
 * arguments to the editor function that does the work, and in `main` and `task` answers with JSON
 * or an error text. Media, export and share commands meet in one shared EditorState, so a number
 * given out by one call finds its file in a later one.
 */
#include "app/coroutine.hpp"
#include "editor/commands.hpp"

#include "app/application.hpp"
#include "app/ordered_json.hpp"
#include "app/state.hpp"
#include "editor/export_files.hpp"
#include "editor/get_project.hpp"
#include "editor/media_access.hpp"
#include "editor/share_copies.hpp"

namespace talvo::editor {
namespace {

using app::Answer;
using app::Application;
using app::CommandCall;

// A void success becomes JSON null. Any other value goes through ordered_value, which can itself
// fail, so a result that cannot be written as JSON reaches the page as an error too.
template <class T>
Answer to_answer(Result<T> r) {
  if (!r) return Error(r.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return json::Value(nullptr);
  } else {
    auto v = app::ordered_value(*r);
    if (!v) return Error(v.error().to_string());
    return std::move(*v);
  }
}

// The cast does not check the range, so the argument must already be a number that fits 32 bits.
uint32_t u32(const CommandCall& c, std::size_t i) { return static_cast<uint32_t>(c.number(i)); }

}  // namespace

void add_editor_commands(app::CommandBodies& bodies, std::shared_ptr<EditorState> state,
                         std::shared_ptr<EditorDesktop> desktop) {
  // This reader only says whether the value converts; the converted record is dropped, and
  // export_finish converts the argument again for its own use.
  bodies.readers.readers.emplace_back("ExportMeta", [](const json::Value& v) -> Result<void> {
    auto r = json::from_value<ExportMeta>(v);
    if (!r) return std::move(r).error();
    return ok();
  });

  auto& m = bodies.main;
  m["get_project"] = [desktop](Application& app, const CommandCall& c) {
    return to_answer(get_project(app, *desktop, c.text(0)));
  };
  m["media_close"] = [state](Application&, const CommandCall& c) -> Answer {
    media_close(*state, u32(c, 0));
    return json::Value(nullptr);
  };
  m["export_abort"] = [state](Application&, const CommandCall& c) -> Answer {
    abort_export(*state, u32(c, 0));
    return json::Value(nullptr);
  };
  m["share_copy"] = [](Application& app, const CommandCall& c) { return to_answer(share_copy(app, c.text(0))); };
  m["share_reveal"] = [](Application& app, const CommandCall& c) { return to_answer(share_reveal(app, c.text(0))); };

  auto& t = bodies.task;
  // Task bodies take the call by value because the coroutine outlives the calling expression; a
  // reference could dangle after the first suspension. The captures live in the lambda object, not
  // in the coroutine frame, so the stored lambda must outlast every call it started.
  t["editor_pick_media"] = [desktop](Application& app, CommandCall c) -> asio::awaitable<Answer> {
    co_return to_answer(co_await editor_pick_media(app, *desktop, c.text(0)));
  };
  t["media_open"] = [state](Application& app, CommandCall c) -> asio::awaitable<Answer> {
    co_return to_answer(co_await media_open(app, *state, c.text(0)));
  };
  t["export_begin"] = [state](Application& app, CommandCall c) -> asio::awaitable<Answer> {
    co_return to_answer(co_await export_begin(app, *state, c.text(0)));
  };
  t["export_write"] = [state](Application& app, CommandCall c) -> asio::awaitable<Answer> {
    // The whole invoke is moved on, since the export id and offset travel in headers and the chunk
    // is the raw body.
    co_return to_answer(co_await export_write(app, *state, std::move(c.invoke)));
  };
  t["export_finish"] = [state](Application& app, CommandCall c) -> asio::awaitable<Answer> {
    auto meta = json::from_value<ExportMeta>(c.args[1]);
    if (!meta) co_return Error(meta.error().to_string());
    co_return to_answer(co_await export_finish(app, *state, u32(c, 0), std::move(*meta)));
  };
  t["share_begin"] = [state](Application& app, CommandCall c) -> asio::awaitable<Answer> {
    co_return to_answer(begin_share(*state, app.state()->data_dir, c.text(0), c.text(1), c.optional_number(2)));
  };
  t["share_finish"] = [state](Application& app, CommandCall c) -> asio::awaitable<Answer> {
    co_return to_answer(finish_share(*state, u32(c, 0), app.state()->language()));
  };

  bodies.bytes_task["media_read"] = [state](Application& app, CommandCall c) {
    return media_read(app, *state, u32(c, 0), c.number(1), c.number(2));
  };
}

}  // namespace talvo::editor
