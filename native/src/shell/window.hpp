#pragma once
// One top-level window holding one web view that shows one of our pages.
// Everything here is main thread only; App::window_state() reads the state
// from other threads.

#include <chrono>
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

  void show();  // shows, de-iconifies and (per configuration) focuses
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
  App& app_;
  std::chrono::steady_clock::time_point last_crash_{};
  int crashes_ = 0;
  CrashRestore restore_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace talvo::shell
