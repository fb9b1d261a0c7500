/*
 * Totals clip sizes without wrapping past 64 bits, copies a clip, and writes one as JSON text.
 */
#include "library/clip.hpp"

namespace talvo::library {

uint64_t total_size(const std::vector<Clip>& clips) {
  uint64_t total = 0;
  for (const auto& c : clips) total = add_sizes(total, c.size_bytes);
  return total;
}

Clip clone_clip(const Clip& clip) { return clip; }

Result<std::string> clip_to_value(Clip clip) { return json::to_text(clip); }

}  // namespace talvo::library
