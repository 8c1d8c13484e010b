#include "assetio/profiler/KezModularTargetBuildProfilerV1055.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "support/TempFolder.h"

namespace {

namespace profiler = KezModularTargetBuildProfilerV1055;
namespace fs = std::filesystem;

// The audit looks for its sources under exactly these paths below the root, so a tree written
// elsewhere counts as absent.
const std::string kSimCore = "Packages/VornhollowSimCore/Sources/VornhollowSimCore";
const std::string kStudio = "Packages/VornhollowCreatorStudio/Sources/VornhollowCreatorStudio";

// Files relative to a root folder, with their text.
using Tree = std::vector<std::pair<std::string, std::string>>;

// Creates missing parent folders and overwrites a file that is already there, so a test can add to
// its tree with a second call.
void writeTree(const fs::path& root, const Tree& tree) {
  for (const auto& [relative, text] : tree) {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before an audit reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
}

// The files get distinct names, Studio0 upwards, so the number asked for is the number found. They
// import only what the studio package may use.
Tree cleanStudio(int count) {
  Tree tree;
  for (int i = 0; i < count; ++i) {
    tree.emplace_back(kStudio + "/Studio" + std::to_string(i) + ".swift",
                      "import Foundation\nimport VornhollowSimCore\n");
  }
  return tree;
}

// The first tree is taken by value, so the caller's copy stays as it was.
Tree plus(Tree a, const Tree& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Audits the folder with fixed build times of 100 modular and 300 monolithic, which the tests
// using this helper do not look at.
KezModularPackageAuditV1055 auditTree(const test_support::TempFolder& folder,
                                      const std::string& project = "") {
  const fs::path projectPath = folder.path() / "OstrinWeir.xcodeproj";
  // An empty text means that no project file is written, which is how the "missing file" case
  // comes about.
  if (!project.empty()) std::ofstream(projectPath) << project;
  return profiler::auditModularPackageGraph(folder.path().string(), projectPath.string(), 100, 300);
}

// Used by both package suites. The count covers source files that cannot be read as well, so a
// case can expect a full count along with clean = false.
struct SourceCase {
  const char* what;
  Tree tree;
  bool clean;
  std::int64_t count;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

class ProfilerSimCore : public testing::TestWithParam<SourceCase> {};

TEST_P(ProfilerSimCore, FindsPlatformImportsInEverySourceFile) {
  const SourceCase& c = GetParam();
  test_support::TempFolder folder;
  writeTree(folder.path(), c.tree);
  const auto audit = auditTree(folder);
  EXPECT_EQ(audit.simCoreZeroAppleImports, c.clean) << c.what;
  EXPECT_EQ(audit.simCoreFileCount, c.count);
}

// The search is for plain, case-sensitive text such as "import Metal": it also hits "import
// MetalKit" in a comment but not "import metal". Only names ending in exactly .swift are read or
// counted. A folder without any source file is not clean, since nothing was checked.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfilerSimCore,
    testing::Values(
        SourceCase{"clean folder",
                   {{kSimCore + "/A.swift", "import Foundation\n"}, {kSimCore + "/B.swift", "let x = 1"}},
                   true,
                   2},
        SourceCase{
            "one file imports Metal",
            {{kSimCore + "/A.swift", "import Foundation\n"}, {kSimCore + "/B.swift", "import Metal\n"}},
            false,
            2},
        SourceCase{"UIKit", {{kSimCore + "/A.swift", "import UIKit"}}, false, 1},
        SourceCase{"AppKit", {{kSimCore + "/A.swift", "import AppKit"}}, false, 1},
        SourceCase{"SwiftUI", {{kSimCore + "/A.swift", "import SwiftUI"}}, false, 1},
        SourceCase{"AVFoundation", {{kSimCore + "/A.swift", "import AVFoundation"}}, false, 1},
        SourceCase{"Vision", {{kSimCore + "/A.swift", "import Vision"}}, false, 1},
        SourceCase{"ReplayKit", {{kSimCore + "/A.swift", "import ReplayKit"}}, false, 1},
        SourceCase{"plain substring, comments included",
                   {{kSimCore + "/A.swift", "// import MetalKit later"}},
                   false,
                   1},
        SourceCase{"case-sensitive", {{kSimCore + "/A.swift", "import metal"}}, true, 1},
        SourceCase{"other files are neither read nor counted",
                   {{kSimCore + "/A.swift", "let a = 1"},
                    {kSimCore + "/README.md", "import Metal"},
                    {kSimCore + "/B.swiftx", "import Metal"}},
                   true,
                   1},
        SourceCase{"no source file", {{kSimCore + "/README.md", "notes"}}, false, 0},
        SourceCase{"no folder", {}, false, 0},
        // The tree is walked with all its subfolders.
        SourceCase{
            "import in a subfolder",
            {{kSimCore + "/A.swift", "let a = 1"}, {kSimCore + "/Kernels/Deep/B.swift", "import SwiftUI"}},
            false,
            2},
        SourceCase{"clean subfolders",
                   {{kSimCore + "/A.swift", "let a = 1"}, {kSimCore + "/Kernels/B.swift", "let b = 2"}},
                   true,
                   2},
        // A file that cannot be read as UTF-8 text cannot be vouched for, but still counts.
        SourceCase{
            "file that is not UTF-8",
            {{kSimCore + "/A.swift", "let a = 1"}, {kSimCore + "/B.swift", std::string("let \xff\xfe = 2")}},
            false,
            2}));

TEST(ProfilerSimCore, UnreadableEntriesAreNeverReportedClean) {
  test_support::TempFolder folder;
  writeTree(folder.path(), {{kSimCore + "/A.swift", "let a = 1"}});
  // A link whose target is gone cannot be opened.
  fs::create_symlink(folder.path() / "gone.swift", folder.path() / kSimCore / "Dangling.swift");
  const auto audit = auditTree(folder);
  // The broken link counts as a source file by its name, although it cannot be opened.
  EXPECT_EQ(audit.simCoreFileCount, 2);
  EXPECT_FALSE(audit.simCoreZeroAppleImports);
}

TEST(ProfilerSimCore, LinkedFoldersAreNotFollowed) {
  test_support::TempFolder folder;
  writeTree(folder.path(), {{kSimCore + "/A.swift", "let a = 1"}, {"Elsewhere/B.swift", "import Metal"}});
  // If the link were followed, B.swift would raise the count to 2 and its Metal import would spoil
  // the verdict.
  fs::create_directory_symlink(folder.path() / "Elsewhere", folder.path() / kSimCore / "Linked");
  // A cycle back to the folder itself must not trap the walk.
  fs::create_directory_symlink(folder.path() / kSimCore, folder.path() / kSimCore / "Loop");
  const auto audit = auditTree(folder);
  EXPECT_EQ(audit.simCoreFileCount, 1);
  // A skipped link does not spoil the verdict, unlike a folder that cannot be listed.
  EXPECT_TRUE(audit.simCoreZeroAppleImports);
}

// A chain of folders under `base` whose deepest member's path is longer than PATH_MAX, with one
// source file at the bottom: nobody, root included, can list that folder by its path. Made and
// removed through descriptors, since the path itself cannot be used.
class OverlongFolderChain {
 public:
  // Each level is made and opened relative to the descriptor of the one above, so no call is
  // handed the whole path. A failing step is not reported here but leaves made() false.
  OverlongFolderChain(const fs::path& base, const std::string& file, const std::string& text) {
    fds_.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t length = base.string().size();
    // Each level adds 201 characters. With a PATH_MAX of 4096 and a base of 100 characters, 20
    // levels reach 4120 and end the loop.
    while (length <= PATH_MAX) {
      // 200 characters stay below the usual limit of 255 for a single name while keeping the
      // number of levels, and so of open descriptors, small.
      const std::string name = std::string(200, static_cast<char>('a' + names_.size() % 26));
      // If opening the previous level failed, its descriptor is -1, so this call fails too and the
      // loop ends instead of running on.
      if (::mkdirat(fds_.back(), name.c_str(), 0700) != 0) break;
      names_.push_back(name);
      fds_.push_back(::openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      length += 1 + name.size();
    }
    const int out = ::openat(fds_.back(), file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
      // A short write counts as a failure, because the import might then be missing from the file.
      made_ = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(out);
    }
    file_ = file;
    // Leaving the loop early keeps the length within PATH_MAX, so a chain that is too short is not
    // passed off as made.
    made_ = made_ && length > PATH_MAX;
  }
  ~OverlongFolderChain() {
    ::unlinkat(fds_.back(), file_.c_str(), 0);
    // Goes from the deepest folder up, since only an empty folder can be removed; the file at the
    // bottom went first. Folder names_[i - 1] is open as fds_[i] and is removed through its
    // parent, fds_[i - 1].
    for (std::size_t i = names_.size(); i > 0; --i) {
      ::close(fds_[i]);
      ::unlinkat(fds_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
    }
    ::close(fds_.front());
  }
  // A copy would close the same descriptors and remove the same folders a second time.
  OverlongFolderChain(const OverlongFolderChain&) = delete;
  OverlongFolderChain& operator=(const OverlongFolderChain&) = delete;

  // Has to be checked before the chain is used.
  bool made() const { return made_; }

 private:
  // The base comes first and then one descriptor per entry in names_, so this list is always one
  // longer. The destructor's indexing depends on it.
  std::vector<int> fds_;
  std::vector<std::string> names_;
  std::string file_;
  bool made_ = false;
};

TEST(ProfilerSimCore, AnUnlistableSubfolderIsNeverReportedClean) {
  // A folder too deep to be named: listing it fails for every user, and the import in it must not
  // go unseen.
  test_support::TempFolder folder;
  writeTree(folder.path(), {{kSimCore + "/A.swift", "let a = 1"}});
  {
    // The block removes the chain before the permission check below, which would otherwise see an
    // unclean result whatever the locked folder did.
    const OverlongFolderChain deep(folder.path() / kSimCore, "B.swift", "import Metal");
    // In a chain that is too short the walk could reach B.swift and find the import in the
    // ordinary way, which is not the case meant here.
    ASSERT_TRUE(deep.made());
    const auto audit = auditTree(folder);
    // The hidden file cannot be counted, so the verdict is the only sign that something was
    // missed.
    EXPECT_EQ(audit.simCoreFileCount, 1);
    EXPECT_FALSE(audit.simCoreZeroAppleImports);
  }
  // Permissions stop users other than root as well.
  if (::geteuid() != 0) {
    // Root passes over permission bits and would list the folder, hence the check of the user.
    writeTree(folder.path(), {{kSimCore + "/Locked/B.swift", "import Metal"}});
    fs::permissions(folder.path() / kSimCore / "Locked", fs::perms::none);
    const auto audit = auditTree(folder);
    // Access is given back before the results are checked, so that the temporary folder can be
    // emptied afterwards.
    fs::permissions(folder.path() / kSimCore / "Locked", fs::perms::owner_all);
    EXPECT_EQ(audit.simCoreFileCount, 1);
    EXPECT_FALSE(audit.simCoreZeroAppleImports);
  }
}

class ProfilerCreatorStudio : public testing::TestWithParam<SourceCase> {};

TEST_P(ProfilerCreatorStudio, NeedsMoreThanThreeFilesAndNoEngineKit) {
  const SourceCase& c = GetParam();
  test_support::TempFolder folder;
  writeTree(folder.path(), c.tree);
  const auto audit = auditTree(folder);
  EXPECT_EQ(audit.creatorStudioZeroMonolithImports, c.clean) << c.what;
  EXPECT_EQ(audit.creatorStudioFileCount, c.count);
}

// Three files are too few and four are enough. The bad files are added to four clean ones, so the
// count is met and the file itself must decide the verdict. In "\xc3\x28" the first byte opens a
// two-byte character that the second cannot complete, so the text is not UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfilerCreatorStudio,
    testing::Values(
        SourceCase{"three clean files", cleanStudio(3), false, 3},
        SourceCase{"four clean files", cleanStudio(4), true, 4}, SourceCase{"no folder", {}, false, 0},
        SourceCase{"one file imports the engine kit",
                   plus(cleanStudio(4), {{kStudio + "/Bad.swift", "import VornhollowEngineKit\n"}}), false,
                   5},
        SourceCase{"engine kit in a subfolder",
                   plus(cleanStudio(4), {{kStudio + "/Views/Bad.swift", "import VornhollowEngineKit"}}),
                   false, 5},
        SourceCase{"platform imports are allowed here",
                   plus(cleanStudio(3), {{kStudio + "/UI.swift", "import SwiftUI"}}), true, 4},
        SourceCase{"an unreadable file",
                   plus(cleanStudio(4), {{kStudio + "/Bin.swift", std::string("\xc3\x28")}}), false, 5}));

struct ProjectCase {
  const char* what;
  std::string text;
  bool modularOnly;
};

void PrintTo(const ProjectCase& c, std::ostream* os) { *os << c.what; }

class ProfilerProject : public testing::TestWithParam<ProjectCase> {};

TEST_P(ProfilerProject, NamesBothModularPackagesAndNotTheEngineKit) {
  const ProjectCase& c = GetParam();
  test_support::TempFolder folder;
  // No package folders are written: this verdict rests on the project text alone.
  EXPECT_EQ(auditTree(folder, c.text).ostrinWeirUsesModularOnly, c.modularOnly) << c.what;
}

// The names are looked for as plain, case-sensitive text; both modular ones must occur and the
// engine kit must not. The last case holds both names and still fails, because one bad byte makes
// the whole file unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfilerProject,
    testing::Values(
        ProjectCase{"both modular packages", "deps: VornhollowSimCore, VornhollowCreatorStudio", true},
        ProjectCase{"all three packages", "VornhollowSimCore VornhollowCreatorStudio VornhollowEngineKit",
                    false},
        ProjectCase{"only the sim core", "VornhollowSimCore", false},
        ProjectCase{"only the studio", "VornhollowCreatorStudio", false},
        ProjectCase{"case-sensitive", "vornhollowsimcore VornhollowCreatorStudio", false},
        ProjectCase{"missing file", "", false},
        ProjectCase{"not UTF-8", std::string("VornhollowSimCore VornhollowCreatorStudio \xff"), false}));

struct SpeedupCase {
  double monolithic;
  double modular;
  double speedup;
};

void PrintTo(const SpeedupCase& c, std::ostream* os) {
  *os << c.monolithic << " s against " << c.modular << " s";
}

class ProfilerSpeedup : public testing::TestWithParam<SpeedupCase> {};

TEST_P(ProfilerSpeedup, RoundsToOneDecimalWithHalvesAwayFromZero) {
  const SpeedupCase c = GetParam();
  test_support::TempFolder folder;
  // The audit takes the modular time first, the reverse of the table's order. An empty project
  // path and missing packages do not affect the speedup.
  const auto audit = profiler::auditModularPackageGraph(folder.path().string(), "", c.modular, c.monolithic);
  EXPECT_DOUBLE_EQ(audit.verifiedSpeedupMultiplier, c.speedup) << c.monolithic << " / " << c.modular;
  EXPECT_EQ(audit.monolithicReleaseBuildSec, c.monolithic);
  // NaN does not equal itself, so the comparison would fail even if the value came back unchanged.
  if (!std::isnan(c.modular)) {
    EXPECT_EQ(audit.modularReleaseBuildSec, c.modular);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfilerSpeedup,
                         testing::Values(SpeedupCase{300, 100, 3.0}, SpeedupCase{100, 30, 3.3},
                                         SpeedupCase{12, 0.5, 12.0}, SpeedupCase{1.25, 1, 1.3},
                                         SpeedupCase{9, -4, 9.0}, SpeedupCase{0, 10, 0.0},
                                         SpeedupCase{7.5, std::numeric_limits<double>::quiet_NaN(), 7.5},
                                         SpeedupCase{-1.25, 1, -1.3}));

TEST(ModularBuildProfiler, ARootWithoutPackagesStillComputesTheSpeedup) {
  test_support::TempFolder folder;
  const auto audit = profiler::auditModularPackageGraph((folder.path() / "nowhere").string(),
                                                        (folder.path() / "none.pbxproj").string(), 30, 100);
  // The values follow the field order, with the studio's file count before that of the sim core
  // and the monolithic time before the modular one.
  EXPECT_EQ(audit, (KezModularPackageAuditV1055{false, false, 0, 0, false, 100, 30, 3.3}));
}

TEST(ModularBuildProfiler, PathsAreJoinedAsGiven) {
  // The root is concatenated as text, so a trailing slash gives a double slash, which the file
  // system reads as one.
  test_support::TempFolder folder;
  writeTree(folder.path(), {{kSimCore + "/A.swift", "let a = 1"}});
  const auto audit = profiler::auditModularPackageGraph(folder.path().string() + "/", "", 1, 1);
  EXPECT_EQ(audit.simCoreFileCount, 1);
  EXPECT_TRUE(audit.simCoreZeroAppleImports);
}

TEST(ModularPackageAudit, EncodesInFieldOrderAndDecodesBack) {
  // The two counts differ, and so do the two build times, so a swap of neighbouring fields would
  // show in the text.
  const KezModularPackageAuditV1055 audit{true, false, 4, 2, true, 300, 100, 3};
  const auto text = platform::json::encodeCompact(toJson(audit));
  ASSERT_TRUE(text.has_value());
  // The exact text fixes the key order and the form of the numbers: times are doubles and keep
  // their ".0" even when whole.
  EXPECT_EQ(
      *text,
      R"({"simCoreZeroAppleImports":true,"creatorStudioZeroMonolithImports":false,"creatorStudioFileCount":4,)"
      R"("simCoreFileCount":2,"ostrinWeirUsesModularOnly":true,"monolithicReleaseBuildSec":300.0,)"
      R"("modularReleaseBuildSec":100.0,"verifiedSpeedupMultiplier":3.0})");
  const auto decoded = decodeModularPackageAudit(platform::json::parse(*text).value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), audit);
  // A number where a boolean belongs, with the other keys absent, gives an error and not a partly
  // filled audit.
  EXPECT_FALSE(
      decodeModularPackageAudit(platform::json::parse(R"({"simCoreZeroAppleImports":1})").value()).ok());
}

}  // namespace
