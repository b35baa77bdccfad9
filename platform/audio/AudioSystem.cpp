#include "platform/audio/AudioSystem.h"

#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include "platform/audio/PulseConnection.h"

namespace crvn {

namespace {

constexpr const char* kClientName = "CorvaneTV";

double averageVolume(const pa_cvolume& volume) { return double(pa_cvolume_avg(&volume)) / PA_VOLUME_NORM; }

void successCallback(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }

struct SinkList {
  std::vector<AudioSink> sinks;
};

void sinkInfoCallback(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol || !info) return;
  AudioSink sink;
  sink.name = info->name ? info->name : "";
  sink.description = info->description ? info->description : "";
  sink.index = info->index;
  sink.monitorSourceName = info->monitor_source_name ? info->monitor_source_name : "";
  sink.mute = info->mute != 0;
  sink.volume = averageVolume(info->volume);
  sink.ownerModule = info->owner_module;
  static_cast<SinkList*>(userdata)->sinks.push_back(std::move(sink));
}

struct SourceList {
  std::vector<AudioSource> sources;
  std::vector<uint32_t> monitorOfSink;
};

void sourceInfoCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol || !info) return;
  auto* list = static_cast<SourceList*>(userdata);
  AudioSource source;
  source.name = info->name ? info->name : "";
  source.description = info->description ? info->description : "";
  source.mute = info->mute != 0;
  source.volume = averageVolume(info->volume);
  list->sources.push_back(std::move(source));
  list->monitorOfSink.push_back(info->monitor_of_sink);
}

std::optional<std::vector<AudioSink>> listSinks(PulseConnection& connection,
                                                SoundServerState* state = nullptr) {
  SinkList list;
  if (!connection.wait(pa_context_get_sink_info_list(connection.context(), sinkInfoCallback, &list))) {
    if (state) *state = connection.stateAfterFailure();
    return std::nullopt;
  }
  return std::move(list.sinks);
}

// Channel count of a sink or source, 0 when it does not exist.
struct ChannelCount {
  uint8_t channels = 0;
};

void sinkChannelsCallback(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (!eol && info) static_cast<ChannelCount*>(userdata)->channels = info->volume.channels;
}
void sourceChannelsCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (!eol && info) static_cast<ChannelCount*>(userdata)->channels = info->volume.channels;
}

bool validVolume(double volume) { return volume >= 0.0 && volume <= 1.5; }

}  // namespace

void AudioSystem::limitWaits(std::optional<std::chrono::milliseconds> limit) { PulseConnection::limitWaits(limit); }

std::optional<std::vector<AudioSink>> AudioSystem::sinks(SoundServerState* state) {
  auto connection = PulseConnection::open(kClientName, PulseConnection::kDefaultTimeout, state);
  if (!connection) return std::nullopt;
  return listSinks(*connection, state);
}

SoundServerState AudioSystem::serverState() {
  SoundServerState state = SoundServerState::notRunning;
  PulseConnection::open(kClientName, PulseConnection::kMainThreadTimeout, &state);
  return state;
}

std::optional<std::vector<AudioSource>> AudioSystem::sources(SoundServerState* state) {
  auto connection = PulseConnection::open(kClientName, PulseConnection::kDefaultTimeout, state);
  if (!connection) return std::nullopt;
  auto sinks = listSinks(*connection, state);
  if (!sinks) return std::nullopt;
  SourceList list;
  if (!connection->wait(pa_context_get_source_info_list(connection->context(), sourceInfoCallback, &list))) {
    if (state) *state = connection->stateAfterFailure();
    return std::nullopt;
  }
  std::map<uint32_t, std::string> sinkNames;
  for (const auto& sink : *sinks) sinkNames[sink.index] = sink.name;
  for (size_t i = 0; i < list.sources.size(); ++i) {
    if (list.monitorOfSink[i] == PA_INVALID_INDEX) continue;
    auto found = sinkNames.find(list.monitorOfSink[i]);
    if (found != sinkNames.end()) list.sources[i].monitorOfSinkName = found->second;
  }
  return std::move(list.sources);
}

std::optional<std::string> AudioSystem::defaultSinkName() {
  auto connection = PulseConnection::open(kClientName);
  if (!connection) return std::nullopt;
  std::optional<std::string> name;
  auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
    if (info) *static_cast<std::optional<std::string>*>(userdata) = info->default_sink_name ? info->default_sink_name : "";
  };
  if (!connection->wait(pa_context_get_server_info(connection->context(), callback, &name))) return std::nullopt;
  return name;
}

bool AudioSystem::setDefaultSink(const std::string& sinkName) {
  auto connection = PulseConnection::open(kClientName);
  if (!connection || sinkName.empty()) return false;
  pa_context* ctx = connection->context();
  ChannelCount exists;
  if (!connection->wait(pa_context_get_sink_info_by_name(ctx, sinkName.c_str(), sinkChannelsCallback, &exists)) ||
      exists.channels == 0)
    return false;
  bool success = false;
  if (!connection->wait(pa_context_set_default_sink(ctx, sinkName.c_str(), successCallback, &success)) || !success)
    return false;
  // Streams that play already follow the new default.
  std::vector<uint32_t> inputs;
  auto inputCallback = [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    if (!eol && info) static_cast<std::vector<uint32_t>*>(userdata)->push_back(info->index);
  };
  connection->wait(pa_context_get_sink_input_info_list(ctx, inputCallback, &inputs));
  for (uint32_t input : inputs) {
    bool moved = false;
    connection->wait(pa_context_move_sink_input_by_name(ctx, input, sinkName.c_str(), successCallback, &moved));
  }
  return true;
}

bool AudioSystem::setSinkMute(const std::string& sinkName, bool mute) {
  auto connection = PulseConnection::open(kClientName);
  bool success = false;
  return connection &&
         connection->wait(pa_context_set_sink_mute_by_name(connection->context(), sinkName.c_str(), mute,
                                                           successCallback, &success)) &&
         success;
}

bool AudioSystem::setSourceMute(const std::string& sourceName, bool mute) {
  auto connection = PulseConnection::open(kClientName);
  bool success = false;
  return connection &&
         connection->wait(pa_context_set_source_mute_by_name(connection->context(), sourceName.c_str(), mute,
                                                             successCallback, &success)) &&
         success;
}

bool AudioSystem::setSinkVolume(const std::string& sinkName, double volume) {
  if (!validVolume(volume)) return false;
  auto connection = PulseConnection::open(kClientName);
  if (!connection) return false;
  ChannelCount count;
  if (!connection->wait(pa_context_get_sink_info_by_name(connection->context(), sinkName.c_str(),
                                                         sinkChannelsCallback, &count)) ||
      count.channels == 0)
    return false;
  pa_cvolume cv;
  pa_cvolume_set(&cv, count.channels, pa_volume_t(volume * PA_VOLUME_NORM));
  bool success = false;
  return connection->wait(pa_context_set_sink_volume_by_name(connection->context(), sinkName.c_str(), &cv,
                                                             successCallback, &success)) &&
         success;
}

bool AudioSystem::setSourceVolume(const std::string& sourceName, double volume) {
  if (!validVolume(volume)) return false;
  auto connection = PulseConnection::open(kClientName);
  if (!connection) return false;
  ChannelCount count;
  if (!connection->wait(pa_context_get_source_info_by_name(connection->context(), sourceName.c_str(),
                                                           sourceChannelsCallback, &count)) ||
      count.channels == 0)
    return false;
  pa_cvolume cv;
  pa_cvolume_set(&cv, count.channels, pa_volume_t(volume * PA_VOLUME_NORM));
  bool success = false;
  return connection->wait(pa_context_set_source_volume_by_name(connection->context(), sourceName.c_str(), &cv,
                                                               successCallback, &success)) &&
         success;
}

std::optional<uint32_t> AudioSystem::loadNullSink(const std::string& sinkName, const std::string& description) {
  // Names and descriptions go into a module argument string: refuse the
  // characters that would end a quoted value.
  for (char c : sinkName)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return std::nullopt;
  for (char c : description)
    if (c == '"' || c == '\'' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  if (sinkName.empty()) return std::nullopt;
  auto connection = PulseConnection::open(kClientName);
  if (!connection) return std::nullopt;
  const std::string arguments =
      "sink_name=" + sinkName + " sink_properties='device.description=\"" + description + "\"'";
  uint32_t index = PA_INVALID_INDEX;
  auto callback = [](pa_context*, uint32_t idx, void* userdata) { *static_cast<uint32_t*>(userdata) = idx; };
  if (!connection->wait(pa_context_load_module(connection->context(), "module-null-sink", arguments.c_str(),
                                               callback, &index)) ||
      index == PA_INVALID_INDEX)
    return std::nullopt;
  return index;
}

bool AudioSystem::unloadModule(uint32_t moduleIndex) {
  if (moduleIndex == PA_INVALID_INDEX) return false;
  auto connection = PulseConnection::open(kClientName);
  bool success = false;
  return connection &&
         connection->wait(
             pa_context_unload_module(connection->context(), moduleIndex, successCallback, &success)) &&
         success;
}

std::optional<std::string> AudioSystem::installedServerProgram() {
  const char* path = getenv("PATH");
  if (!path) return std::nullopt;
  for (const char* program : {"pipewire-pulse", "pulseaudio"}) {
    std::string_view folders(path);
    while (true) {
      const size_t colon = folders.find(':');
      const std::string_view folder = folders.substr(0, colon);
      if (!folder.empty() && access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0)
        return program;
      if (colon == std::string_view::npos) break;
      folders.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

}  // namespace crvn
