#pragma once

#include "support/TempFolder.h"

namespace foundation_test {
using test_support::TempFolder;
}  // namespace foundation_test
