/*
 * Checks Result, which holds either a value or an Error, and the GLOAM_TRY macro that unwraps one
 * or returns its failure from the enclosing function. Small helpers give the macro something to
 * chain: parseDigit and checkEven can fail, sumOfEvenDigits calls them for each character, and
 * boxed and unboxed pass a move-only value through it. The last test expects the process to die
 * when the side that isn't held is read.
 */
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
  // value() is called on an rvalue here, so the pointer is moved out; a unique_ptr could not be
  // copied.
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

Result<int> parseDigit(char c) {
  // An Error converts to a failed Result on return, so only the success path names the type.
  if (c < '0' || c > '9') return platform::makeError("digits", 1, std::string("not a digit: ") + c);
  return Result<int>::success(c - '0');
}

Result<void> checkEven(int value) {
  if (value % 2 != 0) return Error{"digits", 2, "odd"};
  return Result<void>::success();
}

// Each step passes its failure up in one line; steps after a failure never run.
Result<int> sumOfEvenDigits(const std::string& text, int& stepsRun) {
  int sum = 0;
  for (char c : text) {
    // As an expression the macro yields the unwrapped digit. On failure it leaves this function
    // with the same error.
    const int digit = GLOAM_TRY(parseDigit(c));
    // checkEven returns Result<void> while this function returns Result<int>, so only the error
    // crosses over and the value types need not match.
    GLOAM_TRY(checkEven(digit));
    // Counted only once both checks have passed, so the counter shows how far the loop came before
    // a failure.
    ++stepsRun;
    sum += digit;
  }
  return Result<int>::success(sum);
}

TEST(Result, TryPassesTheFirstFailureUpUnchanged) {
  struct Case {
    std::string text;
    bool ok;
    // Holds the expected sum when ok is true and the expected error code otherwise.
    int sumOrCode;
    int stepsRun;
    std::string message;
  };
  // "2468" adds up to 20 in four steps. "24x6" fails in parseDigit with code 1 and "2436" in
  // checkEven with code 2, both at the third character, so two steps have run. An empty text never
  // enters the loop and succeeds with 0.
  const Case cases[] = {
      {"2468", true, 20, 4, ""},
      {"", true, 0, 0, ""},
      {"24x6", false, 1, 2, "not a digit: x"},
      {"2436", false, 2, 2, "odd"},
  };
  for (const auto& c : cases) {
    int stepsRun = 0;
    const auto result = sumOfEvenDigits(c.text, stepsRun);
    ASSERT_EQ(result.ok(), c.ok) << c.text;
    EXPECT_EQ(stepsRun, c.stepsRun) << c.text;
    if (c.ok) {
      EXPECT_EQ(result.value(), c.sumOrCode) << c.text;
    } else {
      EXPECT_EQ(result.error().domain, "digits") << c.text;
      EXPECT_EQ(result.error().code, c.sumOrCode) << c.text;
      EXPECT_EQ(result.error().message, c.message) << c.text;
    }
  }
}

Result<std::unique_ptr<int>> boxed(int value) {
  return Result<std::unique_ptr<int>>::success(std::make_unique<int>(value));
}

Result<int> unboxed(int value) {
  // The macro has to move the pointer out of the temporary Result; a copy would not compile.
  std::unique_ptr<int> box = GLOAM_TRY(boxed(value));
  return Result<int>::success(*box + 1);
}

TEST(Result, TryMovesMoveOnlyValuesOut) {
  const auto result = unboxed(41);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), 42);
}

// Reading the wrong side is a broken contract in every build, not undefined behaviour in release.
TEST(Result, ReadingTheWrongSideStops) {
  // In this style the child process starts the test binary afresh and runs this test up to the
  // death statement, instead of carrying on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto bad = Result<std::string>::failure(Error{"files", 2, "no such file"});
  // The pattern is matched against what the dying process writes to stderr, so the wording of
  // these messages is part of the test. The parentheses are escaped because it is a regular
  // expression.
  EXPECT_DEATH((void)bad.value(), "value\\(\\) of a failed Result");
  const auto good = Result<std::string>::success("vault");
  EXPECT_DEATH((void)good.error(), "error\\(\\) of a successful Result");
  EXPECT_DEATH((void)Result<void>::success().error(), "error\\(\\) of a successful Result");
}

}  // namespace
