#include <gtest/gtest.h>

#include "tests/support/NetworkNamespace.h"

namespace {

// The suite's tests share one loopback-only network namespace, entered
// before any of them starts a thread: threads that outlive a test (the HTTP
// client's workers) then reach the peers of the tests that follow.
class SharedNetworkNamespace : public ::testing::Environment {
 public:
  void SetUp() override { crvn::test::isolateNetwork(); }
};

[[maybe_unused]] const ::testing::Environment* const kSharedNetworkNamespace =
    ::testing::AddGlobalTestEnvironment(new SharedNetworkNamespace);

}  // namespace
