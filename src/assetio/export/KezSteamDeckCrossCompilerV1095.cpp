#include "assetio/export/KezSteamDeckCrossCompilerV1095.h"

#include <limits>
#include <stdexcept>
#include <system_error>

#include "assetio/export/ExportFiles.h"
#include "assetio/export/ExportSettings.h"
#include "assetio/export/KezSteamSlangCrossPlatformExporterV1010.h"
#include "platform/foundation/ByteWriter.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

nlohmann::ordered_json toJson(const KezSteamTitleDistEntryV1095& entry) {
  nlohmann::ordered_json out;
  out["title"] = entry.title;
  out["steamAppID"] = entry.steamAppID;
  out["priceUSD"] = entry.priceUSD;
  out["steamDeckProfilePath"] = entry.steamDeckProfilePath;
  out["vdfScriptPath"] = entry.vdfScriptPath;
  out["spirvModuleBytes"] = entry.spirvModuleBytes;
  out["spirvMagicValid"] = entry.spirvMagicValid;
  return out;
}

nlohmann::ordered_json toJson(const KezSteamMultiTitleDistReceiptV1095& receipt) {
  nlohmann::ordered_json out;
  out["distRootPath"] = receipt.distRootPath;
  // Set to an array before the loop so that a receipt without titles encodes as [] and not as
  // null.
  out["packagedTitles"] = nlohmann::ordered_json::array();
  for (const auto& entry : receipt.packagedTitles) out["packagedTitles"].push_back(toJson(entry));
  out["allFourTitlesReady"] = receipt.allFourTitlesReady;
  out["allSPIRVMagicValid"] = receipt.allSPIRVMagicValid;
  out["buildDriverScriptPath"] = receipt.buildDriverScriptPath;
  return out;
}

platform::Result<KezSteamTitleDistEntryV1095> decodeSteamTitleDistEntry(const nlohmann::json& value) {
  namespace json = platform::json;
  KezSteamTitleDistEntryV1095 entry;
  // One reader carries the outcome of the reads below, and finish turns it into either the filled
  // entry or a failure. The keys must match those written by toJson above.
  json::FieldReader fields(value);
  fields.read(json::requireString, "title", entry.title);
  fields.read(json::requireInt64, "steamAppID", entry.steamAppID);
  fields.read(json::requireDouble, "priceUSD", entry.priceUSD);
  fields.read(json::requireString, "steamDeckProfilePath", entry.steamDeckProfilePath);
  fields.read(json::requireString, "vdfScriptPath", entry.vdfScriptPath);
  fields.read(json::requireInt64, "spirvModuleBytes", entry.spirvModuleBytes);
  fields.read(json::requireBool, "spirvMagicValid", entry.spirvMagicValid);
  return fields.finish(std::move(entry));
}

platform::Result<KezSteamMultiTitleDistReceiptV1095> decodeSteamMultiTitleDistReceipt(
    const nlohmann::json& value) {
  namespace json = platform::json;
  using R = platform::Result<KezSteamMultiTitleDistReceiptV1095>;
  KezSteamMultiTitleDistReceiptV1095 receipt;
  nlohmann::json titles;
  json::FieldReader fields(value);
  fields.read(json::requireString, "distRootPath", receipt.distRootPath);
  fields.read(json::requireArray, "packagedTitles", titles);
  // Both flags are taken as stored; they are not recomputed from the titles decoded below.
  fields.read(json::requireBool, "allFourTitlesReady", receipt.allFourTitlesReady);
  fields.read(json::requireBool, "allSPIRVMagicValid", receipt.allSPIRVMagicValid);
  fields.read(json::requireString, "buildDriverScriptPath", receipt.buildDriverScriptPath);
  // Leaves before the loop when a top-level field failed, since titles may then not hold the
  // array.
  if (fields.failed()) return fields.finish(std::move(receipt));
  for (const auto& item : titles) {
    // A title that does not decode ends the whole decode with its error, so no partly filled
    // receipt is returned.
    auto entry = GLOAM_TRY(decodeSteamTitleDistEntry(item));
    receipt.packagedTitles.push_back(std::move(entry));
  }
  return R::success(std::move(receipt));
}

namespace KezSteamDeckCrossCompilerV1095 {
namespace {

// Stored in little-endian order, so a module file begins with the bytes 03 02 23 07.
constexpr std::uint32_t kSPIRVMagic = 0x07230203;

// The text of a JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string jsonStringLiteral(std::string_view text) {
  // The replace handler matters: with the library's default, strict, dump throws on bytes that are
  // not UTF-8.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A word the shell reads as exactly `text`: single quotes, each quote inside closed and re-opened.
std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (const char ch : text) {
    if (ch == '\'') {
      // A backslash has no effect inside single quotes, so the quote has to stand outside them:
      // it's becomes 'it'\''s'. Empty text gives '', which is still one word.
      out += "'\\''";
    } else {
      out.push_back(ch);
    }
  }
  return out + "'";
}

// A word the shell takes as it stands is written bare, so the driver reads as people write it;
// anything else is quoted.
std::string shellWord(std::string_view text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._/+-") == std::string_view::npos;
  return plain ? std::string(text) : shellQuoted(text);
}

// Replaces blanks and nothing else: "Lumen Skerry" becomes "Lumen_Skerry". A title must otherwise
// be usable as one path component, because the build driver looks for shaders exactly one folder
// below the root.
std::string folderName(std::string_view title) {
  std::string name(title);
  for (char& ch : name) {
    if (ch == ' ') ch = '_';
  }
  return name;
}

}  // namespace

std::vector<std::uint8_t> synthesizeMinimalValidSPIRV13Module() {
  // The smallest module a validator accepts: a shader needs an entry point, so beside the
  // capability, memory model and void type it carries an empty compute function "main".
  platform::ByteWriter out;
  constexpr std::uint32_t kVoid = 1, kFunctionType = 2, kMain = 3, kLabel = 4;
  auto op = [&](std::uint32_t opcode, std::initializer_list<std::uint32_t> operands) {
    // The first word of an instruction holds its length in words, itself included, in the upper
    // half and the opcode in the lower. OpMemoryModel with two operands gives 3 << 16 | 14, or
    // 0x0003000E.
    out.writeU32(static_cast<std::uint32_t>(operands.size() + 1) << 16 | opcode);
    for (const std::uint32_t word : operands) out.writeU32(word);
  };
  out.writeU32(kSPIRVMagic);
  out.writeU32(0x00010300);                  // version 1.3
  out.writeU32(0x0056484B);                  // generator: the bytes K, H, V, 0
  // The bound must be greater than every id in use. The highest is kLabel, 4, so it is 5; an id
  // added above has to raise it.
  out.writeU32(kLabel + 1);                  // id bound
  out.writeU32(0);                           // schema
  // SPIR-V prescribes this order of sections: capabilities, memory model, entry points, execution
  // modes, types, then functions. The entry point may therefore name kMain before OpFunction
  // defines it. With the five header words the module comes to 35 words, 140 bytes.
  op(17, {1});                               // OpCapability Shader
  op(14, {0, 1});                            // OpMemoryModel Logical GLSL450
  // The name is packed four characters to a word, lowest byte first: 6D 61 69 6E is "main". The
  // zero word after it holds the terminator that a string literal needs.
  op(15, {5, kMain, 0x6E69616D, 0});         // OpEntryPoint GLCompute %main "main"
  op(16, {kMain, 17, 1, 1, 1});              // OpExecutionMode %main LocalSize 1 1 1
  op(19, {kVoid});                           // OpTypeVoid
  op(33, {kFunctionType, kVoid});            // OpTypeFunction %void
  op(54, {kVoid, kMain, 0, kFunctionType});  // OpFunction %void None %fn
  op(248, {kLabel});                         // OpLabel
  op(253, {});                               // OpReturn
  op(56, {});                                // OpFunctionEnd
  return out.take();
}

std::array<std::int64_t, 3> depotIDs(std::int64_t steamAppID) {
  if (steamAppID < 0 || steamAppID > (std::numeric_limits<std::int64_t>::max() - 3) / 10) {
    throw std::out_of_range("a Steam app id has no depot block beyond 922337203685477579");
  }
  // App id 48001 gets 480011, 480012 and 480013, and 48002 starts at 480021. The test above
  // divides the limit and does not multiply the id, so the test itself cannot overflow.
  return {steamAppID * 10 + 1, steamAppID * 10 + 2, steamAppID * 10 + 3};
}

std::string appBuildScript(std::string_view title, std::int64_t steamAppID) {
  // Taken first, so an app id without a depot block throws before any text is built.
  const auto depots = depotIDs(steamAppID);
  const std::string id = std::to_string(steamAppID);
  std::string text = "\"AppBuild\"\n{\n";
  text += "    \"AppID\" \"" + id + "\"\n";
  // The title lands inside a quoted string of the script, so it is escaped to keep a quote in it
  // from ending the string early.
  text += "    \"Desc\" \"Vornhollow " + export_files::backslashEscaped(title) +
          " v1100 Multi-Platform Release (Windows DX12 + Steam Deck Vulkan + macOS Metal 4)\"\n";
  text += "    \"ContentRoot\" \"./\"\n";
  text += "    \"BuildOutput\" \"./steam_output/\"\n";
  text += "    \"Depots\"\n    {\n";
  // Paired by index with depotIDs, whose order is Windows, SteamOS, macOS. Reordering one without
  // the other would upload a build into another platform's depot.
  const char* const localPaths[3] = {"win64/*", "steamos_vulkan/*", "macos_arm64/*"};
  for (std::size_t k = 0; k < 3; ++k) {
    text += "        \"" + std::to_string(depots[k]) + "\" { \"FileMapping\" { \"LocalPath\" \"" +
            localPaths[k] + "\" \"DepotPath\" \".\" \"recursive\" \"1\" } }\n";
  }
  text += "    }\n}";
  return text;
}

std::string steamDeckProfile(std::string_view title) {
  std::string text = "{\n";
  // The one variable part of this hand-written JSON. The helper supplies the surrounding quotes,
  // so none are added here.
  text += "  \"title\": " + jsonStringLiteral(title) + ",\n";
  text += "  \"steam_deck_verified_target\": \"1280x800@60Hz\",\n";
  text += "  \"render_api\": \"Vulkan 1.3 (SPIR-V via Slang) / DX12 (Windows)\",\n";
  text += "  \"sim_core\": \"VornhollowSimCore (portable static library of the simulation core)\",\n";
  text += "  \"controller_layout\": {\n";
  text += "    \"left_stick\": \"Move / Aim\",\n";
  text += "    \"right_stick\": \"Camera / Orbit\",\n";
  text += "    \"south_button\": \"Interact / Swing / Place Chip\",\n";
  text += "    \"right_trigger\": \"Fire / Carry Grip / Run Benchmark\",\n";
  text += "    \"back_grip_l4\": \"Push-to-Talk 3D Proximity Voice\",\n";
  text += "    \"back_grip_r4\": \"Save 9:16 Viral Highlight Clip\"\n";
  text += "  }\n}";
  return text;
}

std::string buildDriverScript(const BuildDriverTools& tools) {
  const std::string compiler = shellWord(tools.shaderCompiler);
  std::string text = "#!/usr/bin/env bash\n";
  text += "set -euo pipefail\n";
  text +=
      "# VornhollowKez v1100.0 Cross-Platform Build Driver (Apple Silicon + SteamOS/Linux + Windows DX12)\n";
  text += "echo \"1. Testing portable VornhollowSimCore (zero Apple dependencies)...\"\n";
  text += shellWord(tools.simCoreTests) + "\n";
  text +=
      "echo \"2. Compiling Slang shaders -> SPIR-V (Vulkan 1.3) & DXIL (DX12) when slangc is "
      "installed...\"\n";
  text += "if command -v " + compiler + " >/dev/null 2>&1; then\n";
  text += "  for s in */vornhollow_pbr_rhi.slang; do\n";
  text += "    " + compiler + " \"$s\" -target spirv -profile glsl_460 -o \"${s%.slang}.spv\"\n";
  text += "    " + compiler + " \"$s\" -target dxil  -profile sm_6_6   -o \"${s%.slang}.dxil\"\n";
  text += "  done\n";
  text += "fi\n";
  text += "echo \"3. Ready for Valve steamcmd +run_app_build on all 4 Vornhollow flagship titles!\"";
  return text;
}

BuildDriverTools BuildDriverTools::defaults() {
  return {ExportSettings::defaultSimCoreTestProgram().string(), std::string(ExportSettings::kShaderCompiler)};
}

KezSteamMultiTitleDistReceiptV1095 packageAllFourTitlesForSteamAndSteamDeck(const std::filesystem::path& to) {
  return packageAllFourTitlesForSteamAndSteamDeck(to, BuildDriverTools::defaults());
}

KezSteamMultiTitleDistReceiptV1095 packageAllFourTitlesForSteamAndSteamDeck(const std::filesystem::path& to,
                                                                            const BuildDriverTools& tools) {
  const std::filesystem::path root = export_files::createFolder(to);
  const std::vector<std::uint8_t> spirv = synthesizeMinimalValidSPIRV13Module();

  KezSteamMultiTitleDistReceiptV1095 receipt;
  receipt.distRootPath = root.string();
  for (const TitleRow& row : kTitles) {
    const std::filesystem::path folder = root / folderName(row.title);
    export_files::createFolder(folder);
    KezSteamSlangCrossPlatformExporterV1010::exportSteamPortableBundle(std::string(row.title), row.steamAppID,
                                                                       folder);
    const std::filesystem::path spirvURL = folder / kSPIRVFilename;
    export_files::writeBytes(spirvURL, spirv);
    auto readBack = platform::readFile(spirvURL, std::uint64_t{1} << 20);
    if (!readBack) export_files::throwFileError(readBack.error(), spirvURL);
    const auto& stored = readBack.value();
    std::uint32_t magic = 0;
    if (stored.size() >= 4) {
      magic = static_cast<std::uint32_t>(stored[0]) | static_cast<std::uint32_t>(stored[1]) << 8 |
              static_cast<std::uint32_t>(stored[2]) << 16 | static_cast<std::uint32_t>(stored[3]) << 24;
    }
    const std::filesystem::path vdfURL = folder / ("app_build_" + std::to_string(row.steamAppID) + ".vdf");
    export_files::writeText(vdfURL, appBuildScript(row.title, row.steamAppID));
    const std::filesystem::path profileURL = folder / kProfileFilename;
    export_files::writeText(profileURL, steamDeckProfile(row.title));

    KezSteamTitleDistEntryV1095 entry;
    entry.title = std::string(row.title);
    entry.steamAppID = row.steamAppID;
    entry.priceUSD = row.priceUSD;
    entry.steamDeckProfilePath = profileURL.string();
    entry.vdfScriptPath = vdfURL.string();
    entry.spirvModuleBytes = static_cast<std::int64_t>(stored.size());
    entry.spirvMagicValid = stored.size() >= 4 && magic == kSPIRVMagic;
    receipt.packagedTitles.push_back(std::move(entry));
  }
  const std::filesystem::path driverURL = root / kBuildDriverFilename;
  export_files::writeText(driverURL, buildDriverScript(tools));

  receipt.allFourTitlesReady = receipt.packagedTitles.size() == 4;
  receipt.allSPIRVMagicValid = true;
  for (const auto& entry : receipt.packagedTitles) {
    if (!entry.spirvMagicValid) receipt.allSPIRVMagicValid = false;
  }
  receipt.buildDriverScriptPath = driverURL.string();
  return receipt;
}

}  // namespace KezSteamDeckCrossCompilerV1095
