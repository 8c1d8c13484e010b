#include "platform/foundation/Result.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::Error;
using platform::Result;

TEST(Result, HoldsValueOrError) {
  auto good = Result<std::string>::success("vault");
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(good.value(), "vault");
  EXPECT_EQ(good->size(), 5u);

  auto bad = Result<std::string>::failure(Error{"files", 2, "no such file"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().domain, "files");
  EXPECT_EQ(bad.error().code, 2);
  EXPECT_EQ(bad.valueOr("fallback"), "fallback");
  EXPECT_FALSE(bad.toOptional().has_value());
}

TEST(Result, MovesOutMoveOnlyValues) {
  auto result = Result<std::unique_ptr<int>>::success(std::make_unique<int>(7));
  std::unique_ptr<int> taken = std::move(result).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);
}

TEST(Result, VoidCarriesOnlyTheOutcome) {
  EXPECT_TRUE(Result<void>::success().ok());
  auto failed = Result<void>::failure(platform::makeError("lzfse", 1, "truncated"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "truncated");
}

}  // namespace
