/*
 * Decides by exact name which built-in commands a window may call. The grant tables are written
 * per area and flattened once per window into a set of full "plugin:<area>|<name>" strings, which
 * the checks and the count then share. A window label with no set of its own is granted nothing.
 * The two text functions only word a refusal and take no part in the decision.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace talvo::shell {
namespace {

// An initializer_list refers to its elements without owning them. The tables below have static
// lifetime, and so do their lists; a copy of a local Area would outlive its commands.
struct Area {
  std::string_view area;
  std::initializer_list<std::string_view> commands;
};

// The main window: the default sets of the core areas, five window
// operations beyond them, the folder/file picker and the notifications.
const Area kMainGrants[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "shell_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
      "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
      "theme", "title", "toggle_maximize"}},
    {"dialog", {"open"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "remove_listener", "request_permission", "show"}},
};

// The in-game notice page only talks through events.
const Area kOverlayGrants[] = {
    {"event", {"emit", "listen", "unlisten"}},
};

// `count` applies to every array passed in `areas`, so it must not exceed the length of any of
// them; both callers pass a single array with its own size. Area "event" with command "emit"
// yields "plugin:event|emit", and a repeated command is kept once.
std::set<std::string, std::less<>> build(std::initializer_list<const Area*> areas, std::size_t count) {
  std::set<std::string, std::less<>> out;
  for (auto begin : areas) {
    for (std::size_t i = 0; i < count; ++i) {
      for (auto cmd : begin[i].commands) out.insert("plugin:" + std::string(begin[i].area) + "|" + std::string(cmd));
    }
  }
  return out;
}

// The sets are built on the first call, which the language makes thread-safe for local statics,
// and are never changed afterwards. The returned pointers therefore stay valid and can be read
// from several threads. A new window label needs both a table and a branch here.
const std::set<std::string, std::less<>>* grants_for(std::string_view window) {
  static const auto main = build({kMainGrants}, std::size(kMainGrants));
  static const auto overlay = build({kOverlayGrants}, std::size(kOverlayGrants));
  if (window == "main") return &main;
  if (window == "overlay") return &overlay;
  return nullptr;
}

}  // namespace

// Looks at the prefix alone: an unknown name such as "plugin:none|x" is built-in too, and is then
// refused by builtin_allowed.
bool is_builtin(std::string_view command) { return command.starts_with("plugin:"); }

bool builtin_allowed(std::string_view window, std::string_view command) {
  const auto* grants = grants_for(window);
  // The transparent comparator lets find take the string_view without making a string.
  // "plugin:event|emit_to" is found for "main" but not for "overlay", whose table leaves it out.
  return grants && grants->find(command) != grants->end();
}

std::size_t granted_count(std::string_view window) {
  const auto* grants = grants_for(window);
  // Counts distinct full names, so "overlay" gives 3; an unknown label gives 0 rather than an
  // error.
  return grants ? grants->size() : 0;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace talvo::shell
