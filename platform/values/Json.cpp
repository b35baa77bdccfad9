#include "platform/values/Json.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/values/DictBuilder.h"

namespace crvn {

namespace {

constexpr size_t kMaxSize = 16u << 20;
constexpr size_t kMaxDepth = 64;

// Builds the value straight from the parser's events, so that the depth is
// checked as containers open and the parse stops at the first one too deep.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<Value> take() { return std::move(root_); }

  bool null() override { return add(Value()); }
  bool boolean(bool value) override { return add(Value(value)); }
  bool number_integer(number_integer_t value) override { return add(Value(int64_t(value))); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > uint64_t(INT64_MAX)) return add(Value(double(value)));
    return add(Value(int64_t(value)));
  }
  bool number_float(number_float_t value, const string_t&) override { return add(Value(value)); }
  bool string(string_t& value) override { return add(Value(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& value) override {
    frames_.back().key = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool object;
    Array array;
    DictBuilder dict;
    std::string key;
  };

  bool open(bool object) {
    if (frames_.size() >= kMaxDepth) return false;
    frames_.push_back(Frame{object, {}, {}, {}});
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    return add(frame.object ? Value(std::move(frame.dict).finish()) : Value(std::move(frame.array)));
  }

  bool add(Value value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& top = frames_.back();
    if (top.object)
      top.dict.add(std::move(top.key), std::move(value));
    else
      top.array.push_back(std::move(value));
    return true;
  }

  std::vector<Frame> frames_;
  std::optional<Value> root_;
};

std::string base64(const Data& data) {
  // Whole groups of three bytes per call, so the pieces join without padding.
  constexpr size_t kChunk = 3 * 16384;
  std::string out((data.size() + 2) / 3 * 4 + 1, '\0');  // EVP_EncodeBlock adds a NUL
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  for (size_t at = 0; at < data.size(); at += kChunk)
    to += EVP_EncodeBlock(to, data.data() + at, int(std::min(kChunk, data.size() - at)));
  out.pop_back();
  return out;
}

std::string isoDate(const Date& date) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(date.time.time_since_epoch());
  const auto secs = floor<seconds>(micros);
  const auto day = floor<days>(secs);
  const year_month_day ymd{sys_days(day)};
  const hh_mm_ss time{secs - day};
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                             unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                             int(time.minutes().count()), int(time.seconds().count()));
  if (const auto fraction = (micros - secs).count(); fraction != 0)
    length += std::snprintf(text + length, sizeof text - size_t(length), ".%06d", int(fraction));
  return std::string(text, size_t(length)) + "Z";
}

std::optional<nlohmann::ordered_json> toJson(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Bool:
      return *value.asBool();
    case Value::Type::Integer:
      return *value.asInt();
    case Value::Type::Real: {
      const double d = *value.asDouble();
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
    case Value::Type::String:
      return *value.asString();
    case Value::Type::Data:
      return base64(*value.asData());
    case Value::Type::Date:
      return isoDate(*value.asDate());
    case Value::Type::Array: {
      auto array = nlohmann::ordered_json::array();
      for (const Value& element : *value.asArray()) {
        auto item = toJson(element);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return array;
    }
    case Value::Type::Dict: {
      auto object = nlohmann::ordered_json::object();
      for (const auto& [key, element] : *value.asDict()) {
        auto item = toJson(element);
        if (!item) return std::nullopt;
        object.emplace(key, std::move(*item));
      }
      return object;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Value> parseJson(std::string_view text) {
  if (text.size() > kMaxSize) return std::nullopt;
  ValueBuilder builder;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return builder.take();
}

std::optional<std::string> writeJson(const Value& value) {
  auto json = toJson(value);
  if (!json) return std::nullopt;
  return json->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace crvn
