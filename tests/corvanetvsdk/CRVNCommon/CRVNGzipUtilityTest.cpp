#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "corvanetvsdk/CRVNCommon/CRVNGzipUtility.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
// Decompresses with the real gzip tool.
std::optional<Data> gunzipWithTool(const Data& compressed, const test::TempDir& dir) {
  auto packed = dir.path() / "data.gz";
  std::ofstream(packed, std::ios::binary).write(reinterpret_cast<const char*>(compressed.data()),
                                                std::streamsize(compressed.size()));
  if (std::system(("gzip -d -f " + packed.string()).c_str()) != 0) return std::nullopt;
  std::ifstream in(dir.path() / "data", std::ios::binary);
  return Data(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(CRVNGzipUtilityTest, RoundTripsThroughGzipForSmallAndLargeInputs) {
  std::mt19937 random(42);
  for (size_t size : {size_t(1), size_t(100), size_t(1) << 20}) {
    Data input(size);
    // Half noise, half text: incompressible blocks are where a tight buffer fails.
    for (size_t i = 0; i < size; ++i) input[i] = i % 2 ? uint8_t(random()) : uint8_t('a' + i % 26);
    auto compressed = CRVNGzipUtility::gzipData(input);
    ASSERT_TRUE(compressed) << size;
    test::TempDir dir;
    EXPECT_EQ(gunzipWithTool(*compressed, dir), input) << size;
  }
}

TEST(CRVNGzipUtilityTest, EmptyInputGivesNothing) { EXPECT_FALSE(CRVNGzipUtility::gzipData({})); }
