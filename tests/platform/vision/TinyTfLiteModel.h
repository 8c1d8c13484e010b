#pragma once

// Writes small TensorFlow Lite flatbuffers with the flatbuffers builder, for the interpreter's
// tests and the model reader's fuzz seeds: every operator the interpreter runs, on tensors of a
// few pixels.

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace visiontest {

class TinyTfLiteModel {
 public:
  enum Type : std::int8_t { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };
  using Table = flatbuffers::Offset<flatbuffers::Table>;

  TinyTfLiteModel() { buffers_.push_back(buffer({})); }

  int tensor(std::vector<int> shape, Type type = kFloat32, const std::vector<std::uint8_t>& data = {}) {
    int bufferIndex = 0;
    if (!data.empty()) {
      bufferIndex = static_cast<int>(buffers_.size());
      buffers_.push_back(buffer(data));
    }
    const auto dims = fbb_.CreateVector(shape);
    const auto start = fbb_.StartTable();
    fbb_.AddOffset(4, dims);
    fbb_.AddElement<std::int8_t>(6, type, 0);
    fbb_.AddElement<std::uint32_t>(8, static_cast<std::uint32_t>(bufferIndex), 0);
    tensors_.push_back(Table(fbb_.EndTable(start)));
    return static_cast<int>(tensors_.size()) - 1;
  }
  int floats(std::vector<int> shape, const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return tensor(std::move(shape), kFloat32, bytes);
  }
  int integers(std::vector<int> shape, const std::vector<std::int32_t>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return tensor(std::move(shape), kInt32, bytes);
  }
  // Half-precision weights and the DEQUANTIZE that widens them; returns the float tensor.
  int halves(std::vector<int> shape, const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    const int half = tensor(shape, kFloat16, bytes);
    const int wide = tensor(std::move(shape));
    op(6, {half}, wide);
    return wide;
  }

  // One operator; `options` is a list of (field, int32 value) for its options table of type
  // `optionsType` (the scalars are written at their schema width by `widths`, in bytes).
  struct Field {
    int index;
    std::int32_t value;
    int width = 4;
  };
  void op(std::int32_t builtin, std::vector<int> inputs, int output, std::uint8_t optionsType = 0,
          const std::vector<Field>& options = {}, const std::string& custom = "",
          const std::vector<std::int32_t>& customOptions = {}) {
    const auto in = fbb_.CreateVector(inputs);
    const auto out = fbb_.CreateVector(std::vector<int>{output});
    flatbuffers::Offset<flatbuffers::Table> optionTable;
    if (optionsType) {
      const auto start = fbb_.StartTable();
      for (const Field& f : options) {
        const auto slot = static_cast<flatbuffers::voffset_t>(4 + 2 * f.index);
        if (f.width == 1)
          fbb_.AddElement<std::int8_t>(slot, static_cast<std::int8_t>(f.value), 0);
        else
          fbb_.AddElement<std::int32_t>(slot, f.value, 0);
      }
      optionTable = Table(fbb_.EndTable(start));
    }
    flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> customBytes;
    if (!customOptions.empty()) {
      std::vector<std::uint8_t> bytes(customOptions.size() * 4);
      std::memcpy(bytes.data(), customOptions.data(), bytes.size());
      customBytes = fbb_.CreateVector(bytes);
    }
    const std::uint32_t opcode = code(builtin, custom);
    const auto start = fbb_.StartTable();
    fbb_.AddElement<std::uint32_t>(4, opcode, 0);
    fbb_.AddOffset(6, in);
    fbb_.AddOffset(8, out);
    if (optionsType) {
      fbb_.AddElement<std::uint8_t>(10, optionsType, 0);
      fbb_.AddOffset(12, optionTable);
    }
    if (!customOptions.empty()) fbb_.AddOffset(14, customBytes);
    ops_.push_back(Table(fbb_.EndTable(start)));
  }

  std::vector<std::uint8_t> finish(int input, int output) {
    const auto tensors = fbb_.CreateVector(tensors_);
    const auto inputs = fbb_.CreateVector(std::vector<int>{input});
    const auto outputs = fbb_.CreateVector(std::vector<int>{output});
    const auto ops = fbb_.CreateVector(ops_);
    auto start = fbb_.StartTable();
    fbb_.AddOffset(4, tensors);
    fbb_.AddOffset(6, inputs);
    fbb_.AddOffset(8, outputs);
    fbb_.AddOffset(10, ops);
    const Table subgraph(fbb_.EndTable(start));
    const auto subgraphs = fbb_.CreateVector(std::vector<Table>{subgraph});
    const auto codes = fbb_.CreateVector(codes_);
    const auto buffers = fbb_.CreateVector(buffers_);
    start = fbb_.StartTable();
    fbb_.AddElement<std::uint32_t>(4, 3, 0);
    fbb_.AddOffset(6, codes);
    fbb_.AddOffset(8, subgraphs);
    fbb_.AddOffset(12, buffers);
    fbb_.Finish(Table(fbb_.EndTable(start)), "TFL3");
    return {fbb_.GetBufferPointer(), fbb_.GetBufferPointer() + fbb_.GetSize()};
  }

 private:
  Table buffer(const std::vector<std::uint8_t>& data) {
    flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> bytes;
    if (!data.empty()) bytes = fbb_.CreateVector(data);
    const auto start = fbb_.StartTable();
    if (!data.empty()) fbb_.AddOffset(4, bytes);
    return Table(fbb_.EndTable(start));
  }
  std::uint32_t code(std::int32_t builtin, const std::string& custom) {
    for (std::size_t i = 0; i < codeKeys_.size(); ++i)
      if (codeKeys_[i] == std::to_string(builtin) + custom) return static_cast<std::uint32_t>(i);
    flatbuffers::Offset<flatbuffers::String> name;
    if (!custom.empty()) name = fbb_.CreateString(custom);
    const auto start = fbb_.StartTable();
    fbb_.AddElement<std::int8_t>(4, static_cast<std::int8_t>(builtin < 127 ? builtin : 127), 0);
    if (!custom.empty()) fbb_.AddOffset(6, name);
    fbb_.AddElement<std::int32_t>(10, builtin, 0);
    codes_.push_back(Table(fbb_.EndTable(start)));
    codeKeys_.push_back(std::to_string(builtin) + custom);
    return static_cast<std::uint32_t>(codes_.size() - 1);
  }

  flatbuffers::FlatBufferBuilder fbb_;
  std::vector<Table> buffers_, tensors_, ops_, codes_;
  std::vector<std::string> codeKeys_;
};

// A model of every operator the interpreter runs on an 8 x 8 RGB input, ending in an 8 x 8 x 4
// output: conv (half-precision weights), hard swish, depthwise conv, relu, average pool,
// logistic, channel-broadcast mul, add, bilinear resize, mean, transposed conv and a general
// broadcast add.
inline std::vector<std::uint8_t> everyOperatorModel() {
  TinyTfLiteModel m;
  auto ramp = [](std::size_t n, float step) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (static_cast<float>(i % 7) - 3.0f) * step;
    return v;
  };
  const int input = m.tensor({1, 8, 8, 3});
  std::vector<std::uint16_t> halfWeights(4 * 3 * 3 * 3);
  for (std::size_t i = 0; i < halfWeights.size(); ++i)
    halfWeights[i] = i % 2 ? 0x3400 : 0xb000;  // 0.25, -0.125
  const int convW = m.halves({4, 3, 3, 3}, halfWeights);
  const int t1 = m.tensor({1, 4, 4, 4});
  m.op(3, {input, convW, m.floats({4}, ramp(4, 0.1f))}, t1, 1, {{1, 2}, {2, 2}});
  const int t2 = m.tensor({1, 4, 4, 4});
  m.op(117, {t1}, t2);
  const int t3 = m.tensor({1, 4, 4, 4});
  m.op(4, {t2, m.floats({1, 3, 3, 4}, ramp(36, 0.2f)), m.floats({4}, ramp(4, 0.05f))}, t3, 2,
       {{1, 1}, {2, 1}, {3, 1}});
  const int t4 = m.tensor({1, 4, 4, 4});
  m.op(19, {t3}, t4);
  const int t5 = m.tensor({1, 1, 1, 4});
  m.op(1, {t4}, t5, 5, {{0, 1, 1}, {1, 4}, {2, 4}, {3, 4}, {4, 4}});
  const int t6 = m.tensor({1, 1, 1, 4});
  m.op(14, {t5}, t6);
  const int t7 = m.tensor({1, 4, 4, 4});
  m.op(18, {t4, t6}, t7, 21, {});
  const int t8 = m.tensor({1, 4, 4, 4});
  m.op(0, {t7, t2}, t8, 11, {});
  const int t9 = m.tensor({1, 8, 8, 4});
  m.op(23, {t8, m.integers({2}, {8, 8})}, t9, 15, {{3, 1, 1}});
  const int t10 = m.tensor({1, 1, 1, 4});
  m.op(40, {t9, m.integers({2}, {1, 2})}, t10, 27, {{0, 1, 1}});
  const int t11 = m.tensor({1, 8, 8, 4});
  m.op(18, {t9, t10}, t11, 21, {});
  const int t12 = m.tensor({1, 8, 8, 1});
  m.op(32, {t8, m.floats({1, 2, 2, 4}, ramp(16, 0.3f)), m.floats({1}, {0.5f})}, t12, 0, {},
       "Convolution2DTransposeBias", {1, 2, 2});
  const int t13 = m.tensor({1, 8, 8, 4});
  m.op(0, {t12, t11}, t13, 11, {});
  return m.finish(input, t13);
}

}  // namespace visiontest
