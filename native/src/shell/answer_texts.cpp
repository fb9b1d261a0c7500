/*
 * Keeps one spare string behind a mutex: a returned text replaces it only if its capacity is
 * larger, and a take moves it out, leaving no room for the next taker.
 */
#include "shell/answer_texts.hpp"

#include <mutex>

namespace talvo::shell {
namespace {

// Room for a list of about 300,000 clips.
constexpr std::size_t kLargestKept = std::size_t{128} << 20;

std::mutex& kept_mutex() {
  static std::mutex m;
  return m;
}

std::string& kept() {
  static std::string text;
  return text;
}

}  // namespace

std::string take_answer_text() {
  std::lock_guard lock(kept_mutex());
  std::string text = std::move(kept());
  // A moved-from string's value is unspecified, so the slot is reset explicitly.
  kept() = std::string();
  text.clear();
  return text;
}

void give_back_answer_text(std::string text) {
  if (text.capacity() > kLargestKept) return;
  std::lock_guard lock(kept_mutex());
  if (text.capacity() > kept().capacity()) kept() = std::move(text);
}

}  // namespace talvo::shell
