#include "platform/values/Value.h"

#include <algorithm>

namespace crvn {

Dict::Dict(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

const Value* Dict::find(std::string_view key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  return it == entries_.end() ? nullptr : &it->second;
}

Value* Dict::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

void Dict::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

void Dict::append(std::string key, Value value) { entries_.emplace_back(std::move(key), std::move(value)); }

bool Dict::erase(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

// Equal as dictionaries: the same keys with equal values, in any order.
bool Dict::operator==(const Dict& other) const {
  if (size() != other.size()) return false;
  return std::all_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    const Value* v = other.find(e.first);
    return v && *v == e.second;
  });
}

std::optional<bool> Value::asBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  if (auto* i = std::get_if<int64_t>(&v_)) return *i != 0;
  if (auto* d = std::get_if<double>(&v_)) return *d != 0;
  return std::nullopt;
}

std::optional<int64_t> Value::asInt() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) {
    // A real beyond the integers' range (or NaN) names no integer; converting it would be undefined.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!(*d >= -limit && *d < limit)) return std::nullopt;
    return static_cast<int64_t>(*d);
  }
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  return std::nullopt;
}

std::optional<double> Value::asDouble() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

const std::string* Value::asString() const { return std::get_if<std::string>(&v_); }
const Data* Value::asData() const { return std::get_if<Data>(&v_); }
const Date* Value::asDate() const { return std::get_if<Date>(&v_); }
const Array* Value::asArray() const { return std::get_if<Array>(&v_); }
Array* Value::asArray() { return std::get_if<Array>(&v_); }
const Dict* Value::asDict() const { return std::get_if<Dict>(&v_); }
Dict* Value::asDict() { return std::get_if<Dict>(&v_); }

const Value& Value::operator[](std::string_view key) const {
  static const Value null;
  if (const Dict* d = asDict()) {
    if (const Value* v = d->find(key)) return *v;
  }
  return null;
}

}  // namespace crvn
