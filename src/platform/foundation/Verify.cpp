/*
 * Reports a broken contract on stderr and ends the process, flushing first because abort() need
 * not flush streams.
 */
#include "platform/foundation/Verify.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void verifyFailed(const char* condition, const char* message, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken contract: %s (%s)\n", file, line, message, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace platform
