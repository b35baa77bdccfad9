#include "app/engine/MirroringSessionMaker.h"

#include "app/engine/SampleProcessor.h"

namespace crvn {

std::shared_ptr<SampleProcessor> MirroringSessionMaker::makeSampleProcessor(
    std::weak_ptr<SampleProcessorHost> host) {
  return SampleProcessor::create(std::move(host));
}

std::shared_ptr<CaptureEngine> MirroringSessionMaker::makeCaptureEngine(
    std::weak_ptr<CaptureEngineHost> host) {
  return CaptureEngine::create(std::move(host));
}

}  // namespace crvn
