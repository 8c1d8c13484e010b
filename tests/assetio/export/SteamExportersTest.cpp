#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assetio/export/KezSteamDeckCrossCompilerV1095.h"
#include "assetio/export/KezSteamSlangCrossPlatformExporterV1010.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Process.h"
#include "simcore/SimCargoBody.h"
#include "simcore/SimJson.h"
#include "simcore/SimWorldSnapshot.h"
#include "support/TempFolder.h"

namespace {

namespace exporter = KezSteamSlangCrossPlatformExporterV1010;
namespace packager = KezSteamDeckCrossCompilerV1095;
using test_support::TempFolder;

// Binary mode keeps line endings and zero bytes as they are on disk, which the SPIR-V checks
// depend on. A file that can't be opened gives an empty string, so a missing file shows up as a
// failed comparison.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits at each newline and keeps what follows the last one, so n newlines give n + 1 entries:
// "a\nb" gives two, "a\n" gives "a" and an empty string, and empty text gives one empty string.
// The exact line counts in the tests therefore also notice a newline added at the end of a file.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Single-quoted for /bin/sh, so paths with any character reach the command unchanged.
std::string sh(const std::string& text) {
  std::string out = "'";
  // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// The status is the exit code, or -1 if the pipe couldn't be opened or the command didn't exit
// normally, for example when a signal ended it.
struct Run {
  int status;
  std::string output;
};

Run run(const std::string& command) {
  Run result{-1, {}};
  // The redirection joins error output to the captured text. It is appended as plain text, so in
  // an "a && b" command it applies to b alone.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
  // The output is read to its end before this call, so a command that prints more than the pipe
  // holds can't stall while we wait for it to finish.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void writeExecutable(const std::filesystem::path& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement. The
  // script must be complete and no longer open for writing before it is executed.
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(SteamPortableExporter, WritesTheFourFilesAndAManifestThatDecodesToTheResult) {
  TempFolder temp;
  const auto folder = temp / "out" / "Ostrin_Weir";
  const auto bundle = exporter::exportSteamPortableBundle("Ostrin Weir", 48002, folder);

  EXPECT_EQ(readText(folder / "steam_appid.txt"), "48002\n");
  const auto cmake = lines(readText(folder / "CMakeLists.txt"));
  // Five entries with the message call as the last mean four newlines and none at the end. The
  // check is an ASSERT because the indexes below would otherwise run past the vector.
  ASSERT_EQ(cmake.size(), 5u);
  EXPECT_EQ(cmake[0], "cmake_minimum_required(VERSION 3.24)");
  // The project name drops the space from the title, while the message further down keeps the
  // title as given.
  EXPECT_EQ(cmake[1], "project(OstrinWeir_SteamRHI LANGUAGES CXX)");
  EXPECT_EQ(cmake[2], "set(CMAKE_CXX_STANDARD 20)");
  // Searching backwards from position 0 can match only there, so this is a "starts with" test.
  EXPECT_EQ(cmake[3].rfind("# ", 0), 0u);
  EXPECT_NE(cmake[3].find("VornhollowSimCore"), std::string::npos);
  EXPECT_NE(cmake[3].find("SDL3 + Vulkan/DX12 + Steamworks SDK"), std::string::npos);
  EXPECT_EQ(cmake[4],
            "message(STATUS \"VornhollowKez v1010 Portable Target: Ostrin Weir (Vulkan SPIR-V + DX12 DXIL + "
            "VornhollowSimCore)\")");

  const std::string shader = readText(folder / "vornhollow_pbr_rhi.slang");
  EXPECT_EQ(shader, exporter::slangShaderSource());
  EXPECT_EQ(lines(shader).size(), 57u);
  EXPECT_EQ(shader.back(), '}');
  for (const char* needle : {"slangc -target spirv -profile glsl_460", "slangc -target dxil  -profile sm_6_6",
                             "slangc -target metal", "register(b0)", "vsMain", "psMain", "SV_Target"}) {
    EXPECT_NE(shader.find(needle), std::string::npos) << needle;
  }

  const auto manifest = platform::json::parse(readText(folder / "steam_launch_manifest.json"));
  ASSERT_TRUE(manifest.ok());
  const auto decoded = decodeSteamExportBundle(manifest.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  // Comparing the decoded manifest with the returned bundle ties the file to the result, so the
  // field checks below on the bundle speak for the manifest too.
  EXPECT_EQ(decoded.value(), bundle);

  EXPECT_EQ(bundle.title, "Ostrin Weir");
  EXPECT_EQ(bundle.steamAppIDPlaceholder, 48002);
  // The bundle reports absolute paths, so the expected ones are made absolute as well, in case the
  // temporary folder is given as a relative path.
  EXPECT_EQ(bundle.outputDirectory, std::filesystem::absolute(folder).string());
  EXPECT_EQ(bundle.slangShaderPath,
            (std::filesystem::absolute(folder) / "vornhollow_pbr_rhi.slang").string());
  EXPECT_EQ(bundle.cmakeProjectPath, (std::filesystem::absolute(folder) / "CMakeLists.txt").string());
  EXPECT_EQ(bundle.manifestPath, (std::filesystem::absolute(folder) / "steam_launch_manifest.json").string());

  // The self-check's numbers are the kernels' own for the fixed inputs.
  SimCargoBody body("Grand Piano", SimVec3{0, 2.5, 0}, 320, 145000, 2.4);
  // Eighty steps of 1/60 add up to about 1.33 of simulated time, enough for the body to crack. The
  // steps have to come before the encoding below, because the body's state is part of the
  // snapshot.
  for (int i = 0; i < 80; ++i) body.step(1.0 / 60.0, 9.81, {}, 0);
  EXPECT_GT(body.crackCount, 0);
  const std::vector<SimPlacedChip> board = {SimPlacedChip("s1", SimChipModuleKind::l2CacheTile, 1, 1, 1),
                                            SimPlacedChip("s2", SimChipModuleKind::amxTensorCore, 1, 2, 1),
                                            SimPlacedChip("s3", SimChipModuleKind::cryoHeatPipe, 2, 2, 1),
                                            SimPlacedChip("s4", SimChipModuleKind::overclockBus, 2, 1, 1),
                                            SimPlacedChip("s5", SimChipModuleKind::quantumJunction, 0, 2, 1)};
  // The body, the board and the constructor arguments have to match the exporter's own fixed
  // inputs. If those change there, they must change here too, or the byte count below can differ.
  const SimWorldSnapshot snapshot(1010, "Ostrin Weir", 1010, {body}, board);
  // Only the encoded length is compared, since the bundle carries a byte count and not the
  // snapshot text itself.
  EXPECT_EQ(bundle.snapshotBytes, static_cast<std::int64_t>(snapshot.encodeDeterministicJSON().size()));
  EXPECT_TRUE(bundle.snapshotExactRoundTrip);
  EXPECT_GT(bundle.lunarCarryYards, 1200);
  EXPECT_GT(bundle.ostrinWeirGFLOPS, 50000);
  EXPECT_TRUE(bundle.portableSimCoreVerified);
}

// The second title is shorter than the first, so leftovers of a longer earlier file could surface
// as a manifest that no longer parses.
TEST(SteamPortableExporter, ExportingTwiceReplacesEveryFile) {
  TempFolder temp;
  exporter::exportSteamPortableBundle("First Title", 1, temp.path());
  const auto second = exporter::exportSteamPortableBundle("Second", 22, temp.path());
  EXPECT_EQ(readText(temp / "steam_appid.txt"), "22\n");
  EXPECT_EQ(lines(readText(temp / "CMakeLists.txt"))[1], "project(Second_SteamRHI LANGUAGES CXX)");
  EXPECT_EQ(
      decodeSteamExportBundle(platform::json::parse(readText(temp / "steam_launch_manifest.json")).value())
          .value(),
      second);
  // Only the four files: atomic writes leave no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 4);
}

TEST(SteamPortableExporter, AFolderThatCannotBeMadeThrowsTheFileSystemError) {
  TempFolder temp;
  // An ordinary file takes the place of a parent directory, so creating "occupied/out" has to fail
  // whatever permissions the test runs with.
  std::ofstream(temp / "occupied") << "a file where the folder should go";
  // A try block is used instead of EXPECT_THROW because the error code inside the exception is
  // checked as well. FAIL returns from the test when nothing is thrown, and an exception of
  // another type passes this handler and fails the test.
  try {
    exporter::exportSteamPortableBundle("Lumen Skerry", 48001, temp / "occupied" / "out");
    FAIL() << "no error";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::not_a_directory);
  }
}

TEST(SteamPortableExporter, ASnapshotThatDoesNotEncodeThrowsAfterTheFirstThreeFilesAndWritesNoManifest) {
  TempFolder temp;
  // Not UTF-8: the deterministic snapshot JSON refuses the game id.
  EXPECT_THROW(exporter::exportSteamPortableBundle("Bad \xFF Title", 9, temp.path()), SimJsonError);
  // These files show that the failure comes after they are written: a failed export leaves a
  // partial folder behind, recognisable by its missing manifest.
  EXPECT_TRUE(std::filesystem::exists(temp / "vornhollow_pbr_rhi.slang"));
  EXPECT_TRUE(std::filesystem::exists(temp / "CMakeLists.txt"));
  EXPECT_EQ(readText(temp / "steam_appid.txt"), "9\n");
  EXPECT_FALSE(std::filesystem::exists(temp / "steam_launch_manifest.json"));
}

// A title written to break out of the project name and of the quoted message, with commands that
// would leave a file behind if CMake ran them.
const std::string kHostileTitle =
    "Evil\") file(WRITE pwned1 \"x\") message(\"${CMAKE_COMMAND}$ENV{HOME}\\\" ; ) (\n"
    "file(WRITE pwned2 x)\r\t# [[ ]] $(touch pwned3) `touch pwned4`";

TEST(SteamPortableExporter, AHostileTitleConfiguresAsPlainTextAndRunsNothing) {
  TempFolder temp;
  const auto folder = temp / "project";
  exporter::exportSteamPortableBundle(kHostileTitle, 7, folder);
  const auto cmakeLines = lines(readText(folder / "CMakeLists.txt"));
  // The title holds a newline and a carriage return. A raw newline would end the line early and
  // raise the count above five, letting the rest of the title be read as CMake code.
  ASSERT_EQ(cmakeLines.size(), 5u) << "a line break reached the file";

  // Configuring is enough to evaluate the file's commands, so nothing has to be built. Running
  // inside the project folder also keeps files created by relative path within the tree searched
  // below.
  const auto configured = run("cd " + sh(folder.string()) + " && cmake -S . -B build");
  ASSERT_EQ(configured.status, 0) << configured.output;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
    EXPECT_EQ(entry.path().filename().string().find("pwned"), std::string::npos) << entry.path();
  }
  // CMake printed the title back as text.
  EXPECT_NE(
      configured.output.find("-- VornhollowKez v1010 Portable Target: Evil\") file(WRITE pwned1 \"x\")"),
      std::string::npos)
      << configured.output;
  // The variable references must come back literally, which shows that CMake expanded neither
  // ${CMAKE_COMMAND} nor $ENV{HOME}. The expected text stops just before the title's line break,
  // so it doesn't depend on how that is written out.
  EXPECT_NE(configured.output.find("message(\"${CMAKE_COMMAND}$ENV{HOME}\\\" ; ) ("), std::string::npos)
      << configured.output;
}

TEST(SteamDeckPackager, WritesFourTitleFoldersTheDriverAndAReceipt) {
  TempFolder temp;
  const auto root = temp / "dist";
  const auto receipt = packager::packageAllFourTitlesForSteamAndSteamDeck(root);

  EXPECT_EQ(receipt.distRootPath, std::filesystem::absolute(root).string());
  EXPECT_EQ(receipt.buildDriverScriptPath,
            (std::filesystem::absolute(root) / "build_steam_all_4_titles.sh").string());
  EXPECT_TRUE(receipt.allFourTitlesReady);
  EXPECT_TRUE(receipt.allSPIRVMagicValid);
  // The loop below indexes this vector up to 3, so a wrong size has to stop the test here.
  ASSERT_EQ(receipt.packagedTitles.size(), 4u);
  const auto spirv = packager::synthesizeMinimalValidSPIRV13Module();

  // The expected names are spelled out instead of derived, in the order of kTitles, because the
  // loop pairs them by index. Folder names turn spaces into underscores, while project names drop
  // them.
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"Lumen_Skerry", "LumenSkerry_SteamRHI"},
      {"Ostrin_Weir", "OstrinWeir_SteamRHI"},
      {"Pell_Orrery", "PellOrrery_SteamRHI"},
      {"Tovrick_Murkfall", "TovrickMurkfall_SteamRHI"}};
  // Collects app ids and depot ids together. An id used twice is stored once, which makes the
  // final count fall short of 16: 4 app ids plus 12 depot ids.
  std::set<std::int64_t> ids;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& entry = receipt.packagedTitles[i];
    const auto& row = packager::kTitles[i];
    const auto folder = std::filesystem::absolute(root) / folders[i].first;
    EXPECT_EQ(entry.title, row.title);
    EXPECT_EQ(entry.steamAppID, row.steamAppID);
    EXPECT_EQ(entry.priceUSD, row.priceUSD);
    EXPECT_EQ(entry.spirvModuleBytes, static_cast<std::int64_t>(spirv.size()));
    EXPECT_TRUE(entry.spirvMagicValid);
    const std::string vdfName = "app_build_" + std::to_string(row.steamAppID) + ".vdf";
    EXPECT_EQ(entry.vdfScriptPath, (folder / vdfName).string());
    EXPECT_EQ(entry.steamDeckProfilePath, (folder / "steam_deck_profile.json").string());
    std::set<std::string> files;
    for (const auto& file : std::filesystem::directory_iterator(folder)) files.insert(file.path().filename());
    // Comparing whole sets makes an unexpected extra file fail the test just as a missing one
    // does.
    EXPECT_EQ(files, (std::set<std::string>{"CMakeLists.txt", "steam_appid.txt", "steam_deck_profile.json",
                                            "steam_launch_manifest.json", "vornhollow_pbr_rhi.slang",
                                            "vornhollow_pbr_vulkan13.spv", vdfName}));
    EXPECT_EQ(lines(readText(folder / "CMakeLists.txt"))[1],
              "project(" + folders[i].second + " LANGUAGES CXX)");

    const std::string vdf = readText(folder / vdfName);
    EXPECT_NE(
        vdf.find("    \"Desc\" \"Vornhollow " + std::string(row.title) + " v1100 Multi-Platform Release"),
        std::string::npos);
    EXPECT_EQ(vdf.back(), '}');
    ids.insert(row.steamAppID);
    for (const std::int64_t depot : packager::depotIDs(row.steamAppID)) {
      EXPECT_NE(vdf.find("        \"" + std::to_string(depot) + "\" { \"FileMapping\""), std::string::npos);
      ids.insert(depot);
    }
    const auto profile = platform::json::parse(readText(folder / "steam_deck_profile.json"));
    ASSERT_TRUE(profile.ok());
    EXPECT_EQ(profile.value()["title"], row.title);
    EXPECT_EQ(profile.value()["steam_deck_verified_target"], "1280x800@60Hz");
  }
  // Every app id and depot id of the four titles names one thing only.
  EXPECT_EQ(ids.size(), 16u);

  const auto driver = lines(readText(root / "build_steam_all_4_titles.sh"));
  ASSERT_EQ(driver.size(), 13u);
  EXPECT_EQ(driver[0], "#!/usr/bin/env bash");
  // The shell expansion ${s%.slang} strips the extension, so vornhollow_pbr_rhi.slang is compiled
  // to vornhollow_pbr_rhi.dxil in the same folder.
  EXPECT_EQ(driver[9], "    slangc \"$s\" -target dxil  -profile sm_6_6   -o \"${s%.slang}.dxil\"");

  // A second call into the same root gives the same receipt.
  EXPECT_EQ(packager::packageAllFourTitlesForSteamAndSteamDeck(root), receipt);
  // The receipt goes through text and back instead of being decoded directly, so the check also
  // covers what serialising and parsing do to its values.
  const auto asJson = platform::json::parse(nlohmann::json(toJson(receipt)).dump());
  EXPECT_EQ(decodeSteamMultiTitleDistReceipt(asJson.value()).value(), receipt);
}

TEST(SteamDeckPackager, EverySPIRVModuleWrittenPassesTheValidator) {
  TempFolder temp;
  packager::packageAllFourTitlesForSteamAndSteamDeck(temp.path());
  // Counted so that the test can't pass by finding no modules at all; one is expected for each
  // title.
  int modules = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(temp.path())) {
    if (file.path().extension() != ".spv") continue;
    ++modules;
    const auto bytes = readText(file.path());
    ASSERT_GE(bytes.size(), 8u);
    // The length is passed explicitly because the literal contains zero bytes: without it the
    // string would stop after four. The words are little-endian, so the magic 0x07230203 is stored
    // as 03 02 23 07 and the version 0x00010300 as 00 03 01 00.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x03\x02\x23\x07\x00\x03\x01\x00", 8))
        << "magic and version 1.3";
    for (const char* env : {"spv1.3", "vulkan1.1", "vulkan1.3"}) {
      const auto checked = run("spirv-val --target-env " + std::string(env) + " " + sh(file.path().string()));
      EXPECT_EQ(checked.status, 0) << env << ": " << checked.output;
    }
  }
  EXPECT_EQ(modules, 4);

  // The validator does reject a module without an entry point, such as twelve words of capability,
  // memory model and a void type alone.
  const std::uint32_t bare[12] = {0x07230203, 0x00010300, 0x0056484B, 8, 0,          0x00020011,
                                  1,          0x0003000E, 0,          1, 0x00020013, 1};
  // Written only after the loop has finished, so this .spv file doesn't enter the count of four.
  std::ofstream(temp / "bare.spv", std::ios::binary).write(reinterpret_cast<const char*>(bare), sizeof bare);
  // A missing spirv-val would also give a non-zero status here. The zero statuses required in the
  // loop above are what show that the tool really ran.
  EXPECT_NE(run("spirv-val " + sh((temp / "bare.spv").string())).status, 0);
}

TEST(SteamDeckPackager, TheBuildDriverRunsUnderBashWithEachToolPathAsOneWord) {
  TempFolder temp;
  const auto root = temp / "dist";
  // Tool paths that a careless script would split, expand or run.
  const auto tools = temp / "tools $(touch pwned) ; `touch pwned2` $HOME's";
  packager::BuildDriverTools paths{(tools / "sim core tests").string(), (tools / "slang c").string()};
  packager::packageAllFourTitlesForSteamAndSteamDeck(root, paths);

  // Stand-ins: the sim-core test program records that it ran; the compiler writes the file named
  // after -o.
  std::filesystem::create_directories(tools);
  const auto log = temp / "calls.log";
  writeExecutable(paths.simCoreTests,
                  "#!/bin/sh\nprintf 'tested %s\\n' \"$#\" >> " + sh(log.string()) + "\n");
  writeExecutable(paths.shaderCompiler,
                  "#!/bin/sh\nout=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                  "printf 'compiled\\n' > \"$out\"\n");
  const auto ran = run("cd " + sh(root.string()) + " && bash " + sh("build_steam_all_4_titles.sh"));
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_NE(ran.output.find("3. Ready for Valve steamcmd +run_app_build"), std::string::npos) << ran.output;

  EXPECT_EQ(readText(log), "tested 0\n");
  for (const char* folder : {"Lumen_Skerry", "Ostrin_Weir", "Pell_Orrery", "Tovrick_Murkfall"}) {
    EXPECT_EQ(readText(root / folder / "vornhollow_pbr_rhi.spv"), "compiled\n") << folder;
    EXPECT_EQ(readText(root / folder / "vornhollow_pbr_rhi.dxil"), "compiled\n") << folder;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
    EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    EXPECT_NE(entry.path().filename(), "pwned2") << entry.path();
  }

  // A failing sim-core test stops the driver before any shader is compiled.
  writeExecutable(paths.simCoreTests, "#!/bin/sh\nexit 1\n");
  std::filesystem::remove(root / "Lumen_Skerry" / "vornhollow_pbr_rhi.spv");
  EXPECT_NE(run("cd " + sh(root.string()) + " && bash " + sh("build_steam_all_4_titles.sh")).status, 0);
  EXPECT_FALSE(std::filesystem::exists(root / "Lumen_Skerry" / "vornhollow_pbr_rhi.spv"));
}

TEST(SteamDeckPackager, TheDefaultSimCoreTestsAreFoundFromTheRunningProgram) {
  // This test program sits in the build tree's tests/assetio: the sim-core tests are found in
  // tests/simcore beside it, not at a path fixed when the library was built.
  const auto inBuildTree =
      (platform::executablePath().parent_path() / ".." / ".." / "tests" / "simcore" / "test_simcore")
          .lexically_normal();
  if (!std::filesystem::exists(inBuildTree)) GTEST_SKIP() << inBuildTree << " has not been built";
  const auto found = packager::BuildDriverTools::defaults();
  EXPECT_EQ(std::filesystem::path(found.simCoreTests), inBuildTree);
  EXPECT_EQ(found.shaderCompiler, "slangc");
}

TEST(SteamDeckPackager, TitlesAreEscapedInTheAppBuildScriptAndTheProfile) {
  const std::string title = "Quote \" Slash \\ Line\nBreak";
  const auto vdf = lines(packager::appBuildScript(title, 5));
  EXPECT_EQ(vdf[3],
            "    \"Desc\" \"Vornhollow Quote \\\" Slash \\\\ Line\\nBreak v1100 Multi-Platform Release "
            "(Windows DX12 + "
            "Steam Deck Vulkan + macOS Metal 4)\"");
  // The title's newline must appear in the script as a backslash and an n. A raw one would split
  // the description and give 14 lines instead of 13.
  EXPECT_EQ(vdf.size(), 13u);
  const auto profile = platform::json::parse(packager::steamDeckProfile(title));
  ASSERT_TRUE(profile.ok());
  // Parsing undoes the JSON escapes, so equality with the original title shows that the quote,
  // backslash and newline all survive.
  EXPECT_EQ(profile.value()["title"], title);
  EXPECT_EQ(profile.value()["controller_layout"]["back_grip_r4"], "Save 9:16 Viral Highlight Clip");
}

}  // namespace
