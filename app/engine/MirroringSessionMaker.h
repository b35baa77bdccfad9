#pragma once

#include <memory>

#include "app/engine/CaptureEngine.h"

namespace crvn {

class CaptureEngineHost;
class SampleProcessor;
class SampleProcessorHost;

// Makes the objects of one mirroring for the mirroring engine and starts and
// stops their capture. The engine uses this one unless another is installed
// (tests install one whose capture they script).
class MirroringSessionMaker {
 public:
  virtual ~MirroringSessionMaker() = default;
  virtual std::shared_ptr<SampleProcessor> makeSampleProcessor(std::weak_ptr<SampleProcessorHost> host);
  virtual std::shared_ptr<CaptureEngine> makeCaptureEngine(std::weak_ptr<CaptureEngineHost> host);
  virtual CaptureStartResult startCapture(CaptureEngine& captureEngine) {
    return captureEngine.startCapture();
  }
  virtual void stopCapture(CaptureEngine& captureEngine) { captureEngine.stopCapture(); }
};

}  // namespace crvn
