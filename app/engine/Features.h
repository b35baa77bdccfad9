#pragma once

#include "corvanetvsdk/facade/FeatureProtocol.h"

namespace crvn {

// The application's feature record: Google Cast receivers and relay players.
class Features final : public FeatureProtocol {
 public:
  bool ROKU_SUPPORT() const override { return false; }
  std::string rokuAppID() const override { return "731402"; }
  bool CHROMECAST_SUPPORT() const override { return true; }
  std::string CCAppID() const override { return "C07A2E51"; }
  bool LGNATIVE_SUPPORT() const override { return false; }
  std::string LGNativeID() const override { return "corvanetv01"; }
  bool SAMSUNGNATIVE_SUPPORT() const override { return false; }
  std::string SamsungNativeID() const override { return "Cv7Rn2Tq4W.CorvaneTVReceiver"; }
  std::string SamsungNativeIDWAS() const override { return "3201907018844"; }
  bool FIRETV_SUPPORT() const override { return false; }
  std::string FireTVID() const override { return ""; }
  std::string FireTVDialID() const override { return "com.corvanetv.receiver"; }
  std::string FireTVFlingPackageName() const override { return "com.corvanetv.firetv.receiver.app"; }
  std::string FireTVFlingASIN() const override { return "B0CRVNTV01"; }
  bool RAZ_SUPPORT() const override { return true; }
};

}  // namespace crvn
