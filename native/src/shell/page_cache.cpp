#include "shell/page_cache.hpp"

namespace talvo::shell {

PageCache::PageCache(const PageTable& table) : table_(table) {}

PageCache::~PageCache() {
  if (worker_.joinable()) worker_.join();
}

Result<PageCache::Bytes> PageCache::bytes(const PageEntry& entry) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = held_.find(&entry); it != held_.end()) return it->second;
  }
  // Decompressed outside the lock; a race with the cache's thread at worst
  // decompresses the same entry twice.
  auto raw = page_bytes(entry);
  if (!raw) return std::move(raw).error();
  auto made = std::make_shared<const std::string>(std::move(*raw));
  std::lock_guard lock(mutex_);
  return held_.try_emplace(&entry, std::move(made)).first->second;
}

void PageCache::prepare(std::string_view request_path) {
  if (worker_.joinable()) return;
  worker_ = std::thread([this, path = std::string(request_path)] {
    const PageEntry* document = resolve_page(table_, path);
    if (!document) return;
    auto html = bytes(*document);
    if (!html || !is_html(document->path)) return;
    for (const auto& named : named_paths(**html)) {
      const PageEntry* e = resolve_page(table_, named);
      // A name that resolves to no file of its own falls back to the main
      // document, which is held already.
      if (e && e->path == named) (void)bytes(*e);
    }
  });
}

bool PageCache::holds(std::string_view path) {
  std::lock_guard lock(mutex_);
  for (const auto& [entry, bytes] : held_)
    if (entry->path == path) return true;
  return false;
}

std::vector<std::string> named_paths(std::string_view html) {
  std::vector<std::string> out;
  constexpr std::string_view kValue = "=\"/";
  for (std::size_t at = html.find(kValue); at != std::string_view::npos; at = html.find(kValue, at + 1)) {
    std::string_view before = html.substr(0, at);
    if (!before.ends_with(" src") && !before.ends_with(" href")) continue;
    std::size_t begin = at + 2;
    std::size_t end = html.find('"', begin);
    if (end == std::string_view::npos) break;
    std::string_view path = html.substr(begin, end - begin);
    if (!path.starts_with("//")) out.emplace_back(path);
  }
  return out;
}

}  // namespace talvo::shell
