/*
 * Turns an update state into the JSON the page reads, with the state's name first and then the
 * fields that belong to it.
 */
#include "updates/state.hpp"

#include "protocol/json/writer.hpp"

namespace talvo::updates {
namespace {

// Merges several lambdas into one callable, so that std::visit picks the overload matching the
// state held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

using Members = std::vector<json::Object::Member>;

json::Value ordered(Members members) { return json::Value(json::Object::raw(std::move(members))); }

}  // namespace

std::string_view state_name(const UpdateState& state) {
  // Indexed by the variant's position, so this list must follow the order of UpdateState's
  // alternatives.
  static constexpr std::string_view kNames[] = {"idle",  "checking",   "upToDate", "downloading",
                                                "ready", "installing", "error"};
  return kNames[state.index()];
}

// Built with members in the page's order (an ordinary object would sort them).
json::Value to_value(const UpdateState& state) {
  json::Value name{state_name(state)};
  // The generic lambda at the end catches states without an overload of their own. A new state
  // with fields would compile but send just its name until it gets one.
  return std::visit(
      Overloaded{
          [&](const UpdateDownloading& s) {
            return ordered({{"state", name}, {"version", s.version}, {"progress", s.progress}});
          },
          [&](const UpdateReady& s) {
            // Missing notes are sent as null, so the member is present either way.
            json::Value notes = s.notes ? json::Value(*s.notes) : json::Value(nullptr);
            return ordered({{"state", name}, {"version", s.version}, {"notes", std::move(notes)}});
          },
          [&](const UpdateInstalling& s) { return ordered({{"state", name}, {"version", s.version}}); },
          [&](const UpdateFailed& s) { return ordered({{"state", name}, {"message", s.message}}); },
          [&](const auto&) { return ordered({{"state", name}}); },
      },
      state);
}

std::string to_text(const UpdateState& state) { return json::to_string(to_value(state)); }

}  // namespace talvo::updates
