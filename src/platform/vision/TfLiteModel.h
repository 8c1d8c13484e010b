#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform::vision {

// A float TensorFlow Lite graph read from its flatbuffer, limited to the operators of the selfie
// segmentation models (MobileNet-style convolutions, squeeze-excite blocks, a bilinear decoder and
// a transposed-convolution head). Every offset, size and shape is checked while reading, so a
// damaged model fails to load with an error instead of being run.
class TfLiteModel {
 public:
  enum class OpKind {
    conv2d,
    depthwiseConv2d,
    transposeConvBias,
    averagePool2d,
    mean,
    hardSwish,
    relu,
    logistic,
    mul,
    add,
    resizeBilinear
  };
  enum class Activation { none, relu, relu6, reluN1To1 };

  struct Tensor {
    std::array<int, 4> shape{1, 1, 1, 1};  // NHWC; lower ranks are padded on the left
    std::size_t elements = 1;
    bool constant = false;
    std::vector<float> values;           // constant tensors only, float32 (half-precision weights widened)
    std::vector<std::int32_t> integers;  // constant int32 tensors (sizes, axes)
  };

  struct Op {
    OpKind kind = OpKind::relu;
    std::vector<int> inputs;
    int output = -1;
    Activation activation = Activation::none;
    bool samePadding = true;
    int strideW = 1, strideH = 1;
    int filterW = 1, filterH = 1;  // pooling window
    bool alignCorners = false, halfPixelCenters = false;
    // Convolution weights repacked as [kh][kw][in][out] so the inner loop runs along output
    // channels (transposed: [in][kh][kw][out]); depthwise weights stay [kh][kw][channel].
    std::vector<float> weights;
    std::vector<float> bias;
  };

  // Reads and checks a model. The error names what is wrong ("tflite" domain).
  static Result<TfLiteModel> parse(std::span<const std::uint8_t> bytes);

  const std::vector<Tensor>& tensors() const { return tensors_; }
  const std::vector<Op>& ops() const { return ops_; }
  int input() const { return input_; }
  int output() const { return output_; }
  const Tensor& inputTensor() const { return tensors_[static_cast<std::size_t>(input_)]; }
  const Tensor& outputTensor() const { return tensors_[static_cast<std::size_t>(output_)]; }

 private:
  friend class TfLiteModelReader;
  std::vector<Tensor> tensors_;
  std::vector<Op> ops_;
  int input_ = -1;
  int output_ = -1;
};

// Runs a parsed model on one thread. Holds the activation buffers, so one interpreter serves one
// caller at a time; buffers are shared between tensors whose lifetimes do not overlap.
class TfLiteInterpreter {
 public:
  explicit TfLiteInterpreter(TfLiteModel model);

  const TfLiteModel& model() const { return model_; }
  // The input tensor's storage (NHWC float), filled by the caller before run().
  std::span<float> input();
  void run();
  std::span<const float> output() const;

 private:
  float* data(int tensor);
  const float* data(int tensor) const;

  TfLiteModel model_;
  std::vector<std::vector<float>> buffers_;
  std::vector<int> bufferOf_;  // per tensor: index into buffers_, or -1 for constants
  std::vector<float> scratch_;
};

}  // namespace platform::vision
