#pragma once

#include "tests/support/FakeMainLoop.h"

namespace crvn::test {

// The device layer's singletons (core, service manager, facade, movie player
// observer) are made anew on their next use, as in a new process; the
// current ones stop their services and timers and hear no more reports.
// Called before a case and after it, before the fakes it installed go.
void resetDeviceLayer();

// Also forgets the neighbours installed (the fakes or the real parts).
void resetDeviceLayerAndNeighbours();

// For a case that wires the real parts, once in its network namespace: a
// fresh device layer, a network service with a thread in that namespace, and
// a wiring that the next install makes again.
void prepareWiredDeviceLayer();

// After such a case: its services stop, what they posted runs, and the
// device layer and its wiring are reset.
void endWiredDeviceLayer(FakeMainLoop& loop);

}  // namespace crvn::test
