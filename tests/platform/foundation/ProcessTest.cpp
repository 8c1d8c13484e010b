/*
 * Checks how arguments, environment variables and the executable's path are read. Real process
 * data is used for the environment and the path, while argument matching works on a list filled by
 * hand.
 */
#include "platform/foundation/Process.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ProcessInfo, ReadsThisProcessArgumentsAndEnvironment) {
  ::setenv("GLOAM_PROCESS_TEST", "value=with=equals", 1);
  const platform::ProcessInfo info = platform::ProcessInfo::current();
  ASSERT_FALSE(info.arguments.empty());
  // The binary's name is part of the expectation here and in the path test, so renaming the test
  // target breaks both.
  EXPECT_NE(info.arguments[0].find("test_platform_foundation"), std::string::npos) << info.arguments[0];
  // The value itself contains equals signs, so an entry must be split at its first one only.
  EXPECT_EQ(info.environmentValue("GLOAM_PROCESS_TEST"), "value=with=equals");
  EXPECT_EQ(platform::environmentValue("GLOAM_PROCESS_TEST"), "value=with=equals");
  EXPECT_FALSE(info.environmentValue("GLOAM_PROCESS_TEST_ABSENT").has_value());
  ::unsetenv("GLOAM_PROCESS_TEST");
  EXPECT_FALSE(platform::environmentValue("GLOAM_PROCESS_TEST").has_value());
}

TEST(ProcessInfo, ArgumentMatchIsExact) {
  platform::ProcessInfo info;
  info.arguments = {"/usr/bin/gloamhold", "--live-device-qa=1", "--LIVE-DEVICE-QA"};
  // Neither the form with "=1" nor the upper-case form counts as a match.
  EXPECT_FALSE(info.hasArgument("--live-device-qa"));
  info.arguments.push_back("--live-device-qa");
  EXPECT_TRUE(info.hasArgument("--live-device-qa"));
}

TEST(ProcessInfo, ExecutablePathIsThisTestBinary) {
  const auto path = platform::executablePath();
  ASSERT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ(path.filename(), "test_platform_foundation");
}

}  // namespace
