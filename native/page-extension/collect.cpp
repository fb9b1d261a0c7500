// Loaded into each page's process. When the program says the page has been
// left alone after work worth collecting ("talvo:collect", see
// native/src/shell/collect_gate.hpp), the engine collects its garbage at once
// and the C heap gives back the free memory it holds.
//
// The engine frees the objects of a list the page has let go only at its
// next full collection, which a page at rest never starts: after browsing a
// big library the page's process kept hundreds of MiB of dropped answers. The
// engine's public call for this only hints that garbage exists; its
// synchronous full collection is exported but not declared, so it is looked
// up at run time, and the hint is used where it is missing.

#include <dlfcn.h>
#include <malloc.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kCollectMessage = "talvo:collect";

using CollectFn = void (*)(JSContextRef);

CollectFn full_collection() {
  static CollectFn fn = [] {
    void* found = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    return found ? reinterpret_cast<CollectFn>(found) : &JSGarbageCollect;
  }();
  return fn;
}

gboolean collect(gpointer data) {
  auto* page = WEBKIT_WEB_PAGE(data);
  // (The frame calls are deprecated, with no other way to the page's context.)
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) full_collection()(context);
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kCollectMessage) != 0) return FALSE;
  // After the page's own work: a low-priority idle turn of its main loop.
  g_idle_add_full(G_PRIORITY_LOW, collect, g_object_ref(page), g_object_unref);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
