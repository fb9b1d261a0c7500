/*
 * Decides whether a requested local path may be served, from a list of allowances that can grow at
 * any time. Both allow calls pass their path through checked() and append it under the mutex;
 * decide() copies the list under that same mutex and resolves links after releasing it. Holds are
 * counted under a lock of their own, so waiting for pending allowances does not block decisions.
 */
#include "shell/scope.hpp"

#include "platform/canonical.hpp"

namespace talvo::shell {
namespace {

// Drops the trailing separator that lexically_normal keeps: "/a/b/" becomes "/a/b". The root "/"
// has no relative part and stays as it is.
std::filesystem::path normal(const std::filesystem::path& p) {
  auto n = p.lexically_normal();
  if (n.has_relative_path() && n.filename().empty()) n = n.parent_path();
  return n;
}

Result<std::filesystem::path> checked(const std::filesystem::path& p) {
  if (p.empty() || !p.is_absolute()) return Error("la ruta no es absoluta: " + p.string());
  return normal(p);
}

}  // namespace

bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    // With outer "/a/b", inner "/a" runs out at "b" and inner "/a/bc" differs there, so both are
    // outside.
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool FileScope::Holds::settled() const {
  std::lock_guard lock(mutex_);
  return count_ == 0;
}

bool FileScope::Holds::wait(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, limit, [this] { return count_ == 0; });
}

std::shared_ptr<void> FileScope::hold() {
  auto holds = holds_;
  {
    std::lock_guard lock(holds->mutex_);
    ++holds->count_;
  }
  // The pointer can be null: shared_ptr still runs its deleter when the last copy goes. The
  // captured holds keeps the counter alive even if the scope is gone by then.
  return std::shared_ptr<void>(nullptr, [holds](void*) {
    std::lock_guard lock(holds->mutex_);
    if (--holds->count_ == 0) holds->settled_.notify_all();
  });
}

Result<void> FileScope::allow_directory(const std::filesystem::path& dir) {
  auto p = checked(dir);
  if (!p) return p.error();
  std::lock_guard lock(mutex_);
  allowed_.push_back({std::move(*p), true});
  return ok();
}

Result<void> FileScope::allow_file(const std::filesystem::path& file) {
  auto p = checked(file);
  if (!p) return p.error();
  std::lock_guard lock(mutex_);
  allowed_.push_back({std::move(*p), false});
  return ok();
}

FileScope::Decision FileScope::decide(std::string_view requested) const {
  Decision refused;
  if (requested.empty() || requested.find('\0') != std::string_view::npos) return refused;
  std::filesystem::path asked{std::string(requested)};
  if (!asked.is_absolute()) return refused;
  const auto lexical = normal(asked);

  // A copy, so the mutex is not held while links are resolved.
  std::vector<Allowance> allowed;
  {
    std::lock_guard lock(mutex_);
    allowed = allowed_;
  }
  auto matches = [](const Allowance& a, const std::filesystem::path& p, const std::filesystem::path& form) {
    return a.directory ? path_within(p, form) : p == form;
  };
  auto final_path = platform::canonical_path(lexical);
  bool lexically_inside = false;
  for (const auto& a : allowed) {
    auto resolved = platform::canonical_path(a.path);
    const std::filesystem::path* forms[] = {&a.path, resolved ? &*resolved : nullptr};
    for (const auto* form : forms) {
      if (!form) continue;
      if (matches(a, lexical, *form)) lexically_inside = true;
      if (final_path && matches(a, *final_path, *form)) return {Verdict::Allowed, *final_path};
    }
  }
  // Missing needs both: inside by its text, and no final form. A path that exists but leads
  // outside through a link stays refused.
  if (!final_path && lexically_inside) return {Verdict::Missing, {}};
  return refused;
}

}  // namespace talvo::shell
