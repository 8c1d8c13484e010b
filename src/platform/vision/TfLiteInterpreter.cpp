// The kernels are plain loops laid out for the compiler's auto-vectoriser: NHWC tensors with the
// innermost loop running along channels, so every output channel accumulates in the same order
// whatever the vector width, and results do not depend on the machine's instruction set.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/Verify.h"
#include "platform/vision/TfLiteModel.h"

namespace platform::vision {

namespace {

using Op = TfLiteModel::Op;
using Tensor = TfLiteModel::Tensor;

void activate(float* __restrict data, std::size_t n, TfLiteModel::Activation activation) {
  switch (activation) {
    case TfLiteModel::Activation::none:
      return;
    case TfLiteModel::Activation::relu:
      for (std::size_t i = 0; i < n; ++i) data[i] = std::max(data[i], 0.0f);
      return;
    case TfLiteModel::Activation::relu6:
      for (std::size_t i = 0; i < n; ++i) data[i] = std::min(std::max(data[i], 0.0f), 6.0f);
      return;
    case TfLiteModel::Activation::reluN1To1:
      for (std::size_t i = 0; i < n; ++i) data[i] = std::min(std::max(data[i], -1.0f), 1.0f);
      return;
  }
}

// Padding before the first row or column of a window: half of what the whole window needs.
int padBefore(bool same, int in, int out, int filter, int stride) {
  if (!same) return 0;
  return std::max((out - 1) * stride + filter - in, 0) / 2;
}

// 1 x 1 convolution at stride 1: a matrix product of pixels by channels. Blocks of four pixels
// by eight output channels accumulate in registers, so each weight row is loaded once per block
// and nothing is stored until the block is done.
constexpr int kPixelBlock = 4;

// Four floats handled as one value (GCC and Clang vector extension): plain SSE2 on x86-64, each
// lane computed exactly as the scalar code would.
using Float4 = float __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// Lanes output channels (4 or 8) of kPixelBlock pixels.
template <int Vectors>
void pointwiseBlock(const float* __restrict in, float* __restrict out, const float* __restrict w,
                    const float* __restrict bias, int ci, int co, int c0) {
  Float4 acc[kPixelBlock][Vectors];
  for (int v = 0; v < Vectors; ++v) {
    const Float4 b = load4(bias + c0 + 4 * v);
    for (int p = 0; p < kPixelBlock; ++p) acc[p][v] = b;
  }
  for (int k = 0; k < ci; ++k) {
    const float* row = w + static_cast<std::size_t>(k) * co + c0;
    Float4 wv[Vectors];
    for (int v = 0; v < Vectors; ++v) wv[v] = load4(row + 4 * v);
    for (int p = 0; p < kPixelBlock; ++p) {
      const float a = in[static_cast<std::size_t>(p) * ci + k];
      for (int v = 0; v < Vectors; ++v) acc[p][v] += a * wv[v];
    }
  }
  for (int p = 0; p < kPixelBlock; ++p)
    for (int v = 0; v < Vectors; ++v) store4(out + static_cast<std::size_t>(p) * co + c0 + 4 * v, acc[p][v]);
}

void pointwise(const float* __restrict in, float* __restrict out, const float* __restrict w,
               const float* __restrict bias, std::size_t pixels, int ci, int co) {
  std::size_t p = 0;
  if (co % 4 == 0)
    for (; p + kPixelBlock <= pixels; p += kPixelBlock) {
      int c0 = 0;
      for (; c0 + 8 <= co; c0 += 8) pointwiseBlock<2>(in + p * ci, out + p * co, w, bias, ci, co, c0);
      if (c0 < co) pointwiseBlock<1>(in + p * ci, out + p * co, w, bias, ci, co, c0);
    }
  for (; p < pixels; ++p) {
    float* __restrict o = out + p * co;
    const float* i0 = in + p * ci;
    for (int c = 0; c < co; ++c) o[c] = bias[c];
    for (int k = 0; k < ci; ++k) {
      const float a = i0[k];
      const float* __restrict row = w + static_cast<std::size_t>(k) * co;
      for (int c = 0; c < co; ++c) o[c] += a * row[c];
    }
  }
}

// Calls f(input pixel, filter tap) for each tap of a window whose top left lies at (y0, x0) in
// the input and that falls inside it.
template <class F>
inline void forEachTap(const Op& op, int h, int w, int y0, int x0, F f) {
  for (int ky = 0; ky < op.filterH; ++ky) {
    const int iy = y0 + ky;
    if (iy < 0 || iy >= h) continue;
    for (int kx = 0; kx < op.filterW; ++kx) {
      const int ix = x0 + kx;
      if (ix < 0 || ix >= w) continue;
      f(static_cast<std::size_t>(iy) * w + ix, static_cast<std::size_t>(ky) * op.filterW + kx);
    }
  }
}

// A windowed convolution gathers each output pixel's window (zeros where it overhangs the
// input) into one row, laid out as the weights are, and multiplies the rows as a 1 x 1 convolution.
void conv2d(const Op& op, const Tensor& inT, const float* __restrict in, const Tensor& outT,
            float* __restrict out, std::vector<float>& scratch) {
  const int h = inT.shape[1], w = inT.shape[2], ci = inT.shape[3];
  const int oh = outT.shape[1], ow = outT.shape[2], co = outT.shape[3];
  const std::size_t pixels = static_cast<std::size_t>(oh) * ow;
  if (op.filterH == 1 && op.filterW == 1 && op.strideH == 1 && op.strideW == 1) {
    pointwise(in, out, op.weights.data(), op.bias.data(), pixels, ci, co);
  } else {
    const int padY = padBefore(op.samePadding, h, oh, op.filterH, op.strideH);
    const int padX = padBefore(op.samePadding, w, ow, op.filterW, op.strideW);
    const std::size_t row = static_cast<std::size_t>(op.filterH) * op.filterW * ci;
    scratch.assign(pixels * row, 0.0f);
    for (int oy = 0; oy < oh; ++oy)
      for (int ox = 0; ox < ow; ++ox) {
        float* patch = scratch.data() + (static_cast<std::size_t>(oy) * ow + ox) * row;
        forEachTap(op, h, w, oy * op.strideH - padY, ox * op.strideW - padX,
                   [&](std::size_t pixel, std::size_t tap) {
                     std::memcpy(patch + tap * ci, in + pixel * ci,
                                 sizeof(float) * static_cast<std::size_t>(ci));
                   });
      }
    pointwise(scratch.data(), out, op.weights.data(), op.bias.data(), pixels, static_cast<int>(row), co);
  }
  activate(out, outT.elements, op.activation);
}

// Each output pixel sums its window channel by channel; four channels at a time stay in one
// register across the whole window.
void depthwise(const Op& op, const Tensor& inT, const float* __restrict in, const Tensor& outT,
               float* __restrict out) {
  const int h = inT.shape[1], w = inT.shape[2], c = inT.shape[3];
  const int oh = outT.shape[1], ow = outT.shape[2];
  const int padY = padBefore(op.samePadding, h, oh, op.filterH, op.strideH);
  const int padX = padBefore(op.samePadding, w, ow, op.filterW, op.strideW);
  const float* __restrict bias = op.bias.data();
  const int vectorEnd = c - c % 4;
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox) {
      float* __restrict o = out + (static_cast<std::size_t>(oy) * ow + ox) * c;
      const int y0 = oy * op.strideH - padY, x0 = ox * op.strideW - padX;
      for (int k = 0; k < vectorEnd; k += 4) {
        Float4 acc = load4(bias + k);
        forEachTap(op, h, w, y0, x0, [&](std::size_t pixel, std::size_t tap) {
          acc += load4(in + pixel * c + k) * load4(op.weights.data() + tap * c + k);
        });
        store4(o + k, acc);
      }
      for (int k = vectorEnd; k < c; ++k) {
        float acc = bias[k];
        forEachTap(op, h, w, y0, x0, [&](std::size_t pixel, std::size_t tap) {
          acc += in[pixel * c + k] * op.weights[tap * c + static_cast<std::size_t>(k)];
        });
        o[k] = acc;
      }
    }
  activate(out, outT.elements, op.activation);
}

// Every input pixel's products with the whole filter come from one pointwise product (weights
// laid out [in][kh][kw][out]); each is then added to the output pixel it lands on, which starts
// at the bias.
void transposeConv(const Op& op, const Tensor& inT, const float* __restrict in, const Tensor& outT,
                   float* __restrict out, std::vector<float>& scratch) {
  const int h = inT.shape[1], w = inT.shape[2], ci = inT.shape[3];
  const int oh = outT.shape[1], ow = outT.shape[2], co = outT.shape[3];
  const int taps = op.filterH * op.filterW * co;
  const int padY = padBefore(op.samePadding, oh, h, op.filterH, op.strideH);
  const int padX = padBefore(op.samePadding, ow, w, op.filterW, op.strideW);
  const std::size_t pixels = static_cast<std::size_t>(h) * w;
  scratch.assign(pixels * static_cast<std::size_t>(taps) + static_cast<std::size_t>(taps), 0.0f);
  float* products = scratch.data() + taps;  // the first `taps` zeros serve as the bias
  pointwise(in, products, op.weights.data(), scratch.data(), pixels, ci, taps);
  for (std::size_t p = 0; p < static_cast<std::size_t>(oh) * ow; ++p)
    for (int c = 0; c < co; ++c) out[p * co + c] = op.bias[static_cast<std::size_t>(c)];
  for (int iy = 0; iy < h; ++iy)
    for (int ix = 0; ix < w; ++ix) {
      const float* src = products + (static_cast<std::size_t>(iy) * w + ix) * taps;
      for (int ky = 0; ky < op.filterH; ++ky) {
        const int oy = iy * op.strideH - padY + ky;
        if (oy < 0 || oy >= oh) continue;
        for (int kx = 0; kx < op.filterW; ++kx) {
          const int ox = ix * op.strideW - padX + kx;
          if (ox < 0 || ox >= ow) continue;
          float* __restrict o = out + (static_cast<std::size_t>(oy) * ow + ox) * co;
          const float* __restrict tap = src + (static_cast<std::size_t>(ky) * op.filterW + kx) * co;
          for (int c = 0; c < co; ++c) o[c] += tap[c];
        }
      }
    }
}

// Average over the window's pixels inside the image (padding is not counted).
void averagePool(const Op& op, const Tensor& inT, const float* __restrict in, const Tensor& outT,
                 float* __restrict out) {
  const int h = inT.shape[1], w = inT.shape[2], c = inT.shape[3];
  const int oh = outT.shape[1], ow = outT.shape[2];
  const int padY = padBefore(op.samePadding, h, oh, op.filterH, op.strideH);
  const int padX = padBefore(op.samePadding, w, ow, op.filterW, op.strideW);
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox) {
      float* __restrict o = out + (static_cast<std::size_t>(oy) * ow + ox) * c;
      std::fill(o, o + c, 0.0f);
      const int y0 = std::max(oy * op.strideH - padY, 0),
                y1 = std::min(oy * op.strideH - padY + op.filterH, h);
      const int x0 = std::max(ox * op.strideW - padX, 0),
                x1 = std::min(ox * op.strideW - padX + op.filterW, w);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const float* __restrict src = in + (static_cast<std::size_t>(y) * w + x) * c;
          for (int k = 0; k < c; ++k) o[k] += src[k];
        }
      const int count = std::max((y1 - y0) * (x1 - x0), 1);
      for (int k = 0; k < c; ++k) o[k] /= static_cast<float>(count);
    }
  activate(out, outT.elements, op.activation);
}

void spatialMean(const Tensor& inT, const float* __restrict in, float* __restrict out) {
  const std::size_t pixels = static_cast<std::size_t>(inT.shape[1]) * inT.shape[2];
  const int c = inT.shape[3];
  std::fill(out, out + c, 0.0f);
  for (std::size_t p = 0; p < pixels; ++p)
    for (int k = 0; k < c; ++k) out[k] += in[p * c + k];
  for (int k = 0; k < c; ++k) out[k] /= static_cast<float>(pixels);
}

template <class F>
void elementwise(const Tensor& aT, const float* __restrict a, const Tensor& bT, const float* __restrict b,
                 const Tensor& outT, float* __restrict out, F f) {
  if (aT.shape == bT.shape) {
    for (std::size_t i = 0; i < outT.elements; ++i) out[i] = f(a[i], b[i]);
    return;
  }
  const int c = outT.shape[3];
  const std::size_t pixels = outT.elements / static_cast<std::size_t>(c);
  // One operand is a per-channel vector (a squeeze-excite scale): the common broadcast.
  if (bT.elements == static_cast<std::size_t>(c) && aT.shape == outT.shape) {
    for (std::size_t p = 0; p < pixels; ++p)
      for (int k = 0; k < c; ++k) out[p * c + k] = f(a[p * c + k], b[k]);
    return;
  }
  if (aT.elements == static_cast<std::size_t>(c) && bT.shape == outT.shape) {
    for (std::size_t p = 0; p < pixels; ++p)
      for (int k = 0; k < c; ++k) out[p * c + k] = f(a[k], b[p * c + k]);
    return;
  }
  // Any other broadcast: strides of zero along the axes an operand spans once.
  auto strides = [](const Tensor& t) {
    std::array<std::size_t, 4> s{};
    std::size_t step = 1;
    for (int d = 3; d >= 0; --d) {
      s[static_cast<std::size_t>(d)] = t.shape[static_cast<std::size_t>(d)] == 1 ? 0 : step;
      step *= static_cast<std::size_t>(t.shape[static_cast<std::size_t>(d)]);
    }
    return s;
  };
  const auto sa = strides(aT), sb = strides(bT);
  std::size_t i = 0;
  for (int n = 0; n < outT.shape[0]; ++n)
    for (int y = 0; y < outT.shape[1]; ++y)
      for (int x = 0; x < outT.shape[2]; ++x)
        for (int k = 0; k < c; ++k, ++i) {
          const std::size_t ia = n * sa[0] + y * sa[1] + x * sa[2] + k * sa[3];
          const std::size_t ib = n * sb[0] + y * sb[1] + x * sb[2] + k * sb[3];
          out[i] = f(a[ia], b[ib]);
        }
}

void resizeBilinear(const Op& op, const Tensor& inT, const float* __restrict in, const Tensor& outT,
                    float* __restrict out) {
  const int h = inT.shape[1], w = inT.shape[2], c = inT.shape[3];
  const int oh = outT.shape[1], ow = outT.shape[2];
  auto scale = [&](int from, int to) {
    return op.alignCorners && to > 1 ? static_cast<float>(from - 1) / static_cast<float>(to - 1)
                                     : static_cast<float>(from) / static_cast<float>(to);
  };
  const float sy = scale(h, oh), sx = scale(w, ow);
  struct Tap {
    int lo, hi;
    float frac;
  };
  auto tap = [&](int o, float s, int size) {
    const float at =
        op.halfPixelCenters ? (static_cast<float>(o) + 0.5f) * s - 0.5f : static_cast<float>(o) * s;
    const int lo = std::max(static_cast<int>(std::floor(at)), 0);
    const int hi = std::min(static_cast<int>(std::ceil(at)), size - 1);
    return Tap{std::min(lo, size - 1), hi, at - static_cast<float>(lo)};
  };
  std::vector<Tap> columns(static_cast<std::size_t>(ow));
  for (int x = 0; x < ow; ++x) columns[static_cast<std::size_t>(x)] = tap(x, sx, w);
  for (int y = 0; y < oh; ++y) {
    const Tap r = tap(y, sy, h);
    const float* row0 = in + static_cast<std::size_t>(r.lo) * w * c;
    const float* row1 = in + static_cast<std::size_t>(r.hi) * w * c;
    for (int x = 0; x < ow; ++x) {
      const Tap t = columns[static_cast<std::size_t>(x)];
      const float* __restrict p00 = row0 + static_cast<std::size_t>(t.lo) * c;
      const float* __restrict p01 = row0 + static_cast<std::size_t>(t.hi) * c;
      const float* __restrict p10 = row1 + static_cast<std::size_t>(t.lo) * c;
      const float* __restrict p11 = row1 + static_cast<std::size_t>(t.hi) * c;
      float* __restrict o = out + (static_cast<std::size_t>(y) * ow + x) * c;
      const float w00 = (1 - r.frac) * (1 - t.frac), w01 = (1 - r.frac) * t.frac;
      const float w10 = r.frac * (1 - t.frac), w11 = r.frac * t.frac;
      for (int k = 0; k < c; ++k) o[k] = p00[k] * w00 + p01[k] * w01 + p10[k] * w10 + p11[k] * w11;
    }
  }
}

}  // namespace

TfLiteInterpreter::TfLiteInterpreter(TfLiteModel model) : model_(std::move(model)) {
  // Buffers are handed out in execution order and returned after a tensor's last reader, so a
  // tensor never shares storage with one that is still live (including its own op's inputs).
  const auto& tensors = model_.tensors();
  const auto& ops = model_.ops();
  std::vector<std::size_t> lastUse(tensors.size(), 0);
  for (std::size_t i = 0; i < ops.size(); ++i)
    for (int t : ops[i].inputs) lastUse[static_cast<std::size_t>(t)] = i;
  lastUse[static_cast<std::size_t>(model_.output())] = ops.size();
  bufferOf_.assign(tensors.size(), -1);
  std::vector<int> free;
  auto acquire = [&](int tensor) {
    const std::size_t size = tensors[static_cast<std::size_t>(tensor)].elements;
    auto best = free.end();
    for (auto it = free.begin(); it != free.end(); ++it)
      if (buffers_[static_cast<std::size_t>(*it)].size() >= size &&
          (best == free.end() ||
           buffers_[static_cast<std::size_t>(*it)].size() < buffers_[static_cast<std::size_t>(*best)].size()))
        best = it;
    if (best != free.end()) {
      bufferOf_[static_cast<std::size_t>(tensor)] = *best;
      free.erase(best);
    } else {
      bufferOf_[static_cast<std::size_t>(tensor)] = static_cast<int>(buffers_.size());
      buffers_.emplace_back(size, 0.0f);
    }
  };
  acquire(model_.input());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    acquire(ops[i].output);
    for (int t : ops[i].inputs) {
      const auto ut = static_cast<std::size_t>(t);
      if (tensors[ut].constant || lastUse[ut] != i || bufferOf_[ut] < 0) continue;
      if (std::find(free.begin(), free.end(), bufferOf_[ut]) == free.end()) free.push_back(bufferOf_[ut]);
    }
  }
}

float* TfLiteInterpreter::data(int tensor) {
  const int buffer = bufferOf_[static_cast<std::size_t>(tensor)];
  GLOAM_VERIFY(buffer >= 0, "tensor without storage");
  return buffers_[static_cast<std::size_t>(buffer)].data();
}

const float* TfLiteInterpreter::data(int tensor) const {
  const Tensor& t = model_.tensors()[static_cast<std::size_t>(tensor)];
  if (t.constant) return t.values.data();
  const int buffer = bufferOf_[static_cast<std::size_t>(tensor)];
  GLOAM_VERIFY(buffer >= 0, "tensor without storage");
  return buffers_[static_cast<std::size_t>(buffer)].data();
}

std::span<float> TfLiteInterpreter::input() { return {data(model_.input()), model_.inputTensor().elements}; }

std::span<const float> TfLiteInterpreter::output() const {
  return {data(model_.output()), model_.outputTensor().elements};
}

void TfLiteInterpreter::run() {
  const auto& tensors = model_.tensors();
  for (const Op& op : model_.ops()) {
    const Tensor& inT = tensors[static_cast<std::size_t>(op.inputs[0])];
    const Tensor& outT = tensors[static_cast<std::size_t>(op.output)];
    const float* in = static_cast<const TfLiteInterpreter*>(this)->data(op.inputs[0]);
    float* out = data(op.output);
    switch (op.kind) {
      case TfLiteModel::OpKind::conv2d:
        conv2d(op, inT, in, outT, out, scratch_);
        break;
      case TfLiteModel::OpKind::depthwiseConv2d:
        depthwise(op, inT, in, outT, out);
        break;
      case TfLiteModel::OpKind::transposeConvBias:
        transposeConv(op, inT, in, outT, out, scratch_);
        break;
      case TfLiteModel::OpKind::averagePool2d:
        averagePool(op, inT, in, outT, out);
        break;
      case TfLiteModel::OpKind::mean:
        spatialMean(inT, in, out);
        break;
      case TfLiteModel::OpKind::hardSwish:
        for (std::size_t i = 0; i < outT.elements; ++i)
          out[i] = in[i] * std::min(std::max(in[i] + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f);
        break;
      case TfLiteModel::OpKind::relu:
        for (std::size_t i = 0; i < outT.elements; ++i) out[i] = std::max(in[i], 0.0f);
        break;
      case TfLiteModel::OpKind::logistic:
        for (std::size_t i = 0; i < outT.elements; ++i) out[i] = 1.0f / (1.0f + std::exp(-in[i]));
        break;
      case TfLiteModel::OpKind::mul:
      case TfLiteModel::OpKind::add: {
        const Tensor& bT = tensors[static_cast<std::size_t>(op.inputs[1])];
        const float* b = static_cast<const TfLiteInterpreter*>(this)->data(op.inputs[1]);
        if (op.kind == TfLiteModel::OpKind::mul)
          elementwise(inT, in, bT, b, outT, out, [](float x, float y) { return x * y; });
        else
          elementwise(inT, in, bT, b, outT, out, [](float x, float y) { return x + y; });
        activate(out, outT.elements, op.activation);
        break;
      }
      case TfLiteModel::OpKind::resizeBilinear:
        resizeBilinear(op, inT, in, outT, out);
        break;
    }
  }
}

}  // namespace platform::vision
