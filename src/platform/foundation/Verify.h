#pragma once

// Broken contracts: a caller's bug, reported and stopped at once in every build. Unlike assert,
// GLOAM_VERIFY stays on with NDEBUG. Expected failures (a file, a packet, a stream) are Results,
// never these.

namespace platform {

// Writes "<file>:<line>: broken contract: <message> (<condition>)" to stderr and aborts.
[[noreturn]] void verifyFailed(const char* condition, const char* message, const char* file, int line);

}  // namespace platform

#define GLOAM_VERIFY(condition, message)                                   \
  do {                                                                     \
    if (!(condition)) [[unlikely]] {                                       \
      ::platform::verifyFailed(#condition, (message), __FILE__, __LINE__); \
    }                                                                      \
  } while (0)
