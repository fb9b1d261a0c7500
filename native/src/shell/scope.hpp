#pragma once
// The local-file scope: the folders (with everything below them) and single
// files the pages may load. It starts empty and grows while the program runs.
//
// A request is decided on the file's final path (links followed), compared
// component by component with each allowance, itself taken in both its written
// and its final form, so a folder that did not exist when it was allowed
// works once it is created, and a link inside an allowed folder that points
// outside it is refused. Thread-safe: the file server asks from its threads.
//
// At start the library's own folders are allowed at once, and its files that
// lie elsewhere are added a moment later, read from the library off the main
// thread; meanwhile the scope is held, and a request that would be refused
// waits for the hold to end rather than being refused too early.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace talvo::shell {

class FileScope {
 public:
  enum class Verdict { Allowed, Forbidden, Missing };
  struct Decision {
    Verdict verdict = Verdict::Forbidden;
    std::filesystem::path file;  // the final path, when allowed
  };

  // Paths must be absolute.
  Result<void> allow_directory(const std::filesystem::path& dir);
  Result<void> allow_file(const std::filesystem::path& file);

  // `requested` is an absolute path as the page wrote it (already
  // percent-decoded). Missing only for a path inside the scope that does not
  // exist, so the answer reveals nothing about files outside it.
  Decision decide(std::string_view requested) const;

  // Whether allowances are still on their way: every hold that lives.
  class Holds {
   public:
    bool settled() const;
    // Until no hold lives or `limit` has passed; true when settled.
    bool wait(std::chrono::milliseconds limit) const;

   private:
    friend class FileScope;
    mutable std::mutex mutex_;
    mutable std::condition_variable settled_;
    int count_ = 0;
  };
  // Any thread. The scope is unsettled until the hold is dropped.
  std::shared_ptr<void> hold();
  // Shared with whoever waits, so waiting never outlives what it waits on.
  std::shared_ptr<const Holds> holds() const { return holds_; }

 private:
  struct Allowance {
    std::filesystem::path path;  // lexically normal
    bool directory;
  };
  mutable std::mutex mutex_;
  std::vector<Allowance> allowed_;
  std::shared_ptr<Holds> holds_ = std::make_shared<Holds>();
};

// True when `inner` equals `outer` or lies below it, compared by whole
// components ("/a/bc" is not below "/a/b"). Both lexically normal.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace talvo::shell
