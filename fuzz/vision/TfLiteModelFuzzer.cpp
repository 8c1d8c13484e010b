// Reads arbitrary bytes as a TensorFlow Lite model: whatever reads runs (when small enough to run
// quickly) and gives exactly its output tensor's worth of values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/vision/TfLiteModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto model = platform::vision::TfLiteModel::parse(std::span(data, size));
  if (!model) return 0;
  std::size_t work = 0;
  for (const auto& tensor : model->tensors()) work += tensor.constant ? 0 : tensor.elements;
  if (work > (std::size_t{1} << 16) || model->ops().size() > 64) return 0;
  const std::size_t outputs = model->outputTensor().elements;
  platform::vision::TfLiteInterpreter interpreter(model.releaseValue());
  for (float& v : interpreter.input()) v = 0.5f;
  interpreter.run();
  if (interpreter.output().size() != outputs) std::abort();
  return 0;
}
