#pragma once

namespace crvn::test {

// The device layer's singletons (core, service manager, facade, movie player
// observer) are made anew on their next use, as in a new process; the
// current ones stop their services and timers and hear no more reports.
// Called before a case and after it, before the fakes it installed go.
void resetDeviceLayer();

// Also forgets the neighbours installed (the fakes or the real parts).
void resetDeviceLayerAndNeighbours();

}  // namespace crvn::test
