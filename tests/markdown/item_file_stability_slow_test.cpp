// The longer fuzz run of item file stability (see item_file_stability_test.cpp), for CI.
#include <gtest/gtest.h>

#include "support/item_file_texts.h"

namespace pebblenook {
namespace {

TEST(ItemFileStabilitySlow, MillionsOfTextsReadWriteReadTheSame) {
  for (uint64_t seed : {1u, 2u, 3u, 4u}) testing::expect_stable_item_texts(seed, 500'000);
}

}  // namespace
}  // namespace pebblenook
