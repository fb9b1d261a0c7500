/*
 * Checks which built-in commands each window may call, and the wording of refusals. A decision
 * takes the window's label and the full command name, and a pair without a grant is refused.
 */
#include <gtest/gtest.h>

#include "shell/permissions.hpp"

namespace talvo::shell {
namespace {

TEST(Permissions, MainWindowHoldsTheFullSetAndOverlayOnlyEvents) {
  // The totals are exact, so a grant added or dropped by itself shows up here even if no case
  // below names it. A window without grants counts zero.
  EXPECT_EQ(granted_count("main"), 115u);
  EXPECT_EQ(granted_count("overlay"), 3u);
  EXPECT_EQ(granted_count("other"), 0u);
}

// Names are matched letter for letter, without trimming or folding case: plugin:Window|minimize,
// the same command with a space at its end, and the window Main are all refused. The three overlay
// events allowed here, emit, listen and unlisten, account for its whole count of 3; emit_to stays
// with the main window.
TEST(Permissions, DecisionsPerWindow) {
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  } cases[] = {
      {"main", "plugin:window|minimize", true},
      {"main", "plugin:window|toggle_maximize", true},
      {"main", "plugin:window|close", true},
      {"main", "plugin:window|start_dragging", true},
      {"main", "plugin:window|internal_toggle_maximize", true},
      {"main", "plugin:window|is_maximized", true},
      {"main", "plugin:window|hide", true},
      {"main", "plugin:window|show", false},
      {"main", "plugin:window|unminimize", false},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:window|set_focus", false},
      {"main", "plugin:window|create", false},
      {"main", "plugin:webview|create_webview", false},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:dialog|save", false},
      {"main", "plugin:dialog|message", false},
      {"main", "plugin:dialog|ask", false},
      {"main", "plugin:event|listen", true},
      {"main", "plugin:event|emit_to", true},
      {"main", "plugin:notification|notify", true},
      {"main", "plugin:opener|open_url", false},
      {"main", "plugin:opener|reveal_item_in_dir", false},
      {"main", "plugin:updater|check", false},
      {"main", "plugin:updater|download_and_install", false},
      {"main", "plugin:Window|minimize", false},
      {"main", "plugin:window|minimize ", false},
      {"overlay", "plugin:event|emit", true},
      {"overlay", "plugin:event|listen", true},
      {"overlay", "plugin:event|unlisten", true},
      {"overlay", "plugin:event|emit_to", false},
      {"overlay", "plugin:window|minimize", false},
      {"overlay", "plugin:dialog|open", false},
      {"Main", "plugin:window|minimize", false},
      {"", "plugin:event|listen", false},
  };
  for (const auto& c : cases) {
    // The loop shares one assertion, so the trace tells which pair failed.
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    EXPECT_EQ(builtin_allowed(c.window, c.command), c.allowed);
  }
}

TEST(Permissions, RefusalTexts) {
  // Both texts are compared whole, and the command must appear in them unchanged, including its
  // plugin prefix.
  EXPECT_EQ(not_allowed_text("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(not_found_text("list_clipz"), "Command list_clipz not found");
  EXPECT_TRUE(is_builtin("plugin:event|listen"));
  EXPECT_FALSE(is_builtin("bootstrap"));
}

}  // namespace
}  // namespace talvo::shell
