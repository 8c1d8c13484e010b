#include <gtest/gtest.h>

#include <cmath>

#include "platform/vision/TfLiteModel.h"
#include "platform/vision/TinyTfLiteModel.h"

namespace {

using platform::vision::TfLiteInterpreter;
using platform::vision::TfLiteModel;
using visiontest::TinyTfLiteModel;

std::vector<float> run(const std::vector<std::uint8_t>& bytes, const std::vector<float>& input) {
  auto model = TfLiteModel::parse(bytes);
  if (!model) {
    ADD_FAILURE() << model.error().message;
    return {};
  }
  TfLiteInterpreter interpreter(model.releaseValue());
  EXPECT_EQ(interpreter.input().size(), input.size());
  std::copy(input.begin(), input.end(), interpreter.input().begin());
  interpreter.run();
  return {interpreter.output().begin(), interpreter.output().end()};
}

struct OpCase {
  const char* name;
  std::vector<std::uint8_t> model;
  std::vector<float> input;
  std::vector<float> expected;
};

// One operator each, with answers worked out by hand from the operators' definitions: TFLite's
// "same" padding puts the odd pixel after the image, pooling leaves padding out of the count,
// half-pixel resizing clamps at the edges, a transposed convolution scatters each pixel's filter.
std::vector<OpCase> opCases() {
  std::vector<OpCase> cases;
  const std::vector<float> ones16(16, 1.0f);
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 4, 4, 1}), out = m.tensor({1, 2, 2, 1});
    m.op(3, {in, m.floats({1, 3, 3, 1}, std::vector<float>(9, 1.0f)), m.floats({1}, {0.5f})}, out, 1,
         {{1, 2}, {2, 2}});
    cases.push_back({"ConvSamePaddingStride2", m.finish(in, out), ones16, {9.5f, 6.5f, 6.5f, 4.5f}});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 4, 4, 1}), out = m.tensor({1, 2, 2, 1});
    m.op(1, {in}, out, 5, {{1, 2}, {2, 2}, {3, 3}, {4, 3}});
    std::vector<float> ramp(16);
    for (int i = 0; i < 16; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<float>(i);
    // Windows rows 0-2 x cols 0-2, cols 2-3, rows 2-3, and the corner 2-3 x 2-3.
    cases.push_back({"AveragePoolLeavesPaddingOut", m.finish(in, out), ramp, {5.0f, 6.5f, 11.0f, 12.5f}});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 2, 2, 1}), out = m.tensor({1, 4, 4, 1});
    m.op(23, {in, m.integers({2}, {4, 4})}, out, 15, {{3, 1, 1}});
    cases.push_back(
        {"ResizeBilinearHalfPixel",
         m.finish(in, out),
         {0, 1, 2, 3},
         {0, 0.25f, 0.75f, 1, 0.5f, 0.75f, 1.25f, 1.5f, 1.5f, 1.75f, 2.25f, 2.5f, 2, 2.25f, 2.75f, 3}});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 2, 2, 1}), out = m.tensor({1, 4, 4, 1});
    m.op(32, {in, m.floats({1, 2, 2, 1}, {1, 10, 100, 1000}), m.floats({1}, {0.5f})}, out, 0, {},
         "Convolution2DTransposeBias", {2, 2, 2});
    cases.push_back({"TransposedConvScattersEachPixel",
                     m.finish(in, out),
                     {1, 2, 3, 4},
                     {1.5f, 10.5f, 2.5f, 20.5f, 100.5f, 1000.5f, 200.5f, 2000.5f, 3.5f, 30.5f, 4.5f, 40.5f,
                      300.5f, 3000.5f, 400.5f, 4000.5f}});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 2, 2, 2}), mean = m.tensor({1, 1, 1, 2}), out = m.tensor({1, 2, 2, 2});
    m.op(40, {in, m.integers({2}, {1, 2})}, mean, 27, {{0, 1, 1}});
    m.op(18, {in, mean}, out, 21, {});
    // Channel means 4 and 5, multiplied back over every pixel.
    cases.push_back({"MeanThenChannelBroadcastMul",
                     m.finish(in, out),
                     {1, 2, 3, 4, 5, 6, 7, 8},
                     {4, 10, 12, 20, 20, 30, 28, 40}});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 1, 1, 4}), hs = m.tensor({1, 1, 1, 4}), lg = m.tensor({1, 1, 1, 4});
    const int out = m.tensor({1, 1, 1, 4});
    m.op(117, {in}, hs);
    m.op(14, {in}, lg);
    m.op(0, {hs, lg}, out, 11, {{0, 1, 1}});  // fused relu
    cases.push_back({"HardSwishLogisticAddRelu",
                     m.finish(in, out),
                     {-4, -1, 0, 3},
                     {1 / (1 + std::exp(4.0f)), std::max(0.0f, -1.0f / 3 + 1 / (1 + std::exp(1.0f))), 0.5f,
                      3 + 1 / (1 + std::exp(-3.0f))}});
  }
  return cases;
}

TEST(TfLiteInterpreter, OperatorsGiveTheirDefinedResults) {
  for (const OpCase& c : opCases()) {
    const std::vector<float> out = run(c.model, c.input);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << c.name << " [" << i << "]";
  }
}

// The model of every operator runs to finite values, and its reader refuses each kind of damage
// with an error that names it rather than running it.
TEST(TfLiteInterpreter, EveryOperatorModelRunsAndDamageIsNamed) {
  const std::vector<std::uint8_t> bytes = visiontest::everyOperatorModel();
  std::vector<float> input(8 * 8 * 3);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 11) / 10.0f;
  const std::vector<float> out = run(bytes, input);
  ASSERT_EQ(out.size(), 8u * 8 * 4);
  for (float v : out) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(run(bytes, input), out) << "deterministic";

  struct Damage {
    const char* name;
    std::vector<std::uint8_t> model;
    const char* message;
  };
  std::vector<Damage> damages;
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 4, 4, 1}), out = m.tensor({1, 3, 3, 1});
    m.op(3, {in, m.floats({1, 3, 3, 1}, std::vector<float>(9, 1.0f)), m.floats({1}, {0})}, out, 1,
         {{1, 2}, {2, 2}});
    damages.push_back({"wrong output shape", m.finish(in, out), "wrong shape"});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 4, 4, 1}), out = m.tensor({1, 4, 4, 1});
    m.op(3, {in, m.floats({1, 3, 3, 2}, std::vector<float>(18, 1.0f)), m.floats({1}, {0})}, out, 1,
         {{1, 1}, {2, 1}});
    damages.push_back({"weights for other channels", m.finish(in, out), "do not match"});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 2, 2, 1}), mid = m.tensor({1, 2, 2, 1}), out = m.tensor({1, 2, 2, 1});
    m.op(19, {mid}, out);
    m.op(19, {in}, mid);
    damages.push_back({"read before written", m.finish(in, out), "before it is computed"});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 2, 2, 1}), out = m.tensor({1, 2, 2, 1});
    m.op(21, {in}, out);  // RELU6 is not among the operators
    damages.push_back({"unknown operator", m.finish(in, out), "unsupported operator"});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 2, 2, 1}), out = m.tensor({1, 2, 2, 1});
    m.op(0, {in, 7}, out, 11, {});
    damages.push_back({"tensor out of range", m.finish(in, out), "does not exist"});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 2, 2, 1}), out = m.tensor({1, 2, 2, 1});
    m.op(19, {in}, out);
    std::vector<std::uint8_t> model = m.finish(in, out);
    model[3] = 0x7f;  // the root offset points past the end
    damages.push_back({"root outside the file", model, "outside the file"});
  }
  {
    TinyTfLiteModel m;
    const int in = m.tensor({1, 4096, 4096, 4}), out = m.tensor({1, 4096, 4096, 4});
    m.op(19, {in}, out);
    damages.push_back({"huge tensor", m.finish(in, out), "too large"});
  }
  for (const Damage& d : damages) {
    const auto model = TfLiteModel::parse(d.model);
    ASSERT_FALSE(model.ok()) << d.name;
    EXPECT_NE(model.error().message.find(d.message), std::string::npos)
        << d.name << ": " << model.error().message;
  }
}

}  // namespace
