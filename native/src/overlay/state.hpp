#pragma once
// The overlay's managed state: the notice parked while the page loads, the
// generation of the latest notice, and two one-way flags.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "overlay/toast.hpp"

namespace talvo::overlay {

struct OverlayState {
  // Guards `pending` and the decision between delivering and parking, so a
  // parked notice is delivered exactly once and before any later one.
  std::mutex pending_mutex;
  std::optional<OverlayToast> pending;
  // Notices shown so far; the auto-hide of an older notice leaves a newer one alone.
  std::atomic<std::uint64_t> generation{0};
  // The page has registered its listener; never cleared.
  std::atomic<bool> ready{false};
  // Capture exclusion succeeded once; never tried again.
  std::atomic<bool> capture_excluded{false};
};

}  // namespace talvo::overlay
