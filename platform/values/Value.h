#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace crvn {

class Value;
using Array = std::vector<Value>;
using Data = std::vector<uint8_t>;

// A point in calendar time, as property lists store dates.
struct Date {
  std::chrono::system_clock::time_point time;
  bool operator==(const Date&) const = default;
};

// A dictionary that keeps its keys in insertion order (property-list
// documents are matched in document order).
class Dict {
 public:
  using Entry = std::pair<std::string, Value>;
  Dict() = default;
  Dict(std::initializer_list<Entry> entries);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces the value of an existing key in place, or appends the key.
  void set(std::string key, Value value);
  // Appends a key the caller knows is absent (parsers that keep their own
  // index), without the linear look-up that set() makes.
  void append(std::string key, Value value);
  bool erase(std::string_view key);
  // Defined below Value: their bodies need it complete.
  size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  bool operator==(const Dict& other) const;

 private:
  std::vector<Entry> entries_;
};

// One dynamic value for property lists, user defaults, notification user
// information and JSON. Reads are type-checked: a getter of the wrong type
// answers its empty optional or the given fallback, never throws.
class Value {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dict };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t(i)) {}
  Value(unsigned i) : v_(int64_t(i)) {}
  Value(long i) : v_(int64_t(i)) {}
  Value(long long i) : v_(int64_t(i)) {}
  Value(unsigned long i) : v_(int64_t(i)) {}
  Value(unsigned long long i) : v_(int64_t(i)) {}
  Value(double d) : v_(d) {}
  Value(float d) : v_(double(d)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dict d) : v_(std::move(d)) {}

  Type type() const { return Type(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isNumber() const { return type() == Type::Integer || type() == Type::Real || type() == Type::Bool; }

  std::optional<bool> asBool() const;           // Bool, or a number (non-zero)
  std::optional<int64_t> asInt() const;         // Integer, Real (truncated, if in range), Bool
  std::optional<double> asDouble() const;       // any number
  const std::string* asString() const;
  const Data* asData() const;
  const Date* asDate() const;
  const Array* asArray() const;
  Array* asArray();
  const Dict* asDict() const;
  Dict* asDict();

  bool boolOr(bool fallback) const { return asBool().value_or(fallback); }
  int64_t intOr(int64_t fallback) const { return asInt().value_or(fallback); }
  double doubleOr(double fallback) const { return asDouble().value_or(fallback); }
  std::string stringOr(std::string fallback) const { return asString() ? *asString() : fallback; }

  // Dictionary member, or a null value when this is no dictionary or lacks it.
  const Value& operator[](std::string_view key) const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date, Array, Dict> v_;
};

inline size_t Dict::size() const { return entries_.size(); }
inline bool Dict::empty() const { return entries_.empty(); }
inline std::vector<Dict::Entry>::const_iterator Dict::begin() const { return entries_.begin(); }
inline std::vector<Dict::Entry>::const_iterator Dict::end() const { return entries_.end(); }

}  // namespace crvn
