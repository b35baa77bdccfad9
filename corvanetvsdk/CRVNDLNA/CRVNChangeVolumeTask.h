#pragma once

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

namespace crvn {

// Sets a DLNA renderer's volume, then reads its mute state.
class CRVNChangeVolumeTask final : public CRVNMediaRendererTask {
 public:
  static constexpr const char* kClassName = "CRVNChangeVolumeTask";
  using CRVNMediaRendererTask::CRVNMediaRendererTask;
  TaskType taskType() const override { return TaskType::TaskTypeVolume; }
  const char* className() const override { return kClassName; }

  void start() override;
  void onSetVolumeResult() override;
  void onGetMuteResult(bool mute) override;
  float targetVolume() const { return targetVolume_; }
  void setTargetVolume(float volume) { targetVolume_ = volume; }

 private:
  float targetVolume_ = 0;
};

}  // namespace crvn
