# Third-party libraries, all from Debian packages (deps/debian-packages.txt).
# Modules link the imported targets defined here; their headers come in as SYSTEM.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
if(GLOAM_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(GLOAM_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Device libraries: found only where a module asks for them, so the platform-free
# modules build without them.
macro(gloam_find_pkg name)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${ARGN})
  endif()
endmacro()
