#include "platform/values/PropertyList.h"

#include <plist/plist.h>

#include <limits>
#include <memory>

#include "platform/values/DictBuilder.h"
#include "platform/values/PropertyListLimits.h"

namespace crvn {

namespace {

constexpr size_t kMaxSize = 32u << 20;
constexpr size_t kMaxDepth = 128;
// A binary document may repeat one container many times by reference; the
// parser copies it each time, so the expanded tree is capped.
constexpr uint32_t kMaxBinaryNodes = 8u << 20;

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr std::chrono::seconds kReferenceDate{978307200};

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Date dateFromNode(plist_t node) {
  int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // libplist truncates toward zero and gives the fraction as a magnitude
  // (a time half a second before the reference date reads as +0.5).
  const int64_t micros = int64_t(sec) * 1'000'000 + (sec < 0 ? -int64_t(usec) : int64_t(usec));
  return Date{std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(kReferenceDate) +
      std::chrono::microseconds(micros))};
}

plist_t dateNode(const Date& date) {
  const auto micros =
      std::chrono::floor<std::chrono::microseconds>(date.time.time_since_epoch()) - kReferenceDate;
  int64_t sec = std::chrono::floor<std::chrono::seconds>(micros).count();
  int64_t usec = micros.count() - sec * 1'000'000;
  if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
    sec = sec < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    usec = 0;
  }
  return plist_new_date(int32_t(sec), int32_t(usec));
}

std::optional<Value> fromNode(plist_t node, size_t depth) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return Value(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* d = plist_get_data_ptr(node, &length);
      const auto* bytes = reinterpret_cast<const uint8_t*>(d);
      return Value(d ? Data(bytes, bytes + length) : Data());
    }
    case PLIST_DATE:
      return Value(dateFromNode(node));
    case PLIST_ARRAY: {
      if (depth > kMaxDepth) return std::nullopt;
      Array array;
      const uint32_t size = plist_array_get_size(node);
      array.reserve(size);
      for (uint32_t i = 0; i < size; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return Value(std::move(array));
    }
    case PLIST_DICT: {
      if (depth > kMaxDepth) return std::nullopt;
      DictBuilder dict;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      std::unique_ptr<void, decltype(&free)> iterOwner(iter, &free);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        std::unique_ptr<char, decltype(&free)> keyOwner(key, &free);
        if (!item) break;
        auto value = fromNode(item, depth + 1);
        if (!key || !value) return std::nullopt;
        dict.add(key, std::move(*value));
      }
      return Value(std::move(dict).finish());
    }
    default:
      return std::nullopt;
  }
}

// Null values have no property-list form: they give no node.
PlistPtr toNode(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Bool:
      return PlistPtr(plist_new_bool(*value.asBool()));
    case Value::Type::Integer:
      return PlistPtr(plist_new_uint(static_cast<uint64_t>(*value.asInt())));
    case Value::Type::Real:
      return PlistPtr(plist_new_real(*value.asDouble()));
    case Value::Type::String:
      return PlistPtr(plist_new_string(value.asString()->c_str()));
    case Value::Type::Data: {
      const Data& data = *value.asData();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case Value::Type::Date:
      return PlistPtr(dateNode(*value.asDate()));
    case Value::Type::Array: {
      PlistPtr array(plist_new_array());
      for (const Value& element : *value.asArray()) {
        if (PlistPtr item = toNode(element)) plist_array_append_item(array.get(), item.release());
      }
      return array;
    }
    case Value::Type::Dict: {
      PlistPtr dict(plist_new_dict());
      for (const auto& [key, element] : *value.asDict()) {
        if (PlistPtr item = toNode(element)) plist_dict_set_item(dict.get(), key.c_str(), item.release());
      }
      return dict;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<Value> parsePropertyList(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxSize) return std::nullopt;
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto length = static_cast<uint32_t>(bytes.size());
  const bool withinLimits = plist_is_binary(data, length)
                                ? binaryPropertyListWithinLimits(bytes, kMaxDepth, kMaxBinaryNodes)
                                // Elements count the <plist> root and the leaves as well.
                                : xmlPropertyListWithinDepth({data, bytes.size()}, kMaxDepth + 2);
  if (!withinLimits) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(data, length, &root);
  PlistPtr owner(root);
  if (!root) return std::nullopt;
  return fromNode(root, 1);
}

std::optional<Value> parsePropertyList(std::string_view bytes) {
  return parsePropertyList(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string writeXmlPropertyList(const Value& value) {
  PlistPtr root = toNode(value);
  if (!root) return {};
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  std::string text(xml ? xml : "", xml ? length : 0);
  plist_to_xml_free(xml);
  return text;
}

Data writeBinaryPropertyList(const Value& value) {
  PlistPtr root = toNode(value);
  if (!root) return {};
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bin, &length);
  const auto* bytes = reinterpret_cast<const uint8_t*>(bin);
  Data data(bytes, bytes ? bytes + length : bytes);
  plist_to_bin_free(bin);
  return data;
}

}  // namespace crvn
