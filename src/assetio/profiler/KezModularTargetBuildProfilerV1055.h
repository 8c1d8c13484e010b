#pragma once

#include <string>

#include "assetio/profiler/KezModularPackageAuditV1055.h"

// Audits the maker's source tree for the module boundaries of the portable simulation core and
// the creator studio, checks that a title's project uses only the modular packages, and turns two
// measured build times into a speed-up. It reads text only and builds nothing. Synchronous on the
// caller's thread; no state.
namespace KezModularTargetBuildProfilerV1055 {

// The source folders are `kezRootPath` + "/Packages/<package>/Sources/<package>", listed with all
// their subfolders; a source file is a file whose name ends in the profiler's source extension.
// A check is true only when every source file under it was read (as UTF-8) and found clean, so a
// file or subfolder that cannot be read makes it false; unreadable files still count. A missing
// folder counts as empty, an unreadable project file as empty text. A modular time below one
// second, or not a number, counts as one second in the speed-up. Never throws.
KezModularPackageAuditV1055 auditModularPackageGraph(const std::string& kezRootPath,
                                                     const std::string& ostrinWeirProjectPath,
                                                     double measuredModularBuildSec,
                                                     double measuredMonolithicBuildSec);

}  // namespace KezModularTargetBuildProfilerV1055
