#include "corvanetvsdk/tvapps/ReceiverInstruction.h"

namespace crvn {

namespace {

Dict named(const char* name) { return Dict{{"instruction", name}}; }

Dict withKeys(Dict instruction, const Dict& keys) {
  for (const auto& [key, value] : keys) instruction.set(key, value);
  return instruction;
}

}  // namespace

Dict ReceiverInstruction::LOAD(const std::string& url, const std::string& type, const Dict& extra) {
  return withKeys(Dict{{"instruction", "LOAD"}, {"url", url}, {"type", type}}, extra);
}
Dict ReceiverInstruction::PLAY() { return named("PLAY"); }
Dict ReceiverInstruction::PAUSE() { return named("PAUSE"); }
Dict ReceiverInstruction::SEEK(int64_t position) {
  return Dict{{"instruction", "SEEK"}, {"position", position}};
}
Dict ReceiverInstruction::STOP() { return named("STOP"); }
Dict ReceiverInstruction::UPDATE(const Dict& appInformation) {
  return withKeys(named("UPDATE"), appInformation);
}
Dict ReceiverInstruction::fireTVPlay(const std::string& uri) {
  return Dict{{"command", "PLAY"}, {"uri", uri}};
}

}  // namespace crvn
