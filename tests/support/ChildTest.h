#pragma once

// Runs one test of this test program in a process of its own, for what must not happen in the
// test process itself: ending by a signal, or opening a window whose drivers the leak checker
// cannot account for. The child test is named DISABLED_..., so that it runs only when asked for.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/foundation/Process.h"

extern char** environ;

namespace test_support {

// The wait status of this program run with only `test` ("Suite.DISABLED_Name"), its environment
// being this process's with the variables of `extra` ("NAME=value") set in place of their own; -1
// when it cannot be started.
inline int runChildTest(const std::string& test, const std::vector<std::string>& extra) {
  const std::string self = platform::executablePath().string();
  const std::string filter = "--gtest_filter=" + test;
  std::string alsoDisabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                             alsoDisabled.data(), nullptr};
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : extra) replaced |= added.compare(0, name.size(), name) == 0;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

}  // namespace test_support
