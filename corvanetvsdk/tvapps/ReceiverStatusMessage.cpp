#include "corvanetvsdk/tvapps/ReceiverStatusMessage.h"

#include "platform/values/Json.h"

namespace crvn {

namespace {

std::optional<std::string> stringAt(const Dict& dict, std::string_view key) {
  const Value* value = dict.find(key);
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

std::optional<double> numberAt(const Dict& dict, std::string_view key) {
  const Value* value = dict.find(key);
  if (!value || (value->type() != Value::Type::Integer && value->type() != Value::Type::Real))
    return std::nullopt;
  return value->asDouble();
}

std::optional<bool> boolAt(const Dict& dict, std::string_view key) {
  const Value* value = dict.find(key);
  if (!value || value->type() != Value::Type::Bool) return std::nullopt;
  return value->asBool();
}

}  // namespace

ReceiverStatusMessage ReceiverStatusMessage::parse(std::string_view text) {
  ReceiverStatusMessage parsed;
  const auto json = parseJson(text);
  const Dict* root = json ? json->asDict() : nullptr;
  if (!root) return parsed;
  parsed.uuid = stringAt(*root, "uuid");
  parsed.host = stringAt(*root, "host");
  if (const Value* message = root->find("message"); message && message->asDict())
    parsed.message = *message->asDict();
  return parsed;
}

std::optional<std::string> ReceiverStatusMessage::status(const Dict& message) {
  return stringAt(message, "status");
}
std::optional<std::string> ReceiverStatusMessage::msg(const Dict& message) {
  return stringAt(message, "msg");
}
std::optional<std::string> ReceiverStatusMessage::sessionId(const Dict& message) {
  return stringAt(message, "sessionId");
}
std::optional<double> ReceiverStatusMessage::position(const Dict& message) {
  return numberAt(message, "position");
}
std::optional<double> ReceiverStatusMessage::buffer(const Dict& message) {
  return numberAt(message, "buffer");
}
std::optional<double> ReceiverStatusMessage::duration(const Dict& message) {
  return numberAt(message, "duration");
}
std::optional<int64_t> ReceiverStatusMessage::tier(const Dict& message) {
  const Value* value = message.find("tier");
  if (!value || value->type() != Value::Type::Integer) return std::nullopt;
  return value->asInt();
}
std::optional<bool> ReceiverStatusMessage::rotation(const Dict& message) {
  return boolAt(message, "rotation");
}
std::optional<bool> ReceiverStatusMessage::originalResolution(const Dict& message) {
  return boolAt(message, "original_resolution");
}
std::optional<bool> ReceiverStatusMessage::isCMAF(const Dict& message) { return boolAt(message, "isCMAF"); }

}  // namespace crvn
