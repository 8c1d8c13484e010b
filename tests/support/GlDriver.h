#pragma once

#include <filesystem>
#include <system_error>

namespace test_support {

// True where this machine cannot have a GL driver at all (no EGL vendor library installed); only
// then may a GPU test skip instead of failing.
inline bool noGlDriverInstalled() {
  for (const char* folder : {"/usr/share/glvnd/egl_vendor.d", "/etc/glvnd/egl_vendor.d"}) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error) && !std::filesystem::is_empty(folder, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace test_support
