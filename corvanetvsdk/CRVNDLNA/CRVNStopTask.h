#pragma once

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

namespace crvn {

// Stops playback on a device of any family: the family's driver, or the
// UPnP Stop action for a DLNA renderer.
class CRVNStopTask final : public CRVNMediaRendererTask {
 public:
  static constexpr const char* kClassName = "CRVNStopTask";
  using CRVNMediaRendererTask::CRVNMediaRendererTask;
  TaskType taskType() const override { return TaskType::TaskTypeStop; }
  const char* className() const override { return kClassName; }

  void start() override;
  void onStopResult() override;
  void onStopResultLGNative();
};

}  // namespace crvn
