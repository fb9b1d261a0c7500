// The shell's own "plugin:" commands that our pages use: window buttons and
// dragging, the file/folder picker, events, notifications and a few queries.
// Permission has been checked before any of these run.

#include <gtk/gtk.h>

#include "platform/dialogs.hpp"
#include "platform/notifications.hpp"
#include "shell/app_impl.hpp"
#include "shell/permissions.hpp"
#include "util/version.hpp"

namespace talvo::shell {
namespace {

// The key comes first and the command second, both as views of text; passing them the other way
// round still compiles but gives a misleading message.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// The short name after "|", as the argument errors name the command.
std::string_view short_name(std::string_view command) {
  // For "plugin:event|listen" this gives "listen"; a command without a bar comes back whole. The
  // result points into the text passed in, so that text must outlive it.
  auto bar = command.find('|');
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

// Raw calls carry bytes instead of a JSON object, so they count as having no arguments: a required
// one is then reported as missing and an optional one takes its default.
const json::Value* arg(const Invoke& call, std::string_view key) {
  return call.raw ? nullptr : call.args.find(key);
}

// A required text argument, or the rejection text.
std::optional<std::string> text_arg(const Invoke& call, std::string_view key, std::string& error) {
  // A missing key and a value of the wrong type get different texts. error is written only on
  // failure, so callers look at the returned optional first and read error only when it is empty.
  const json::Value* v = arg(call, key);
  auto name = short_name(call.command);
  if (!v) {
    error = invalid_args(key, name, "command " + std::string(name) + " missing required key " + std::string(key));
    return std::nullopt;
  }
  if (!v->is_string()) {
    error = invalid_args(key, name, "invalid type, expected a string");
    return std::nullopt;
  }
  return v->as_string();
}

// Same contract as text_arg, for listener ids: 3 is accepted, while the text "3" is refused and
// not converted.
std::optional<uint64_t> uint_arg(const Invoke& call, std::string_view key, std::string& error) {
  const json::Value* v = arg(call, key);
  auto name = short_name(call.command);
  if (!v) {
    error = invalid_args(key, name, "command " + std::string(name) + " missing required key " + std::string(key));
    return std::nullopt;
  }
  if (!v->is_uint()) {
    error = invalid_args(key, name, "invalid type, expected an unsigned integer");
    return std::nullopt;
  }
  return v->as_uint();
}

// The window a window command acts on: the one named by "label", else the caller.
Window* target_window(App::Impl& impl, Window& caller, const Invoke& call) {
  const json::Value* label = arg(call, "label");
  // A label that names no window gives null, not the caller, so a mistyped label cannot act on the
  // wrong window. A label that is not a string is ignored and the caller is used.
  if (label && label->is_string()) return impl.find_window(label->as_string());
  return &caller;
}

void run_event(App::Impl& impl, Window& caller, const Invoke& call, const Responder& reply) {
  std::string_view name = short_name(call.command);
  std::string error;
  // Handled before the event name is read, because the id alone identifies the listener; the event
  // the bridge sends along is not looked at here.
  if (name == "unlisten") {
    auto id = uint_arg(call, "eventId", error);
    if (!id) return reply.reject(error);
    auto it = impl.page_listeners.find(caller.label());
    // Only the caller's own table is touched, so a window cannot remove another's listener. An
    // unknown id is no error: the answer is null either way.
    if (it != impl.page_listeners.end()) it->second.erase(*id);
    return reply.resolve(nullptr);
  }
  auto event = text_arg(call, "event", error);
  if (!event) return reply.reject(error);
  if (!valid_event_name(*event))
    return reply.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  if (name == "listen") {
    auto id = uint_arg(call, "handler", error);
    if (!id) return reply.reject(error);
    auto& mine = impl.page_listeners[caller.label()];
    // emplace keeps the existing entry when the id is taken, so the first listener stays
    // registered and the second call is rejected. Ids need to be unique only within one window:
    // two windows may both use id 1.
    if (!mine.emplace(*id, *event).second) return reply.reject("listener id already in use");
    return reply.resolve(json::Value(*id));
  }
  const json::Value* payload = arg(call, "payload");
  json::Value value = payload ? *payload : json::Value();
  if (name == "emit") {
    // The lambda owns copies of the name, payload and label, because call and caller are only
    // borrowed for this command. impl is held by reference, which relies on the App outliving its
    // posted work.
    impl.app->post([&impl, event = *event, value, source = caller.label()] {
      impl.deliver_event({}, event, value, source);
    });
    return reply.resolve(nullptr);
  }
  if (name == "emit_to") {
    // The target may be plain text, "main", or an object with a label, {"label": "main"}.
    // Something like {"kind": "Any"} has no label and is refused below.
    const json::Value* target = arg(call, "target");
    std::string label;
    if (target && target->is_string()) label = target->as_string();
    else if (const json::Value* l = target ? target->find("label") : nullptr; l && l->is_string()) label = l->as_string();
    // An empty label must stop here: deliver_event takes an empty window name to mean all windows,
    // so the event would otherwise go to every page.
    if (label.empty()) return reply.reject(invalid_args("target", name, "expected a window label"));
    impl.app->post([&impl, label, event = *event, value, source = caller.label()] {
      // Looked up when the work runs, since the window may have gone by then. The event is then
      // dropped, native listeners included, though the page has already been answered with null.
      if (impl.find_window(label)) impl.deliver_event(label, event, value, source);
    });
    return reply.resolve(nullptr);
  }
  reply.reject(not_found_text(call.command));
}

void run_window(App::Impl& impl, Window& caller, const Invoke& call, const Responder& reply) {
  std::string_view name = short_name(call.command);
  Window* w = target_window(impl, caller, call);
  if (!w) return reply.reject("window not found");
  // Actions fall through to the shared null answer at the end; queries return with their own
  // value, so that each call is answered once. For close, null only means that the request was
  // made, as the close handler may keep the window open.
  if (name == "minimize") w->minimize();
  else if (name == "toggle_maximize" || name == "internal_toggle_maximize") w->toggle_maximize();
  else if (name == "close") w->request_close();
  else if (name == "hide") w->hide();
  else if (name == "start_dragging") w->start_dragging();
  else if (name == "is_maximized") return reply.resolve(w->is_maximized());
  else if (name == "is_minimized") return reply.resolve(w->is_minimized());
  else if (name == "is_visible") return reply.resolve(w->is_visible());
  else if (name == "is_focused") return reply.resolve(w->is_focused());
  else if (name == "is_decorated") return reply.resolve(w->decorated);
  else if (name == "is_resizable") return reply.resolve(w->resizable);
  else if (name == "title") return reply.resolve(w->title());
  else if (name == "scale_factor")
    return reply.resolve(static_cast<double>(gtk_widget_get_scale_factor(w->gtk_window())));
  else if (name == "inner_size") {
    int width = 0, height = 0;
    // GTK reports the size in logical pixels, while the page gets device pixels: 800 by 600 at
    // scale 2 is answered as 1600 by 1200. The GTK scale factor is a whole number.
    gtk_window_get_size(GTK_WINDOW(w->gtk_window()), &width, &height);
    int scale = gtk_widget_get_scale_factor(w->gtk_window());
    return reply.resolve(json::Object{{"width", width * scale}, {"height", height * scale}});
  } else
    return reply.reject(not_found_text(call.command));
  reply.resolve(nullptr);
}

void run_dialog(App::Impl& impl, Window& caller, const Invoke& call, const Responder& reply) {
  if (short_name(call.command) != "open") return reply.reject(not_found_text(call.command));
  platform::OpenDialogOptions options;
  const json::Value* o = arg(call, "options");
  // Options are lenient, unlike the required arguments above: a missing or wrongly typed one
  // leaves the default in place and does not reject the call.
  if (o && o->is_object()) {
    if (auto* v = o->find("directory"); v && v->is_bool()) options.directory = v->as_bool();
    if (auto* v = o->find("multiple"); v && v->is_bool()) options.multiple = v->as_bool();
    if (auto* v = o->find("title"); v && v->is_string()) options.title = v->as_string();
    if (auto* v = o->find("defaultPath"); v && v->is_string()) options.default_path = v->as_string();
    if (auto* v = o->find("filters"); v && v->is_array()) {
      for (const auto& f : v->as_array()) {
        platform::FileFilter filter;
        if (auto* n = f.find("name"); n && n->is_string()) filter.name = n->as_string();
        if (auto* e = f.find("extensions"); e && e->is_array())
          for (const auto& x : e->as_array())
            if (x.is_string()) filter.extensions.push_back(x.as_string());
        options.filters.push_back(std::move(filter));
      }
    }
  }
  // Copied out because the callback may run after this function has returned, when options is
  // gone. It holds its own copy of reply for the same reason.
  bool multiple = options.multiple;
  impl.app->dialogs().open(options, caller.gtk_window(), [reply, multiple](auto chosen) {
    // No result and an empty choice both become null. Otherwise the shape follows the request, not
    // the number of files: with multiple set, even a single path comes back as a list of one.
    if (!chosen || chosen->empty()) return reply.resolve(nullptr);
    if (!multiple) return reply.resolve(json::Value(chosen->front()));
    json::Array list;
    for (auto& p : *chosen) list.emplace_back(std::move(p));
    reply.resolve(json::Value(std::move(list)));
  });
}

void run_notification(App::Impl& impl, const Invoke& call, const Responder& reply) {
  std::string_view name = short_name(call.command);
  // No permission is ever asked for: this query answers with the boolean true, the ones below with
  // the text "granted".
  if (name == "is_permission_granted") return reply.resolve(true);
  if (name == "request_permission" || name == "permission_state" || name == "check_permissions")
    return reply.resolve("granted");
  if (name == "notify" || name == "show") {
    const json::Value* o = arg(call, "options");
    std::string title, body;
    if (o && o->is_object()) {
      if (auto* v = o->find("title"); v && v->is_string()) title = v->as_string();
      if (auto* v = o->find("body"); v && v->is_string()) body = v->as_string();
    }
    // Missing or non-text fields are shown as empty strings. The page gets null once show returns;
    // no outcome is passed on.
    impl.app->notifier().show(title, body);
    return reply.resolve(nullptr);
  }
  reply.reject(not_found_text(call.command));
}

void run_app(const Invoke& call, const Responder& reply) {
  std::string_view name = short_name(call.command);
  if (name == "name") return reply.resolve(kProductName);
  if (name == "identifier") return reply.resolve(kIdentifier);
  if (name == "version") return reply.resolve(kAppVersion);
  reply.reject(not_found_text(call.command));
}

}  // namespace

// Picks the group by its prefix, bar included, and leaves the part after it to the group's
// function. Unknown groups and unknown names within a group end in the same not-found rejection,
// so the page's promise does not stay open.
void run_builtin(App::Impl& impl, Window& caller, Invoke call, Responder reply) {
  // A view into call, which lives until this function returns; the groups take call by reference
  // and must copy whatever they keep for later.
  std::string_view command = call.command;
  if (command.starts_with("plugin:event|")) return run_event(impl, caller, call, reply);
  if (command.starts_with("plugin:window|")) return run_window(impl, caller, call, reply);
  if (command.starts_with("plugin:dialog|")) return run_dialog(impl, caller, call, reply);
  if (command.starts_with("plugin:notification|")) return run_notification(impl, call, reply);
  if (command.starts_with("plugin:app|")) return run_app(call, reply);
  reply.reject(not_found_text(call.command));
}

}  // namespace talvo::shell
