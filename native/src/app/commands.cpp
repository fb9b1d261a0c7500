// The bodies of every command this build has, keyed by name. A command whose
// feature is not here yet has no body: the dispatcher still decodes its
// arguments, then answers not_built_text.
#include "app/coroutine.hpp"

#include "app/application.hpp"
#include "app/dispatch.hpp"
#include "app/library_commands.hpp"
#include "app/library_maintenance.hpp"
#include "app/ordered_json.hpp"
#include "app/recorder_commands.hpp"
#include "app/settings_commands.hpp"
#include "app/startup_failure.hpp"
#include "app/state.hpp"
#include "app/trim.hpp"
#include "library/clip_query.hpp"
#include "library/project_commands.hpp"
#include "library/projects.hpp"
#include "settings/app_settings.hpp"

namespace talvo::app {
namespace {

// Flattens either failure, that of the call or that of turning its value into JSON, into an error
// holding only the text.
template <class T>
Answer to_answer(Result<T> r) {
  if (!r) return Error(r.error().to_string());
  auto v = ordered_value(*r);
  if (!v) return Error(v.error().to_string());
  return std::move(*v);
}

// A plain overload beats the template for Result<void>, which has no value to dereference; success
// becomes JSON null.
Answer to_answer(Result<void> r) {
  if (!r) return Error(r.error().to_string());
  return json::Value(nullptr);
}

// Built anew for each project command, so a language change counts from the next call on.
library::ProjectContext project_context(Application& app) {
  auto state = app.state();
  return library::ProjectContext{*state->db, state->language()};
}

// Decodes only to learn whether it works and drops the value; the error is moved out whole, and
// check_kind turns it into text.
template <class T>
RecordReader reader_of() {
  return [](const json::Value& v) -> Result<void> {
    auto r = json::from_value<T>(v);
    if (!r) return std::move(r).error();
    return ok();
  };
}

// value() is called without a test because decode_args has already run the ProjectInput reader on
// this argument. The reader registered below must therefore stay and decode the same type.
library::ProjectInput project_input(const json::Value& v) { return json::from_value<library::ProjectInput>(v).value(); }

}  // namespace

// Bodies are stored by how they run, and the map has to match the Runs column of the table: main,
// task or serial_text. They read arguments by their position in the spec, already checked and
// normalized. overlay_preview and the update commands are added separately by
// DesktopIntegration::add_commands.
CommandBodies default_bodies() {
  CommandBodies b;
  b.readers.readers.emplace_back("ClipQuery", reader_of<library::ClipQuery>());
  b.readers.readers.emplace_back("ProjectInput", reader_of<library::ProjectInput>());
  // Uses settings_from_value rather than the generic reader, because the update_settings body
  // decodes with that same function and takes its value() untested.
  b.readers.readers.emplace_back("AppSettings", [](const json::Value& v) -> Result<void> {
    auto r = settings::settings_from_value(v);
    if (!r) return std::move(r).error();
    return ok();
  });

  auto& m = b.main;
  m["bootstrap"] = [](Application& app, const CommandCall&) {
    auto answer = bootstrap(app);
    // The failure is shown by the application and the error is still returned, so the page gets
    // its answer too.
    if (!answer) show_library_failure(app, answer.error());
    return answer;
  };
  m["recorder_status"] = [](Application& app, const CommandCall&) -> Answer {
    return app.state()->recorder->status().json;
  };
  b.serial_text["list_clips"] = [](Application& app, const CommandCall& c) {
    auto answer = list_clips(app, c.args[0]);
    // Opened after list_clips has returned, whether that worked or not; moving it up would open it
    // before the first answer exists.
    app.state()->first_list->open();
    return answer;
  };
  m["list_games"] = [](Application& app, const CommandCall&) { return list_games(app); };
  m["library_counts"] = [](Application& app, const CommandCall&) { return library_counts(app); };
  m["get_clip"] = [](Application& app, const CommandCall& c) { return get_clip(app, c.text(0)); };
  m["set_favorite"] = [](Application& app, const CommandCall& c) { return set_favorite(app, c.text(0), c.flag(1)); };
  m["rename_clip"] = [](Application& app, const CommandCall& c) {
    return rename_clip(app, c.text(0), c.optional_text(1));
  };
  m["trash_clips"] = [](Application& app, const CommandCall& c) { return trash_clips(app, c.text_list(0)); };
  m["restore_clips"] = [](Application& app, const CommandCall& c) { return restore_clips(app, c.text_list(0)); };
  m["delete_forever"] = [](Application& app, const CommandCall& c) { return delete_forever(app, c.text_list(0)); };
  m["empty_trash"] = [](Application& app, const CommandCall&) { return empty_trash(app); };
  m["storage_info"] = [](Application& app, const CommandCall&) { return storage_info(app); };
  m["storage_limit_preview"] = [](Application& app, const CommandCall& c) {
    // limitGb is a U32 in the table, so values above 4294967295 were refused earlier and the cast
    // loses nothing.
    return storage_limit_preview(app, static_cast<uint32_t>(c.number(0)));
  };
  m["copy_clips"] = [](Application& app, const CommandCall& c) { return copy_clips(app, c.text_list(0)); };
  m["reveal_clip"] = [](Application& app, const CommandCall& c) { return reveal_clip(app, c.text(0)); };
  m["open_clip_external"] = [](Application& app, const CommandCall& c) { return open_clip_external(app, c.text(0)); };
  // A Path argument was only checked as a path; it stays a JSON string and is read as text.
  m["open_folder"] = [](Application& app, const CommandCall& c) { return open_folder(app, c.text(0)); };
  m["get_settings"] = [](Application& app, const CommandCall&) -> Answer {
    // current_settings gives a plain value, not a Result, so to_answer does not fit here.
    auto v = ordered_value(app.state()->current_settings());
    if (!v) return Error(v.error().to_string());
    return std::move(*v);
  };
  m["quit_app"] = [](Application& app, const CommandCall&) { return quit_app(app); };
  m["list_projects"] = [](Application& app, const CommandCall&) {
    return to_answer(library::list_projects(project_context(app)));
  };
  m["create_project"] = [](Application& app, const CommandCall& c) {
    return to_answer(library::create_project(project_context(app), project_input(c.args[0])));
  };
  m["save_project"] = [](Application& app, const CommandCall& c) {
    return to_answer(library::save_project(project_context(app), c.text(0), project_input(c.args[1])));
  };
  m["rename_project"] = [](Application& app, const CommandCall& c) {
    return to_answer(library::rename_project(project_context(app), c.text(0), c.text(1)));
  };
  m["duplicate_project"] = [](Application& app, const CommandCall& c) {
    return to_answer(library::duplicate_project(project_context(app), c.text(0), c.text(1)));
  };
  m["delete_project"] = [](Application& app, const CommandCall& c) {
    return to_answer(library::delete_project(project_context(app), c.text(0)));
  };

  auto& t = b.task;
  // Task bodies return an awaitable instead of an answer. These lambdas are not coroutines
  // themselves: c ends when the lambda returns, so the called function must hold its own copies of
  // what it gets.
  t["trim_clip"] = [](Application& app, CommandCall c) {
    return trim_clip(app, c.text(0), c.number(1), c.number(2));
  };
  t["save_clip_now"] = [](Application& app, CommandCall) { return save_clip_now(app); };
  t["set_recording"] = [](Application& app, CommandCall c) { return set_recording_command(app, c.flag(0)); };
  t["set_session"] = [](Application& app, CommandCall c) { return set_session_command(app, c.flag(0)); };
  t["update_settings"] = [](Application& app, CommandCall c) {
    return update_settings(app, settings::settings_from_value(c.args[0]).value());
  };
  t["detect_import_sources"] = [](Application& app, CommandCall) { return detect_import_sources(app); };
  t["import_folder"] = [](Application& app, CommandCall c) { return import_folder_command(app, c.text(0)); };
  t["suspend_hotkeys"] = [](Application& app, CommandCall c) { return suspend_hotkeys(app, c.flag(0)); };
  return b;
}

}  // namespace talvo::app
