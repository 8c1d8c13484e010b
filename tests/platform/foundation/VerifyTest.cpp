#include "platform/foundation/Verify.h"

#include <gtest/gtest.h>

namespace {

// Contracts hold in every build: the release preset builds with NDEBUG, where assert() was a no-op.
TEST(Verify, ABrokenContractStopsWithItsMessageAndCondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int evaluated = 0;
  GLOAM_VERIFY(++evaluated == 1, "kept contracts pass");
  EXPECT_EQ(evaluated, 1) << "the condition is evaluated once, also with NDEBUG";
  EXPECT_DEATH(GLOAM_VERIFY(evaluated == 2, "the count must be two"),
               "VerifyTest\\.cpp:[0-9]+: broken contract: the count must be two \\(evaluated == 2\\)");
}

}  // namespace
