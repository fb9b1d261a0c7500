// Real pointer input for the test program, sent through the X server's test
// extension so it takes the same path as a user's (kept apart from main.cpp:
// the X headers' macros clash with ordinary names).
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string_view>

// `action` is "move", "press" or "release" (primary button); x and y are
// relative to the widget's top-left corner.
void fake_pointer(GtkWidget* widget, std::string_view action, int x, int y) {
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
  XTestFakeMotionEvent(display, -1, ox + x, oy + y, CurrentTime);
  if (action == "press") XTestFakeButtonEvent(display, 1, True, CurrentTime);
  if (action == "release") XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// One notch of the wheel (down) at x, y over the widget, Control held when asked.
void fake_wheel(GtkWidget* widget, int x, int y, bool control) {
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
  XTestFakeMotionEvent(display, -1, ox + x, oy + y, CurrentTime);
  KeyCode ctl = XKeysymToKeycode(display, XK_Control_L);
  if (control) XTestFakeKeyEvent(display, ctl, True, CurrentTime);
  XTestFakeButtonEvent(display, 5, True, CurrentTime);
  XTestFakeButtonEvent(display, 5, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display, ctl, False, CurrentTime);
  XFlush(display);
}
