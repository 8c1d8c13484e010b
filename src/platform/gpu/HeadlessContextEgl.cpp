// Headless devices from EGL: Mesa's surfaceless platform first (no display server, no DRM device
// needed; llvmpipe on machines without a GPU), then the first enumerated EGL device, then the
// default display.

#include <epoxy/egl.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/gpu/GlCore.h"

namespace platform::gpu {

namespace {

bool hasExtension(const char* list, std::string_view name) {
  if (list == nullptr) {
    return false;
  }
  std::string_view all(list);
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = std::min(all.find(' ', start), all.size());
    if (all.substr(start, end - start) == name) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// EGL displays are process-wide: every eglGetPlatformDisplay call for the same platform and native
// display returns the same handle, and one eglTerminate ends every context on it. A display is
// therefore initialised once and stays initialised for the life of the process; terminating it
// would also unload the driver while its process-lifetime caches are still held.
std::mutex gDisplayMutex;
std::vector<EGLDisplay> gDisplays;

bool acquireDisplay(EGLDisplay display) {
  std::lock_guard lock(gDisplayMutex);
  if (std::find(gDisplays.begin(), gDisplays.end(), display) != gDisplays.end()) {
    return true;
  }
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
    return false;
  }
  gDisplays.push_back(display);
  return true;
}

class EglContext final : public detail::GlContext {
 public:
  EglContext(EGLDisplay display, EGLContext context, EGLSurface surface)
      : display_(display), context_(context), surface_(surface) {}
  ~EglContext() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) {
      eglDestroySurface(display_, surface_);
    }
    eglDestroyContext(display_, context_);
  }
  bool makeCurrent() override { return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE; }
  void releaseCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

 private:
  EGLDisplay display_;
  EGLContext context_;
  EGLSurface surface_;
};

// A 4.5 core context on an initialised display, current on return; nothing when the display cannot
// give one.
std::unique_ptr<EglContext> makeContext(EGLDisplay display) {
  if (display == EGL_NO_DISPLAY || !acquireDisplay(display)) {
    return nullptr;
  }
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE || !hasExtension(extensions, "EGL_KHR_create_context")) {
    return nullptr;
  }
  const bool configless = hasExtension(extensions, "EGL_KHR_no_config_context") ||
                          hasExtension(extensions, "EGL_MESA_configless_context");
  const bool surfaceless = hasExtension(extensions, "EGL_KHR_surfaceless_context");

  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!configless || !surfaceless) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count < 1) {
      return nullptr;
    }
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      4,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      5,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    return nullptr;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  if (!surfaceless) {
    // Without surfaceless contexts a tiny pbuffer stands in; all rendering goes to textures anyway.
    const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, pbuffer);
    if (surface == EGL_NO_SURFACE) {
      eglDestroyContext(display, context);
      return nullptr;
    }
  }
  auto result = std::make_unique<EglContext>(display, context, surface);
  if (!result->makeCurrent()) {
    return nullptr;
  }
  return result;
}

std::vector<EGLDisplay> candidateDisplays() {
  std::vector<EGLDisplay> displays;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  const bool platformBase = hasExtension(client, "EGL_EXT_platform_base");
  if (platformBase && hasExtension(client, "EGL_MESA_platform_surfaceless")) {
    displays.push_back(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
  }
  if (platformBase && hasExtension(client, "EGL_EXT_platform_device") &&
      hasExtension(client, "EGL_EXT_device_enumeration")) {
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (eglQueryDevicesEXT(8, devices, &count) == EGL_TRUE) {
      for (EGLint i = 0; i < count; ++i) {
        displays.push_back(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr));
      }
    }
  }
  displays.push_back(eglGetDisplay(EGL_DEFAULT_DISPLAY));
  return displays;
}

}  // namespace

std::shared_ptr<Device> createHeadlessDevice() {
  for (EGLDisplay display : candidateDisplays()) {
    auto context = makeContext(display);
    if (!context) {
      continue;
    }
    if (auto device = detail::makeDevice(std::move(context))) {
      return device;
    }
  }
  return nullptr;
}

}  // namespace platform::gpu
