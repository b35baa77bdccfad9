#include "corvanetvsdk/CRVNModel/Capabilities/CRVNStandardCapabilities.h"

// The texts are the data files StandardCapabilities.plist (the bundle's
// resources/capabilities.plist without its "version"; a test keeps the two in
// step) and EmbeddedCapabilities.plist, compiled in by the build.
namespace crvn::embedded {
extern const char kStandardCapabilities[];
extern const char kEmbeddedCapabilities[];
}  // namespace crvn::embedded

namespace crvn {

std::string_view CRVNStandardCapabilities::standardCapabilities() { return embedded::kStandardCapabilities; }

std::string_view CRVNStandardCapabilities::embeddedCapabilities() { return embedded::kEmbeddedCapabilities; }

}  // namespace crvn
