#pragma once
// The in-memory JSON document. Numbers keep their kind apart: non-negative
// integers are unsigned, negative integers signed, everything else (fractions,
// exponents, -0, integers beyond 64 bits) a double. Objects keep their members
// in ascending byte order of the keys, one member per key: inserting a key
// again replaces its value, so a parsed object keeps the last occurrence.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvo::json {

class Value;

using Array = std::vector<Value>;

// Members sorted by key bytes, unique keys. A vector keeps small objects (the
// common case on the wire) compact and fast to walk.
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);

  // Inserts or replaces; returns the stored value.
  Value& set(std::string key, Value value);
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  bool erase(std::string_view key);

  // Defined below Value: some compilers need Value complete to instantiate them.
  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  const std::vector<Member>& members() const { return members_; }

  // Builds an object from members in any order, repeated keys allowed: the
  // result is sorted and keeps the last occurrence of each key.
  static Object from_members(std::vector<Member> members);
  // Members exactly as given (text order, repeats kept). Only the raw reader
  // makes these; lookups on them are not meaningful until normalised.
  static Object raw(std::vector<Member> members);
  // Sorts and de-duplicates (last wins), at every depth.
  void normalize();

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : Value(static_cast<long long>(i)) {}
  Value(long i) : Value(static_cast<long long>(i)) {}
  Value(long long i) {
    if (i >= 0) v_ = static_cast<uint64_t>(i);
    else v_ = static_cast<int64_t>(i);
  }
  Value(unsigned u) : v_(static_cast<uint64_t>(u)) {}
  Value(unsigned long u) : v_(static_cast<uint64_t>(u)) {}
  Value(unsigned long long u) : v_(static_cast<uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(json::Array a) : v_(std::move(a)) {}
  Value(json::Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Double; }
  bool is_integer() const { return kind() == Kind::UInt || kind() == Kind::Int; }
  bool is_uint() const { return kind() == Kind::UInt; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors assume the kind (checked in debug builds by std::get).
  bool as_bool() const { return std::get<bool>(v_); }
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  // Any number as a double (integers converted to the nearest double).
  double to_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const json::Array& as_array() const { return std::get<json::Array>(v_); }
  json::Array& as_array() { return std::get<json::Array>(v_); }
  const json::Object& as_object() const { return std::get<json::Object>(v_); }
  json::Object& as_object() { return std::get<json::Object>(v_); }

  // Object member lookup; null when this is not an object or has no such key.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

  // Sorts and de-duplicates every object inside (last occurrence wins).
  friend void normalize(Value& v);

 private:
  // Order matches Kind. Negative integers only ever live in the int64_t slot.
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, json::Array, json::Object> v_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }

// Sorts and de-duplicates every object inside v (last occurrence wins).
void normalize(Value& v);

}  // namespace talvo::json
