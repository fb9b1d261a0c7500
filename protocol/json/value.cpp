/*
 * Keeps an object's members in a sorted vector, so lookups, insertions and removals all binary
 * search with the same key order. Bulk building skips the per-key search: it sorts once and
 * compacts repeats. Raw objects bypass that ordering until normalize, which recurses through
 * objects and arrays, has run over them.
 */
#include "protocol/json/value.hpp"

#include <algorithm>

namespace talvo::json {

namespace {
bool key_less(const Object::Member& m, std::string_view key) { return std::string_view(m.first) < key; }
}  // namespace

Object::Object(std::initializer_list<Member> members) {
  for (const auto& m : members) set(m.first, m.second);
}

Value& Object::set(std::string key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
    return it->second;
  }
  // The lower bound is also the insertion point, so order holds without re-sorting. Inserting
  // shifts or reallocates members, which invalidates references and pointers obtained earlier from
  // set or find.
  it = members_.emplace(it, std::move(key), std::move(value));
  return it->second;
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it != members_.end() && it->first == key) return &it->second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it != members_.end() && it->first == key) return &it->second;
  return nullptr;
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->first != key) return false;
  members_.erase(it);
  return true;
}

Object Object::from_members(std::vector<Member> members) {
  Object o;
  o.members_ = std::move(members);
  if (o.members_.size() < 2) return o;
  // Stable sort keeps repeats in text order, so the last of each run is the
  // last occurrence in the text.
  std::stable_sort(o.members_.begin(), o.members_.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  // For keys b, a, b the sort gives a, b, b: index 0 stays, index 1 is skipped because its
  // successor matches, index 2 moves to slot 1, and the size becomes 2.
  std::size_t out = 0;
  for (std::size_t i = 0; i < o.members_.size(); ++i) {
    if (i + 1 < o.members_.size() && o.members_[i].first == o.members_[i + 1].first) continue;
    // The guard avoids moving a member onto itself.
    if (out != i) o.members_[out] = std::move(o.members_[i]);
    ++out;
  }
  o.members_.resize(out);
  return o;
}

Object Object::raw(std::vector<Member> members) {
  Object o;
  o.members_ = std::move(members);
  return o;
}

void Object::normalize() {
  // The json:: qualifier is needed because the member normalize hides the free function.
  for (auto& m : members_) json::normalize(m.second);
  *this = from_members(std::move(members_));
}

void normalize(Value& v) {
  if (v.is_object()) {
    v.as_object().normalize();
  } else if (v.is_array()) {
    for (auto& e : v.as_array()) normalize(e);
  }
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

// Non-numbers give 0.0, so check is_number first where that matters. Integers beyond 2^53 may
// round: 9007199254740993 becomes 9007199254740992.
double Value::to_double() const {
  switch (kind()) {
    case Kind::UInt: return static_cast<double>(as_uint());
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::Double: return as_double();
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  return as_object().find(key);
}

// Kinds must match too: unsigned 1 and double 1.0 are unequal.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace talvo::json
