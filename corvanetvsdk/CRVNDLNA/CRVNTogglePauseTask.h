#pragma once

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

namespace crvn {

// Pauses a DLNA renderer that plays, and plays one in any other state.
class CRVNTogglePauseTask final : public CRVNMediaRendererTask {
 public:
  static constexpr const char* kClassName = "CRVNTogglePauseTask";
  using CRVNMediaRendererTask::CRVNMediaRendererTask;
  TaskType taskType() const override { return TaskType::TaskTypePause; }
  const char* className() const override { return kClassName; }

  void start() override;
  void onPauseResult() override { done(); }
  void onPlayResult() override { done(); }

 private:
  void done();
};

}  // namespace crvn
