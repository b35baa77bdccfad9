#pragma once

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

namespace crvn {

// Reads a newly selected DLNA renderer's volume and mute state.
class CRVNInitializationTask final : public CRVNMediaRendererTask {
 public:
  static constexpr const char* kClassName = "CRVNInitializationTask";
  using CRVNMediaRendererTask::CRVNMediaRendererTask;
  TaskType taskType() const override { return TaskType::TaskTypeInit; }
  const char* className() const override { return kClassName; }

  void start() override;
  void onGetVolumeResult(float volume) override;
  void onGetMuteResult(bool mute) override;
  void onGetProtocolInfoResult(const std::string& sources, const std::string& sinks) override;

 private:
  void getVolume();
  void afterGetVolume() { getMute(); }
  void getMute();
  void finish();
};

}  // namespace crvn
