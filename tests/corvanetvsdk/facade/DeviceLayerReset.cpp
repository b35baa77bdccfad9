#include "tests/corvanetvsdk/facade/DeviceLayerReset.h"

#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CRVNMoviePlayerObserver.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"

namespace crvn::test {

void resetDeviceLayer() {
  CorvaneTV_DevicesAndMedia::resetForTesting();
  CRVNMoviePlayerObserver::resetForTesting();
  CRVNServiceManager::resetForTesting();
  CorvaneTVPrivate::resetForTesting();
}

void resetDeviceLayerAndNeighbours() {
  resetDeviceLayer();
  CRVNNeighbours::resetForTesting();
}

void prepareWiredDeviceLayer() {
  resetDeviceLayerAndNeighbours();
  CRVNNetworking::instance().resetForTesting();
  CRVNDeviceLayerWiring::resetForTesting();
}

void endWiredDeviceLayer(FakeMainLoop& loop) {
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
  loop.runUntilIdle();
  CRVNNetworking::instance().stop();
  resetDeviceLayerAndNeighbours();
}

}  // namespace crvn::test
