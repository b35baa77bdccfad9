#pragma once

#include <string>

namespace crvn {

// The feature record handed over at start: which device families run, and
// the receiver application of each.
class FeatureProtocol {
 public:
  virtual ~FeatureProtocol() = default;
  virtual bool ROKU_SUPPORT() const = 0;
  virtual std::string rokuAppID() const = 0;
  virtual bool CHROMECAST_SUPPORT() const = 0;
  virtual std::string CCAppID() const = 0;
  virtual bool LGNATIVE_SUPPORT() const = 0;
  virtual std::string LGNativeID() const = 0;
  virtual bool SAMSUNGNATIVE_SUPPORT() const = 0;
  virtual std::string SamsungNativeID() const = 0;
  virtual std::string SamsungNativeIDWAS() const = 0;
  virtual bool FIRETV_SUPPORT() const = 0;
  virtual std::string FireTVID() const = 0;
  virtual std::string FireTVDialID() const = 0;
  virtual std::string FireTVFlingPackageName() const = 0;
  virtual std::string FireTVFlingASIN() const = 0;
  virtual bool RAZ_SUPPORT() const = 0;
};

}  // namespace crvn
