/*
 * Builds the JSON form in which show_overlay and on_overlay_ready hand a notice to the window; the
 * five texts go in unchanged.
 */
#include "overlay/toast.hpp"

namespace talvo::overlay {

json::Value to_value(const OverlayToast& t) {
  return json::Value(json::Object::raw({{"kind", t.kind},
                                        {"title", t.title},
                                        {"detail", t.detail},
                                        {"corner", t.corner},
                                        {"accent", t.accent}}));
}

}  // namespace talvo::overlay
