#include "corvanetvsdk/CRVNDLNA/RokuStatusMessage.h"

#include <charconv>

#include "platform/values/Json.h"

namespace crvn {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A number, or the leading number of a text; 0 otherwise.
float floatOf(const Value* value) {
  if (!value) return 0;
  if (auto number = value->asDouble()) return static_cast<float>(*number);
  if (const std::string* text = value->asString()) {
    std::string_view digits = trimmed(*text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    float parsed = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), parsed).ec == std::errc())
      return parsed;
  }
  return 0;
}

}  // namespace

RokuStatusMessage RokuStatusMessage::parse(std::string_view line) {
  RokuStatusMessage message;
  const std::string_view text = trimmed(line);
  if (text.size() <= 6) return message;
  auto json = parseJson(text);
  if (!json) {
    message.kind = Kind::NotJSON;
    message.error = "not a JSON text";
    return message;
  }
  const Dict* object = json->asDict();
  if (const Array* array = json->asArray(); array && !array->empty()) object = array->front().asDict();
  if (!object) {
    message.kind = Kind::NotObject;
    message.error = "the status line holds no object";
    return message;
  }
  message.kind = Kind::Parsed;
  if (const Value* status = object->find("status")) message.userInfo.set("status", *status);
  if (const Value* session = object->find("session")) message.userInfo.set("session", *session);
  message.userInfo.set("position", Value(double(floatOf(object->find("position")))));
  message.userInfo.set("duration", Value(double(floatOf(object->find("duration")))));
  return message;
}

}  // namespace crvn
