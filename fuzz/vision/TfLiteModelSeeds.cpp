#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "SeedWriter.h"
#include "platform/vision/TinyTfLiteModel.h"

// Usage: seeds_tflite_model FOLDER. Writes the tiny model of every operator the interpreter runs,
// and copies the selfie-segmentation model from set-up's cache when it is there (it is not kept in
// the repository).
int main(int argc, char** argv) {
  const auto folder = fuzzseeds::folderFromArguments(argc, argv);
  if (!folder) return 1;
  if (!fuzzseeds::write(*folder / "every-operator.tflite", visiontest::everyOperatorModel())) return 1;
  const std::filesystem::path cached =
      std::filesystem::path(GLOAM_SELFIE_MODEL_DIR) / "selfie_segmentation.tflite";
  std::ifstream model(cached, std::ios::binary);
  if (model) {
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(model)),
                                          std::istreambuf_iterator<char>());
    if (!fuzzseeds::write(*folder / "selfie_segmentation.tflite", bytes)) return 1;
  }
  return 0;
}
