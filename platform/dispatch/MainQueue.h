#pragma once

#include <memory>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// The queue of the program's main thread: windows, engine control, device
// registration, the drivers' retries. Its backend is chosen by the host:
// ManualQueue in tests, AsioMainQueue headless, the Qt backend in the app.
DispatchQueue& mainQueue();
std::shared_ptr<DispatchQueue> mainQueuePtr();
void setMainQueue(std::shared_ptr<DispatchQueue> queue);

}  // namespace crvn
