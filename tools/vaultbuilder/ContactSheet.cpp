#include "ContactSheet.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/vault/VistrelMeshVault.h"
#include "game/GloamholdModes.h"
#include "game/GloamholdWorld.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Verify.h"
#include "platform/gpu/Gpu.h"

namespace vaultbuilder {

namespace gpu = platform::gpu;

namespace {

constexpr std::uint32_t kColumns = 5;
constexpr std::uint32_t kCellWidth = 320;
constexpr std::uint32_t kCellHeight = 260;
// The lens of a cell: its vertical field of view on the renderer's 24 mm-high frame.
constexpr float kCellFocalLengthMm = 50.0f;

// The match the board view shows: the first mode with its doors unsealed (Boss Rush) opens with
// every chamber revealed and every figure on its starting tile.
std::int64_t boardModeIndex() {
  const auto& modes = GloamholdModes::all();
  const auto open = std::find_if(modes.begin(), modes.end(),
                                 [](const GloamholdModeRules& mode) { return !mode.doorsSealed; });
  GLOAM_VERIFY(open != modes.end(), "the modes table holds a mode with its doors unsealed");
  return open->preset.id;
}

// One mesh of the vault at the table's centre, framed by its bounds from the front-right and above,
// lit by the game's first realm and a torch beside it; for the renderer, a world like any other.
class MeshCellWorld final : public VistrelWorldProtocol {
 public:
  // Stores its own copy of the palette. The stem stays empty and the camera unframed until show()
  // is called.
  explicit MeshCellWorld(const VistrelEnvironmentPalette& palette) : palette_(palette) {}

  // Changes the world in place, so the one renderer made with it can serve every cell in turn.
  void show(const std::string& stem, const VistrelLoadedMesh& mesh) {
    stem_ = stem;
    const float3 centre = (mesh.minBounds + mesh.maxBounds) * 0.5f;
    // The floor of 0.2 keeps the camera away from the target when a mesh has almost no extent; a
    // radius of zero would put the eye on the target.
    const float radius = std::max(length(mesh.extent()) * 0.5f, 0.2f);
    const float fov = 2.0f * std::atan(12.0f / kCellFocalLengthMm);
    const float aspect = static_cast<float>(kCellWidth) / static_cast<float>(kCellHeight);
    // Dividing by the sine puts the eye where a sphere of this radius just touches the edges of
    // the view, and 1.05 adds a margin. With a 50 mm lens the half angle is atan(0.24), about
    // 0.236 rad, so a radius of 1 gives a distance of about 4.5. The smaller of the two angles is
    // used so that the mesh fits both ways; for a 320 by 260 cell that is the vertical one.
    const float distance = radius / std::sin(std::min(fov, fov * aspect) / 2.0f) * 1.05f;
    const float azimuth = 0.6f, elevation = 0.45f;
    camera_.shotLabel = stem;
    camera_.target = centre;
    // The direction has length 1, so the eye lies exactly `distance` from the centre and the focus
    // distance set below falls on the mesh's middle. Positive x and z put the camera at the front
    // right, since figures face +z.
    camera_.eye = centre + float3{std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                                  std::cos(azimuth) * std::cos(elevation)} *
                               distance;
    camera_.focalLengthMm = kCellFocalLengthMm;
    camera_.fStop = 16.0f;
    camera_.focusDistanceM = distance;
    // Halfway from the world's origin to the eye and raised by the radius, which lights the side
    // the camera sees. Both the position and the reach grow with the mesh.
    torch_ = camera_.eye * 0.5f + float3{0.0f, radius, 0.0f};
    torchRadius_ = distance * 2.0f;
  }

  float elapsedSeconds() const override { return 0.0f; }
  VistrelVCamState vcam() const override { return vcam_; }
  // Kept and handed back for the interface's sake; activeCamera() returns the framed pose whatever
  // is stored here.
  void setVcam(const VistrelVCamState& vcam) override { vcam_ = vcam; }
  VistrelCameraPose activeCamera() const override { return camera_; }
  VistrelEnvironmentPalette activeEnvironment() const override { return palette_; }
  float cameraTrauma() const override { return 0.0f; }
  float4 rippleOriginAndRadius() const override { return {0.0f, 0.0f, 0.0f, -1.0f}; }
  float rippleAlpha() const override { return 0.0f; }
  bool showWaterPlane() const override { return false; }
  // Nothing moves: time stays at zero and there is no shake, so a cell depends on what show() set
  // and not on how often the world is stepped.
  void step(float) override {}
  void convergeCameraImmediately() override {}
  void populateScene(VistrelSceneBuilder& into, const VistrelMeshVault&) const override {
    // Drawn with the identity transform, because show() framed the mesh by its untransformed
    // bounds; any offset here would push it off centre.
    into.push(stem_, float4x4::identity(), {1.0f, 1.0f, 1.0f}, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
              1.0f, 0.0f);
    into.addPointLight(torch_, torchRadius_, {1.0f, 0.72f, 0.42f}, 1.5f);
  }

 private:
  VistrelEnvironmentPalette palette_;
  VistrelVCamState vcam_;
  VistrelCameraPose camera_;
  std::string stem_;
  float3 torch_;
  float torchRadius_ = 1.0f;
};

// A folder under the system's temporary folder, removed with its contents when done.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp replaces the six X characters in the string itself, so the pattern must be a
    // writable local. On failure path_ stays empty, which is how the caller detects it.
    std::string pattern = (std::filesystem::temp_directory_path() / "gloam-contact-sheet-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code is used so that a failed removal cannot throw out of the
    // destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Copying is barred because two owners would each delete the same folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Copies `image` into `sheet` with its top left corner at (x, y).
void place(platform::canvas::Bitmap& sheet, const platform::canvas::Bitmap& image, std::uint32_t x,
           std::uint32_t y) {
  const auto from = image.bytes();
  auto to = sheet.bytes();
  const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
  for (int row = 0; row < image.height(); ++row) {
    // The offset in bytes, at four per pixel. Cell 7 sits in column 2 of row 1, so it starts at x
    // 640, y 260, and on a 1600-wide sheet that is (260 * 1600 + 640) * 4 = 1666560. Nothing is
    // clipped: the caller must place the image wholly inside the sheet.
    const std::size_t target =
        ((std::size_t{y} + static_cast<std::size_t>(row)) * static_cast<std::size_t>(sheet.width()) + x) * 4;
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * rowBytes),
                rowBytes, to.begin() + static_cast<std::ptrdiff_t>(target));
  }
}

bool write(const platform::canvas::Bitmap& image, const std::filesystem::path& path) {
  if (auto written = platform::canvas::writePng(path, image); !written) {
    std::fprintf(stderr, "contact sheet: %s\n", written.error().message.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool renderContactSheet(const std::vector<EncodedMesh>& meshes, const std::filesystem::path& png) {
  auto device = gpu::createHeadlessDevice();
  if (!device) {
    std::fprintf(stderr, "contact sheet: no headless GPU device\n");
    return false;
  }

  // The vault loads every mesh the way the game loads its own: from loose files in a vault folder
  // (here a scratch copy, so the archive it writes stays out of the build's resources).
  ScratchFolder scratch;
  if (scratch.path().empty()) {
    std::fprintf(stderr, "contact sheet: no temporary folder\n");
    return false;
  }
  VistrelVaultSpec spec = GloamholdWorld::vaultSpec();
  spec.fallbackAbsoluteVaultPath = (scratch.path() / "fallback").string();
  const std::filesystem::path vaultFolder = scratch.path() / "resources" / spec.vaultSubfolderName;
  if (auto made = platform::createDirectories(vaultFolder); !made) {
    std::fprintf(stderr, "contact sheet: %s\n", made.error().message.c_str());
    return false;
  }
  for (const EncodedMesh& mesh : meshes) {
    if (std::find(spec.bespokeStems.begin(), spec.bespokeStems.end(), mesh.stem) == spec.bespokeStems.end()) {
      spec.bespokeStems.push_back(mesh.stem);
    }
    if (mesh.centeredOrigin) spec.centeredOriginStems.insert(mesh.stem);
    if (auto written = platform::writeFileAtomically(vaultFolder / (mesh.stem + ".vhmesh"), mesh.bytes);
        !written) {
      std::fprintf(stderr, "contact sheet: %s\n", written.error().message.c_str());
      return false;
    }
  }
  VistrelVaultFolders folders;
  folders.resourcesRoot = scratch.path() / "resources";
  folders.workingFolder = scratch.path() / "work";
  folders.absoluteAssetPackFolder = scratch.path() / "pack";
  auto vault = std::make_shared<VistrelMeshVault>(device, spec, folders);
  for (const EncodedMesh& mesh : meshes) {
    if (!vault->mesh(mesh.stem)) {
      std::fprintf(stderr, "contact sheet: the vault did not load %s\n", mesh.stem.c_str());
      return false;
    }
  }

  auto world = std::make_shared<GloamholdWorld>(boardModeIndex(), GloamholdWorld::kOpeningSeed);
  auto cellWorld = std::make_shared<MeshCellWorld>(world->activeEnvironment());
  auto boardRenderer = VistrelMetal4Renderer::make(device, world, vault);
  auto cellRenderer = VistrelMetal4Renderer::make(device, cellWorld, vault);
  if (!boardRenderer || !cellRenderer) {
    std::fprintf(stderr, "contact sheet: the renderer cannot be set up on this device\n");
    return false;
  }

  const auto rows = static_cast<std::uint32_t>((meshes.size() + kColumns - 1) / kColumns);
  const std::uint32_t width = kColumns * kCellWidth;
  const std::uint32_t boardHeight = width * 9 / 16;
  platform::canvas::Bitmap sheet(static_cast<int>(width), static_cast<int>(rows * kCellHeight + boardHeight));
  sheet.fill(platform::canvas::Color::rgb(0.07, 0.075, 0.09));
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    cellWorld->show(meshes[i].stem, *vault->mesh(meshes[i].stem));
    const VistrelOffscreenFrame cell = cellRenderer->renderOffscreenRetinaFrame(kCellWidth, kCellHeight);
    if (!cell.image) {
      std::fprintf(stderr, "contact sheet: no frame for %s\n", meshes[i].stem.c_str());
      return false;
    }
    place(sheet, *cell.image, static_cast<std::uint32_t>(i % kColumns) * kCellWidth,
          static_cast<std::uint32_t>(i / kColumns) * kCellHeight);
  }
  const VistrelOffscreenFrame board = boardRenderer->renderOffscreenRetinaFrame(width, boardHeight);
  if (!board.image) {
    std::fprintf(stderr, "contact sheet: no frame of the board\n");
    return false;
  }
  place(sheet, *board.image, 0, rows * kCellHeight);

  auto boardPath = png;
  boardPath.replace_filename(png.stem().string() + "_board" + png.extension().string());
  return write(sheet, png) && write(*board.image, boardPath);
}

}  // namespace vaultbuilder
