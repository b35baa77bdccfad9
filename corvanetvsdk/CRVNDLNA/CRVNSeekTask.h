#pragma once

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

namespace crvn {

// Seeks a DLNA renderer to a position from the start of the track.
class CRVNSeekTask final : public CRVNMediaRendererTask {
 public:
  static constexpr const char* kClassName = "CRVNSeekTask";
  using CRVNMediaRendererTask::CRVNMediaRendererTask;
  TaskType taskType() const override { return TaskType::TaskTypeSeek; }
  const char* className() const override { return kClassName; }

  void start() override;
  void onSeekResult() override;
  double seekPosition() const { return seekPosition_; }
  void setSeekPosition(double seconds) { seekPosition_ = seconds; }

 private:
  double seekPosition_ = 0;
};

}  // namespace crvn
