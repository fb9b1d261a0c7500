#pragma once
// The embedded pages' bytes, each entry decompressed at most once and then
// held for the cache's life, so that a page request is answered from memory.
// A document and what it names (scripts, styles, icon) can be decompressed
// ahead, on a thread of the cache's own, while the web view is still starting.
//
// Thread rules: `bytes` and `prepare` may be called from any thread; the
// destructor waits for the thread that `prepare` started.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/pages.hpp"
#include "util/error.hpp"

namespace talvo::shell {

class PageCache {
 public:
  using Bytes = std::shared_ptr<const std::string>;

  explicit PageCache(const PageTable& table);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The entry's bytes: held ones, else decompressed now and held.
  Result<Bytes> bytes(const PageEntry& entry);

  // Decompresses, on the cache's thread, the document that `request_path`
  // resolves to and every entry it names. Once per cache; later calls do
  // nothing.
  void prepare(std::string_view request_path);

  // Whether the entry at exactly `path` is held already.
  bool holds(std::string_view path);

 private:
  const PageTable& table_;
  std::mutex mutex_;
  std::map<const PageEntry*, Bytes> held_;
  std::thread worker_;
};

// The root-relative paths ("/assets/main.js") of a document's src and href
// attributes, in document order.
std::vector<std::string> named_paths(std::string_view html);

}  // namespace talvo::shell
