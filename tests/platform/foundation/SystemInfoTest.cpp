/*
 * Checks that the system descriptions name Linux and that the resident memory reading grows when
 * memory is touched.
 */
#include "platform/foundation/SystemInfo.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SystemInfo, DescribesTheMachineAndTheProcess) {
  const std::string os = platform::operatingSystemVersionString();
  EXPECT_NE(os.find("Linux"), std::string::npos) << os;
  const std::string machine = platform::machineDescription();
  // Finding the text at position 0 makes this a prefix test; the size check below demands
  // something after those six characters.
  EXPECT_EQ(machine.rfind("Linux ", 0), 0u) << machine;
  EXPECT_GT(machine.size(), 6u);

  const auto before = platform::residentMemoryMB();
  ASSERT_TRUE(before);
  EXPECT_GT(*before, 0.5);
  // 64 MiB touched page by page show in the resident set.
  std::vector<char> block(64u << 20);
  for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(i);
  const auto after = platform::residentMemoryMB();
  ASSERT_TRUE(after);
  // Asking for 48 of the 64 leaves room for other pages to leave the resident set between the
  // readings.
  EXPECT_GT(*after, *before + 48) << block[4096];
}
