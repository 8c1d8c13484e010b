/*
 * Writes a starter project for one title and records how the simulation kernels behaved while
 * doing so. The export function creates the folder, writes the shader, the CMake project and the
 * app-id file, runs the self-check, and puts paths and results into a bundle that it both saves as
 * the manifest and returns. The manifest comes last because it holds the self-check's results. The
 * title is the one free text in the CMake file, and it passes through two different filters there,
 * one for the project name and one for the message.
 */
#include "assetio/export/KezSteamSlangCrossPlatformExporterV1010.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "assetio/export/ExportFiles.h"
#include "platform/foundation/Json.h"
#include "simcore/SimCargoBody.h"
#include "simcore/SimCircuitCascadeKernel.h"
#include "simcore/SimGolfFlightKernel.h"
#include "simcore/SimWorldSnapshot.h"

namespace KezSteamSlangCrossPlatformExporterV1010 {
namespace {

// In FrameUniforms each float3 is followed by a float that fills its 16-byte slot, so the block is
// 64 + 16 + 16 = 96 bytes; host code has to keep that layout. The normal is normalized again per
// pixel because interpolation shortens it. Roughness is clamped to 0.06 to 0.98, which gives
// specular powers from about 120.7 down to about 8.4. Colour is compressed by col / (col + 0.85)
// before the 1/2.2 gamma.
constexpr std::string_view kShaderSource =
    "// VornhollowKez v1010.0 \xE2\x80\x94 Unified Slang PBR RHI Shader\n"
    "// Compiles cleanly to:\n"
    "//   Vulkan 1.3 SPIR-V (Steam Deck / Linux / Windows): slangc -target spirv -profile glsl_460\n"
    "//   DirectX 12 DXIL (Windows PC):                      slangc -target dxil  -profile sm_6_6\n"
    "//   Apple Metal 4 MSL (macOS / iOS / iPadOS):          slangc -target metal\n"
    "\n"
    "struct FrameUniforms\n"
    "{\n"
    "    float4x4 viewProj;\n"
    "    float3   sunDir;\n"
    "    float    timeSec;\n"
    "    float3   cameraPos;\n"
    "    float    gravityG;\n"
    "};\n"
    "ConstantBuffer<FrameUniforms> uFrame : register(b0);\n"
    "struct VSIn\n"
    "{\n"
    "    float3 pos      : POSITION;\n"
    "    float3 normal   : NORMAL;\n"
    "    float4 color    : COLOR0;\n"
    "    float2 roughMet : TEXCOORD0; // x = roughness, y = metalness\n"
    "};\n"
    "\n"
    "struct PSIn\n"
    "{\n"
    "    float4 clipPos  : SV_Position;\n"
    "    float3 worldPos : TEXCOORD0;\n"
    "    float3 normal   : TEXCOORD1;\n"
    "    float4 color    : COLOR0;\n"
    "    float2 roughMet : TEXCOORD2;\n"
    "};\n"
    "\n"
    "[shader(\"vertex\")]\n"
    "PSIn vsMain(VSIn input)\n"
    "{\n"
    "    PSIn o;\n"
    "    o.clipPos  = mul(uFrame.viewProj, float4(input.pos, 1.0));\n"
    "    o.worldPos = input.pos;\n"
    "    o.normal   = normalize(input.normal);\n"
    "    o.color    = input.color;\n"
    "    o.roughMet = input.roughMet;\n"
    "    return o;\n"
    "}\n"
    "\n"
    "[shader(\"fragment\")]\n"
    "float4 psMain(PSIn input) : SV_Target\n"
    "{\n"
    "    float3 N = normalize(input.normal); float3 L = normalize(uFrame.sunDir);\n"
    "    float3 V = normalize(uFrame.cameraPos - input.worldPos); float3 H = normalize(L + V);\n"
    "    float NdotL = saturate(dot(N, L)); float NdotH = saturate(dot(N, H));\n"
    "    float rough = clamp(input.roughMet.x, 0.06, 0.98); float metal = saturate(input.roughMet.y);\n"
    "    float specPow = lerp(128.0, 6.0, rough); float spec = pow(NdotH, specPow) * lerp(0.18, 0.95, "
    "metal);\n"
    "    float3 skyAmb = lerp(float3(0.08, 0.10, 0.14), float3(0.28, 0.36, 0.48), N.y * 0.5 + 0.5);\n"
    "    float3 col = input.color.rgb * (skyAmb + NdotL * float3(1.05, 0.98, 0.90)) + spec * float3(1.0, "
    "0.96, "
    "0.90);\n"
    "    col = col / (col + 0.85);\n"
    "    return float4(pow(saturate(col), 1.0 / 2.2), 1.0);\n"
    "}";

// Characters that may stand in an unquoted CMake argument without ending it, starting a comment,
// a bracket argument, an escape or a variable reference. Bytes of UTF-8 sequences are kept.
bool safeInUnquotedArgument(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '_' || c == '-' || c == '.' || c == '+';
}

// Blanks are dropped and other unsuitable bytes become '_', so "Lumen Skerry" gives LumenSkerry.
// An empty title gives an empty name, and the suffix added by the caller still makes the project
// name valid.
std::string projectName(std::string_view title) {
  std::string name;
  for (const char ch : title) {
    if (ch == ' ') continue;
    // The cast is needed where char is signed: a UTF-8 byte would otherwise be negative and could
    // not be compared with 0x80.
    name.push_back(safeInUnquotedArgument(static_cast<unsigned char>(ch)) ? ch : '_');
  }
  return name;
}

// Inside a quoted CMake argument only a backslash, a quote and "$" references are read, and a raw
// line break would end the line.
std::string quotedArgumentText(std::string_view title) { return export_files::backslashEscaped(title, "$"); }

struct SelfCheck {
  bool verified = false;
  double carryYards = 0;
  double totalGFLOPS = 0;
  std::int64_t snapshotBytes = 0;
  bool exactRoundTrip = false;
};

// Runs a cargo drop, a golf drive and a circuit board with fixed inputs, then sends the dropped
// body and the board through a snapshot round trip. Of the arguments, the title goes into the
// snapshot alone, so the verdict does not depend on it.
SelfCheck runSelfCheck(const std::string& title) {
  SimCargoBody body("Grand Piano", SimVec3{0, 2.5, 0}, 320, 145000, 2.4);
  // 80 steps of 1/60 s cover about 1.33 s. The verdict below needs crackCount above zero, so the
  // loop has to run long enough for the body to crack.
  for (int step = 0; step < 80; ++step) {
    body.step(1.0 / 60.0, 9.81, {}, 0);
  }
  const SimGolfShotResult drive =
      SimGolfFlightKernel::simulateDrive(76, 13.5, 2400, 1.62, 0.02, SimVec3::zero);
  const std::vector<SimPlacedChip> board = {
      SimPlacedChip("s1", SimChipModuleKind::l2CacheTile, 1, 1, 1),
      SimPlacedChip("s2", SimChipModuleKind::amxTensorCore, 1, 2, 1),
      SimPlacedChip("s3", SimChipModuleKind::cryoHeatPipe, 2, 2, 1),
      SimPlacedChip("s4", SimChipModuleKind::overclockBus, 2, 1, 1),
      SimPlacedChip("s5", SimChipModuleKind::quantumJunction, 0, 2, 1),
  };
  const SimCascadeEvaluation cascade = SimCircuitCascadeKernel::evaluateBoard(board, 32, 1);
  // Built after the drop, so it captures the body as the loop left it and not its starting state.
  const SimWorldSnapshot snapshot(1010, title, 1010, {body}, board);
  const std::string bytes = snapshot.encodeDeterministicJSON();
  const SimWorldSnapshot decoded = SimWorldSnapshot::decodeDeterministicJSON(bytes);

  SelfCheck check;
  check.carryYards = drive.carryYards;
  check.totalGFLOPS = cascade.totalGFLOPS;
  check.snapshotBytes = static_cast<std::int64_t>(bytes.size());
  // Compares the decoded snapshot with the one that was encoded, so it covers both directions at
  // once.
  check.exactRoundTrip = decoded == snapshot;
  // The four conditions must hold together and the limits are strict: a carry of exactly 1200 does
  // not pass. The round trip is not part of this verdict and is reported in its own field.
  check.verified = drive.carryYards > 1200 && cascade.totalGFLOPS > 50000 && body.crackCount > 0 &&
                   !cascade.thermalThrottled;
  return check;
}

}  // namespace

std::string_view slangShaderSource() { return kShaderSource; }

std::string cmakeProjectText(std::string_view title) {
  std::string text = "cmake_minimum_required(VERSION 3.24)\n";
  // The two uses of the title differ. A "B" becomes A_B_ in the project name, which has no quotes
  // around it, and A \"B\" in the quoted message, which keeps the title readable.
  text += "project(" + projectName(title) + "_SteamRHI LANGUAGES CXX)\n";
  text += "set(CMAKE_CXX_STANDARD 20)\n";
  text +=
      "# Link the platform-agnostic VornhollowSimCore static library alongside SDL3 + Vulkan/DX12 + "
      "Steamworks SDK\n";
  text += "message(STATUS \"VornhollowKez v1010 Portable Target: " + quotedArgumentText(title) +
          " (Vulkan SPIR-V + DX12 DXIL + VornhollowSimCore)\")";
  return text;
}

KezSteamExportBundleV1010 exportSteamPortableBundle(const std::string& title, std::int64_t steamAppID,
                                                    const std::filesystem::path& to) {
  const std::filesystem::path folder = export_files::createFolder(to);
  const std::string cmakeText = cmakeProjectText(title);
  const std::filesystem::path shaderURL = folder / kShaderFilename;
  const std::filesystem::path cmakeURL = folder / kCMakeFilename;
  const std::filesystem::path appIDURL = folder / kAppIDFilename;
  const std::filesystem::path manifestURL = folder / kManifestFilename;

  export_files::writeText(shaderURL, kShaderSource);
  export_files::writeText(cmakeURL, cmakeText);
  export_files::writeText(appIDURL, std::to_string(steamAppID) + "\n");

  // Runs after the three fixed files are written, so an exception from the snapshot leaves them in
  // place without a new manifest.
  const SelfCheck check = runSelfCheck(title);
  KezSteamExportBundleV1010 bundle;
  bundle.title = title;
  bundle.steamAppIDPlaceholder = steamAppID;
  bundle.outputDirectory = folder.string();
  bundle.slangShaderPath = shaderURL.string();
  bundle.cmakeProjectPath = cmakeURL.string();
  bundle.manifestPath = manifestURL.string();
  bundle.portableSimCoreVerified = check.verified;
  bundle.lunarCarryYards = check.carryYards;
  bundle.ostrinWeirGFLOPS = check.totalGFLOPS;
  bundle.snapshotBytes = check.snapshotBytes;
  bundle.snapshotExactRoundTrip = check.exactRoundTrip;

  // Converting the ordered object to nlohmann::json sorts its keys, so the manifest's layout does
  // not depend on the order used in toJson.
  const auto manifest = platform::json::encodePrettySorted(nlohmann::json(toJson(bundle)));
  // Reported as a filesystem_error on the manifest's path, so a caller that handles failed writes
  // handles this case as well.
  if (!manifest) {
    // Only a title that is not UTF-8 gets here: the kernels' numbers are finite for these inputs.
    throw std::filesystem::filesystem_error("the launch manifest does not encode as JSON", manifestURL,
                                            std::make_error_code(std::errc::illegal_byte_sequence));
  }
  export_files::writeText(manifestURL, *manifest);
  return bundle;
}

}  // namespace KezSteamSlangCrossPlatformExporterV1010
