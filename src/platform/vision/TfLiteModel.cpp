#include "platform/vision/TfLiteModel.h"

#include <flatbuffers/flatbuffers.h>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform::vision {

// The schema's tables are read through flatbuffers::Table with the field numbers below; the
// verifier checks every offset, vtable and vector before it is followed.
namespace {

// IEEE half precision to single, subnormals and infinities included.
float halfToFloat(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  std::uint32_t exponent = (half >> 10) & 0x1fu;
  std::uint32_t mantissa = half & 0x3ffu;
  std::uint32_t bits;
  if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    exponent = 113;
    while (!(mantissa & 0x400u)) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
  }
  float out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

}  // namespace

class TfLiteModelReader {
 public:
  struct Failure {
    std::string message;
  };

  explicit TfLiteModelReader(std::span<const std::uint8_t> bytes)
      : bytes_(bytes), verifier_(bytes.data(), bytes.size(), 64, 1'000'000, true) {}

  TfLiteModel read();

 private:
  using Table = flatbuffers::Table;
  template <class T>
  using Vector = flatbuffers::Vector<T>;
  using TableVector = Vector<flatbuffers::Offset<Table>>;

  // Limits far above what a segmentation model needs, so a damaged shape cannot ask for gigabytes.
  static constexpr std::size_t kMaxTensorElements = std::size_t{1} << 24;
  static constexpr std::size_t kMaxActivationElements = std::size_t{1} << 26;
  static constexpr int kMaxDimension = 1 << 14;

  // Builtin operator codes and option tables of the TensorFlow Lite schema.
  enum Builtin : std::int32_t {
    kAdd = 0,
    kAveragePool2d = 1,
    kConv2d = 3,
    kDepthwiseConv2d = 4,
    kDequantize = 6,
    kLogistic = 14,
    kMul = 18,
    kRelu = 19,
    kResizeBilinear = 23,
    kCustom = 32,
    kMean = 40,
    kHardSwish = 117
  };
  enum Options : std::uint8_t {
    kNoOptions = 0,
    kConv2dOptions = 1,
    kDepthwiseConv2dOptions = 2,
    kPool2dOptions = 5,
    kAddOptions = 11,
    kResizeBilinearOptions = 15,
    kMulOptions = 21,
    kReducerOptions = 27
  };
  enum TensorType : std::int8_t { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };

  [[noreturn]] static void fail(std::string message) { throw Failure{std::move(message)}; }
  static flatbuffers::voffset_t field(int index) {
    return static_cast<flatbuffers::voffset_t>(4 + 2 * index);
  }

  void checkTable(const Table* table) {
    if (!table->VerifyTableStart(verifier_)) fail("a table's layout lies outside the file");
    verifier_.EndTable();
  }
  const Table* table(const Table* parent, int index) {
    if (!parent->VerifyOffset(verifier_, field(index))) fail("a table offset points outside the file");
    const Table* child = parent->GetPointer<const Table*>(field(index));
    if (child) checkTable(child);
    return child;
  }
  template <class T>
  const Vector<T>* vector(const Table* parent, int index) {
    if (!parent->VerifyOffset(verifier_, field(index))) fail("a vector offset points outside the file");
    const auto* items = parent->GetPointer<const Vector<T>*>(field(index));
    if (!verifier_.VerifyVector(items)) fail("a vector runs past the end of the file");
    return items;
  }
  // The tables of a vector of tables, each checked.
  std::vector<const Table*> tables(const Table* parent, int index) {
    const TableVector* items = vector<flatbuffers::Offset<Table>>(parent, index);
    std::vector<const Table*> out;
    if (!items) return out;
    out.reserve(items->size());
    for (flatbuffers::uoffset_t i = 0; i < items->size(); ++i) {
      const auto* slot = reinterpret_cast<const std::uint8_t*>(items->Data()) + std::size_t{4} * i;
      if (!verifier_.VerifyOffset(static_cast<std::size_t>(slot - bytes_.data())))
        fail("a table offset points outside the file");
      const Table* item = items->Get(i);
      checkTable(item);
      out.push_back(item);
    }
    return out;
  }
  template <class T>
  T scalar(const Table* parent, int index, T fallback) {
    if (!parent->VerifyField<T>(verifier_, field(index), 1)) fail("a field lies outside the file");
    return parent->GetField<T>(field(index), fallback);
  }
  std::string_view text(const Table* parent, int index) {
    if (!parent->VerifyOffset(verifier_, field(index))) fail("a string offset points outside the file");
    const auto* value = parent->GetPointer<const flatbuffers::String*>(field(index));
    if (!verifier_.VerifyString(value)) fail("a string runs past the end of the file");
    return value ? value->string_view() : std::string_view();
  }
  std::vector<int> integers(const Table* parent, int index) {
    const Vector<std::int32_t>* items = vector<std::int32_t>(parent, index);
    std::vector<int> out;
    if (items)
      for (flatbuffers::uoffset_t i = 0; i < items->size(); ++i) out.push_back(items->Get(i));
    return out;
  }

  void readTensors(const Table* subgraph, const std::vector<const Table*>& buffers);
  void readOperator(const Table* op, const std::vector<std::int32_t>& codes,
                    const std::vector<std::string>& customs);
  TfLiteModel::Tensor& tensor(int index, const char* role);
  const TfLiteModel::Tensor& constantTensor(int index, const char* role, bool integral = false);
  TfLiteModel::Tensor& activation(int index, const char* role);
  TfLiteModel::Activation fused(std::int8_t code);
  static void expectShape(const TfLiteModel::Tensor& t, std::array<int, 4> shape, const char* what);

  std::span<const std::uint8_t> bytes_;
  flatbuffers::Verifier verifier_;
  TfLiteModel model_;
  std::vector<std::int8_t> types_;
  std::vector<bool> defined_;
};

TfLiteModel TfLiteModelReader::read() {
  if (bytes_.size() < 8) fail("the file is too short to be a model");
  if (bytes_.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) fail("the file is too large");
  if (!flatbuffers::BufferHasIdentifier(bytes_.data(), "TFL3"))
    fail("the file is not a TensorFlow Lite model");
  if (!verifier_.VerifyOffset(0)) fail("the root offset points outside the file");
  const Table* root = flatbuffers::GetRoot<Table>(bytes_.data());
  checkTable(root);
  if (const auto version = scalar<std::uint32_t>(root, 0, 0); version != 3)
    fail("schema version " + std::to_string(version) + " is not 3");

  std::vector<std::int32_t> codes;
  std::vector<std::string> customs;
  for (const Table* code : tables(root, 1)) {
    const auto deprecated = static_cast<std::int32_t>(scalar<std::int8_t>(code, 0, 0));
    codes.push_back(std::max(deprecated, scalar<std::int32_t>(code, 3, 0)));
    customs.emplace_back(text(code, 1));
  }
  const std::vector<const Table*> subgraphs = tables(root, 2);
  if (subgraphs.size() != 1) fail("the model must hold exactly one subgraph");
  const std::vector<const Table*> buffers = tables(root, 4);
  const Table* subgraph = subgraphs[0];
  readTensors(subgraph, buffers);

  const std::vector<int> inputs = integers(subgraph, 1);
  const std::vector<int> outputs = integers(subgraph, 2);
  if (inputs.size() != 1 || outputs.size() != 1) fail("the model must have one input and one output");
  model_.input_ = inputs[0];
  activation(model_.input_, "model input");
  defined_[static_cast<std::size_t>(model_.input_)] = true;
  for (const Table* op : tables(subgraph, 3)) readOperator(op, codes, customs);
  model_.output_ = outputs[0];
  activation(model_.output_, "model output");
  if (!defined_[static_cast<std::size_t>(model_.output_)] || model_.output_ == model_.input_)
    fail("no operator computes the model output");
  return std::move(model_);
}

void TfLiteModelReader::readTensors(const Table* subgraph, const std::vector<const Table*>& buffers) {
  std::size_t activations = 0;
  for (const Table* entry : tables(subgraph, 0)) {
    TfLiteModel::Tensor t;
    const std::vector<int> shape = integers(entry, 0);
    if (shape.size() > 4) fail("a tensor has more than four dimensions");
    std::size_t elements = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      if (shape[i] < 1 || shape[i] > kMaxDimension) fail("a tensor has a dimension out of range");
      t.shape[4 - shape.size() + i] = shape[i];
      elements *= static_cast<std::size_t>(shape[i]);
      if (elements > kMaxTensorElements) fail("a tensor is too large");
    }
    t.elements = elements;
    const auto type = scalar<std::int8_t>(entry, 1, kFloat32);
    const auto bufferIndex = scalar<std::uint32_t>(entry, 2, 0);
    if (bufferIndex >= buffers.size() && bufferIndex != 0)
      fail("a tensor names a buffer that does not exist");
    const Vector<std::uint8_t>* data =
        bufferIndex < buffers.size() ? vector<std::uint8_t>(buffers[bufferIndex], 0) : nullptr;
    if (bufferIndex < buffers.size() && scalar<std::uint64_t>(buffers[bufferIndex], 1, 0) != 0)
      fail("tensor data outside the flatbuffer is not supported");
    if (data && data->size() > 0) {
      t.constant = true;
      const std::size_t width = type == kFloat32 || type == kInt32 ? 4 : type == kFloat16 ? 2 : 0;
      if (width == 0) fail("a constant tensor has an unsupported type");
      if (data->size() != elements * width) fail("a constant tensor's data does not match its shape");
      const std::uint8_t* raw = data->data();
      if (type == kFloat32) {
        t.values.resize(elements);
        std::memcpy(t.values.data(), raw, elements * 4);
      } else if (type == kInt32) {
        t.integers.resize(elements);
        std::memcpy(t.integers.data(), raw, elements * 4);
      } else {
        t.values.resize(elements);
        for (std::size_t i = 0; i < elements; ++i) {
          std::uint16_t half;
          std::memcpy(&half, raw + 2 * i, 2);
          t.values[i] = halfToFloat(half);
        }
      }
    } else {
      activations += elements;
      if (activations > kMaxActivationElements) fail("the model's activations are too large");
    }
    model_.tensors_.push_back(std::move(t));
    types_.push_back(type);
  }
  defined_.assign(model_.tensors_.size(), false);
}

TfLiteModel::Tensor& TfLiteModelReader::tensor(int index, const char* role) {
  if (index < 0 || static_cast<std::size_t>(index) >= model_.tensors_.size())
    fail(std::string("the ") + role + " names a tensor that does not exist");
  return model_.tensors_[static_cast<std::size_t>(index)];
}

const TfLiteModel::Tensor& TfLiteModelReader::constantTensor(int index, const char* role, bool integral) {
  TfLiteModel::Tensor& t = tensor(index, role);
  if (!t.constant || (integral ? t.integers.size() : t.values.size()) != t.elements)
    fail(std::string("the ") + role + (integral ? " must be constant int32" : " must be constant float"));
  return t;
}

// A float tensor computed at run time (or the model input).
TfLiteModel::Tensor& TfLiteModelReader::activation(int index, const char* role) {
  TfLiteModel::Tensor& t = tensor(index, role);
  if (t.constant) fail(std::string("the ") + role + " must not be constant");
  if (types_[static_cast<std::size_t>(index)] != kFloat32)
    fail(std::string("the ") + role + " must be float32");
  return t;
}

TfLiteModel::Activation TfLiteModelReader::fused(std::int8_t code) {
  switch (code) {
    case 0:
      return TfLiteModel::Activation::none;
    case 1:
      return TfLiteModel::Activation::relu;
    case 2:
      return TfLiteModel::Activation::reluN1To1;
    case 3:
      return TfLiteModel::Activation::relu6;
    default:
      fail("an operator has an unsupported fused activation");
  }
}

void TfLiteModelReader::expectShape(const TfLiteModel::Tensor& t, std::array<int, 4> shape,
                                    const char* what) {
  if (t.shape != shape) fail(std::string("the ") + what + " has the wrong shape");
}

namespace {

// Output size of a convolution or pooling window along one axis.
int windowOutput(bool same, int in, int filter, int stride) {
  return same ? (in + stride - 1) / stride : in >= filter ? (in - filter) / stride + 1 : 0;
}

// OHWI weights as [kh][kw][in][out], or as [in][kh][kw][out] for a transposed convolution.
std::vector<float> repackOhwi(const TfLiteModel::Tensor& w, bool inputMajor = false) {
  const auto [o, kh, kw, i] = w.shape;
  std::vector<float> out(w.values.size());
  for (int oc = 0; oc < o; ++oc)
    for (int y = 0; y < kh; ++y)
      for (int x = 0; x < kw; ++x)
        for (int ic = 0; ic < i; ++ic)
          out[inputMajor ? ((static_cast<std::size_t>(ic) * kh + y) * kw + x) * o + oc
                         : ((static_cast<std::size_t>(y) * kw + x) * i + ic) * o + oc] =
              w.values[((static_cast<std::size_t>(oc) * kh + y) * kw + x) * i + ic];
  return out;
}

}  // namespace

void TfLiteModelReader::readOperator(const Table* entry, const std::vector<std::int32_t>& codes,
                                     const std::vector<std::string>& customs) {
  const auto codeIndex = scalar<std::uint32_t>(entry, 0, 0);
  if (codeIndex >= codes.size()) fail("an operator names an operator code that does not exist");
  const std::int32_t code = codes[codeIndex];
  const std::vector<int> inputs = integers(entry, 1);
  const std::vector<int> outputs = integers(entry, 2);
  const auto optionsType = scalar<std::uint8_t>(entry, 3, kNoOptions);
  const Table* options = table(entry, 4);
  const Vector<std::uint8_t>* custom = vector<std::uint8_t>(entry, 5);
  if (outputs.size() != 1) fail("an operator must have one output");

  auto expectOptions = [&](std::uint8_t wanted) {
    if (options && optionsType != wanted) fail("an operator carries options of another operator");
  };
  auto opt = [&](int index, auto fallback) { return options ? scalar(options, index, fallback) : fallback; };
  auto inputCount = [&](std::size_t n) {
    if (inputs.size() != n) fail("an operator has the wrong number of inputs");
  };
  // Every run-time input must already have been computed: the graph runs in file order.
  auto source = [&](std::size_t slot) -> const TfLiteModel::Tensor& {
    const TfLiteModel::Tensor& t = tensor(inputs[slot], "operator input");
    if (!t.constant && !defined_[static_cast<std::size_t>(inputs[slot])])
      fail("an operator reads a tensor before it is computed");
    if (!t.constant && types_[static_cast<std::size_t>(inputs[slot])] != kFloat32)
      fail("an operator input must be float32");
    return t;
  };

  if (code == kDequantize) {
    inputCount(1);
    const TfLiteModel::Tensor& in = constantTensor(inputs[0], "dequantize input", false);
    if (types_[static_cast<std::size_t>(inputs[0])] != kFloat16)
      fail("only half-precision weights are dequantized");
    TfLiteModel::Tensor& out = tensor(outputs[0], "dequantize output");
    if (out.constant || defined_[static_cast<std::size_t>(outputs[0])])
      fail("an operator overwrites a tensor");
    if (out.elements != in.elements) fail("the dequantize output has the wrong size");
    out.constant = true;
    out.values = in.values;
    types_[static_cast<std::size_t>(outputs[0])] = kFloat32;
    return;
  }

  TfLiteModel::Op op;
  op.output = outputs[0];
  TfLiteModel::Tensor& out = activation(op.output, "operator output");
  if (defined_[static_cast<std::size_t>(op.output)]) fail("an operator overwrites a tensor");
  op.inputs = inputs;
  const bool unary = code == kHardSwish || code == kRelu || code == kLogistic;

  if (code == kConv2d || code == kDepthwiseConv2d) {
    inputCount(3);
    const bool depthwise = code == kDepthwiseConv2d;
    expectOptions(depthwise ? kDepthwiseConv2dOptions : kConv2dOptions);
    op.kind = depthwise ? TfLiteModel::OpKind::depthwiseConv2d : TfLiteModel::OpKind::conv2d;
    op.samePadding = opt(0, std::int8_t{0}) == 0;
    op.strideW = opt(1, std::int32_t{1});
    op.strideH = opt(2, std::int32_t{1});
    if (depthwise && opt(3, std::int32_t{1}) != 1) fail("only a depth multiplier of 1 is supported");
    op.activation = fused(opt(depthwise ? 4 : 3, std::int8_t{0}));
    if (opt(depthwise ? 5 : 4, std::int32_t{1}) != 1 || opt(depthwise ? 6 : 5, std::int32_t{1}) != 1)
      fail("dilated convolutions are not supported");
    const TfLiteModel::Tensor& in = source(0);
    const TfLiteModel::Tensor& w = constantTensor(inputs[1], "convolution weights");
    const TfLiteModel::Tensor& b = constantTensor(inputs[2], "convolution bias");
    const int channels = in.shape[3];
    const int outChannels = depthwise ? w.shape[3] : w.shape[0];
    if (depthwise ? (w.shape[0] != 1 || w.shape[3] != channels) : w.shape[3] != channels)
      fail("the convolution weights do not match the input");
    expectShape(b, {1, 1, 1, outChannels}, "convolution bias");
    if (op.strideW < 1 || op.strideH < 1 || op.strideW > 8 || op.strideH > 8)
      fail("a stride is out of range");
    if (in.shape[0] != 1) fail("only a batch of one is supported");
    expectShape(out,
                {1, windowOutput(op.samePadding, in.shape[1], w.shape[1], op.strideH),
                 windowOutput(op.samePadding, in.shape[2], w.shape[2], op.strideW), outChannels},
                "convolution output");
    op.filterH = w.shape[1];
    op.filterW = w.shape[2];
    op.weights = depthwise ? w.values : repackOhwi(w);
    op.bias = b.values;
  } else if (code == kCustom) {
    if (customs[codeIndex] != "Convolution2DTransposeBias") fail("unsupported custom operator");
    inputCount(3);
    op.kind = TfLiteModel::OpKind::transposeConvBias;
    // Its options are three raw int32: padding (1 same, 2 valid), stride width, stride height.
    if (!custom || custom->size() < 12) fail("the transposed convolution lacks its options");
    std::int32_t raw[3];
    std::memcpy(raw, custom->data(), sizeof raw);
    if (raw[0] != 1 && raw[0] != 2) fail("the transposed convolution has an unknown padding");
    op.samePadding = raw[0] == 1;
    op.strideW = raw[1];
    op.strideH = raw[2];
    if (op.strideW < 1 || op.strideH < 1 || op.strideW > 8 || op.strideH > 8)
      fail("a stride is out of range");
    const TfLiteModel::Tensor& in = source(0);
    const TfLiteModel::Tensor& w = constantTensor(inputs[1], "transposed convolution weights");
    const TfLiteModel::Tensor& b = constantTensor(inputs[2], "transposed convolution bias");
    if (w.shape[3] != in.shape[3] || in.shape[0] != 1)
      fail("the transposed convolution weights do not match");
    expectShape(b, {1, 1, 1, w.shape[0]}, "transposed convolution bias");
    // The output is the input of the forward convolution this one reverses.
    if (out.shape[0] != 1 || out.shape[3] != w.shape[0] ||
        windowOutput(op.samePadding, out.shape[1], w.shape[1], op.strideH) != in.shape[1] ||
        windowOutput(op.samePadding, out.shape[2], w.shape[2], op.strideW) != in.shape[2])
      fail("the transposed convolution output has the wrong shape");
    op.filterH = w.shape[1];
    op.filterW = w.shape[2];
    op.weights = repackOhwi(w, true);
    op.bias = b.values;
  } else if (code == kAveragePool2d) {
    inputCount(1);
    expectOptions(kPool2dOptions);
    op.kind = TfLiteModel::OpKind::averagePool2d;
    op.samePadding = opt(0, std::int8_t{0}) == 0;
    op.strideW = opt(1, std::int32_t{1});
    op.strideH = opt(2, std::int32_t{1});
    op.filterW = opt(3, std::int32_t{0});
    op.filterH = opt(4, std::int32_t{0});
    op.activation = fused(opt(5, std::int8_t{0}));
    const TfLiteModel::Tensor& in = source(0);
    if (op.strideW < 1 || op.strideH < 1 || op.filterW < 1 || op.filterH < 1 || op.filterW > kMaxDimension ||
        op.filterH > kMaxDimension || op.strideW > kMaxDimension || op.strideH > kMaxDimension)
      fail("a pooling window is out of range");
    expectShape(out,
                {1, windowOutput(op.samePadding, in.shape[1], op.filterH, op.strideH),
                 windowOutput(op.samePadding, in.shape[2], op.filterW, op.strideW), in.shape[3]},
                "pooling output");
  } else if (code == kMean) {
    inputCount(2);
    expectOptions(kReducerOptions);
    op.kind = TfLiteModel::OpKind::mean;
    const TfLiteModel::Tensor& in = source(0);
    const TfLiteModel::Tensor& axes = constantTensor(inputs[1], "mean axes", true);
    std::vector<std::int32_t> sorted = axes.integers;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != std::vector<std::int32_t>{1, 2} || in.shape[0] != 1)
      fail("only a spatial mean is supported");
    expectShape(out, {1, 1, 1, in.shape[3]}, "mean output");
  } else if (unary) {
    inputCount(1);
    op.kind = code == kHardSwish ? TfLiteModel::OpKind::hardSwish
              : code == kRelu    ? TfLiteModel::OpKind::relu
                                 : TfLiteModel::OpKind::logistic;
    expectShape(out, source(0).shape, "activation output");
  } else if (code == kMul || code == kAdd) {
    inputCount(2);
    expectOptions(code == kMul ? kMulOptions : kAddOptions);
    op.kind = code == kMul ? TfLiteModel::OpKind::mul : TfLiteModel::OpKind::add;
    op.activation = fused(opt(0, std::int8_t{0}));
    const TfLiteModel::Tensor& a = source(0);
    const TfLiteModel::Tensor& b = source(1);
    if ((a.constant && a.values.size() != a.elements) || (b.constant && b.values.size() != b.elements))
      fail("an operand must be float");
    for (int d = 0; d < 4; ++d) {
      const int wanted = std::max(a.shape[d], b.shape[d]);
      if ((a.shape[d] != wanted && a.shape[d] != 1) || (b.shape[d] != wanted && b.shape[d] != 1) ||
          out.shape[d] != wanted)
        fail("the operands do not broadcast to the output");
    }
  } else if (code == kResizeBilinear) {
    inputCount(2);
    expectOptions(kResizeBilinearOptions);
    op.kind = TfLiteModel::OpKind::resizeBilinear;
    op.alignCorners = opt(2, std::uint8_t{0}) != 0;
    op.halfPixelCenters = opt(3, std::uint8_t{0}) != 0;
    const TfLiteModel::Tensor& in = source(0);
    const TfLiteModel::Tensor& size = constantTensor(inputs[1], "resize size", true);
    if (size.integers.size() != 2 || in.shape[0] != 1) fail("the resize size must be two integers");
    expectShape(out, {1, size.integers[0], size.integers[1], in.shape[3]}, "resize output");
  } else {
    fail("unsupported operator " + std::to_string(code));
  }
  defined_[static_cast<std::size_t>(op.output)] = true;
  model_.ops_.push_back(std::move(op));
}

Result<TfLiteModel> TfLiteModel::parse(std::span<const std::uint8_t> bytes) {
  try {
    return Result<TfLiteModel>::success(TfLiteModelReader(bytes).read());
  } catch (const TfLiteModelReader::Failure& failure) {
    return Error{"tflite", 1, "damaged or unsupported model: " + failure.message};
  }
}

}  // namespace platform::vision
