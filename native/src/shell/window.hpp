#pragma once
// One top-level window holding one web view that shows one of our pages.
// Everything here is main thread only; App::window_state() reads the state
// from other threads.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/crash_restore.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace talvo::shell {

class App;

class Window {
 public:
  Window(App& app, const WindowConfig& config);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  // Shows, de-iconifies and (per configuration) focuses; a page that had
  // stopped is tried again.
  void show();
  void hide();
  void minimize();
  void unminimize();
  void toggle_maximize();
  void focus();
  // Asks to close, as the user's close button does: the close handler decides.
  void request_close();
  // Moves the window with the pointer, from the button press that is under way.
  void start_dragging();

  bool is_maximized() const;
  bool is_minimized() const;
  bool is_visible() const;
  bool is_focused() const;
  std::string title() const;

  // Loads a path of our pages ("index.html", "overlay.html").
  void load_page(std::string_view path);
  // Shows a document made by the program, outside our pages' origin: the
  // bridge is not put into it and it reaches no command.
  void show_document(std::string_view html);
  // Gives the window the desktop's frame (or takes it away).
  void set_decorated(bool on);

  // Whether the window gave up bringing its page back (it ended again and
  // again) and shows its own notice in the page's place.
  bool page_stopped() const { return page_stopped_; }
  // Loads the page again where it was, in place of the notice. Nothing
  // when the page has not stopped.
  void retry_page();

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  struct Press {
    unsigned button = 0;
    int x_root = 0, y_root = 0;
    unsigned time = 0;
  };
  // Updated by the pointer handlers (window.cpp).
  Press last_press;
  bool resizable;
  bool decorated;
  bool zoom_hotkeys;
  bool focus_on_show;

 private:
  friend struct WindowSignals;
  // The page ended: brings it back, or stops trying when it keeps ending.
  void page_ended(std::string_view address);
  // Shows the notice in the page's place.
  void stop_page();
  // Loads the page again at the place it ended.
  void load_again();

  App& app_;
  // When the page's last ends happened, oldest first.
  std::deque<std::chrono::steady_clock::time_point> ends_;
  CrashRestore restore_;
  // Where the page was when it last ended.
  std::string last_address_;
  bool page_stopped_ = false;
  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWidget* stack_ = nullptr;
  GtkWidget* notice_ = nullptr;
  GtkWidget* notice_text_ = nullptr;
  GtkWidget* notice_button_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace talvo::shell
