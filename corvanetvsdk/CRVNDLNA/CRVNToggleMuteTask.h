#pragma once

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

namespace crvn {

// Reads a DLNA renderer's mute state and sets the opposite.
class CRVNToggleMuteTask final : public CRVNMediaRendererTask {
 public:
  static constexpr const char* kClassName = "CRVNToggleMuteTask";
  using CRVNMediaRendererTask::CRVNMediaRendererTask;
  TaskType taskType() const override { return TaskType::TaskTypeMute; }
  const char* className() const override { return kClassName; }

  void start() override;
  void onGetMuteResult(bool mute) override;
  void onSetMuteResult() override;
};

}  // namespace crvn
