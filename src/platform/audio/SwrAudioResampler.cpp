// Sample-rate conversion through libswresample (its default filter: a windowed sinc that low-passes
// below the lower of the two Nyquist frequencies, so downsampling does not alias).

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

#include "platform/audio/AudioCapture.h"

namespace platform::audio {

namespace {

// Owns the context and the output vector. The span from process() or flush() points into that
// vector, so it is valid only until the next call of either. The context carries filter history
// between calls.
class SwrAudioResampler final : public AudioResampler {
 public:
  SwrAudioResampler(SwrContext* context, double fromHz, double toHz, std::uint32_t channels)
      : context_(context), fromHz_(fromHz), toHz_(toHz), channels_(channels) {}
  ~SwrAudioResampler() override { swr_free(&context_); }

  std::span<const float> process(std::span<const float> interleaved) override {
    const std::size_t frames = interleaved.size() / channels_;
    const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved.data());
    return convert(&in, static_cast<int>(frames));
  }

  // Null input makes swr_convert drain the samples its filter still holds back.
  std::span<const float> flush() override { return convert(nullptr, 0); }

  // swr_init on a configured context clears its buffers and keeps a filter of unchanged rates.
  bool reset() override { return swr_init(context_) >= 0; }

 private:
  std::span<const float> convert(const std::uint8_t** in, int inFrames) {
    // Frames held in the context, counted at the input rate, may come out with the new ones. From
    // 48000 to 16000 Hz, 32 delayed and 480 new frames need 171 after rounding up, plus 16 spare:
    // 187.
    const std::int64_t delayed = swr_get_delay(context_, static_cast<std::int64_t>(fromHz_));
    const auto room =
        static_cast<std::size_t>(std::ceil((static_cast<double>(delayed) + inFrames) * toHz_ / fromHz_)) + 16;
    out_.resize(room * channels_);
    auto* out = reinterpret_cast<std::uint8_t*>(out_.data());
    const int produced = swr_convert(context_, &out, static_cast<int>(room), in, inFrames);
    // Trims to what was produced; a negative error code gives an empty span.
    out_.resize(produced > 0 ? static_cast<std::size_t>(produced) * channels_ : 0);
    return out_;
  }

  SwrContext* context_;
  double fromHz_;
  double toHz_;
  std::uint32_t channels_;
  std::vector<float> out_;
};

// The context takes integer rates, so a fraction would be cut off and the ratio would be wrong.
// Not-a-number fails the first comparison.
bool wholeRate(double hz) { return hz >= 1.0 && hz < 1e6 && std::floor(hz) == hz; }

}  // namespace

std::unique_ptr<AudioResampler> AudioResampler::make(double fromHz, double toHz, std::uint32_t channelCount) {
  if (!wholeRate(fromHz) || !wholeRate(toHz) || channelCount == 0 || channelCount > 8) return nullptr;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, static_cast<int>(channelCount));
  SwrContext* context = nullptr;
  const int made = swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(toHz), &layout,
                                       AV_SAMPLE_FMT_FLT, static_cast<int>(fromHz), 0, nullptr);
  av_channel_layout_uninit(&layout);
  if (made < 0 || context == nullptr || swr_init(context) < 0) {
    // swr_free accepts a null context, so this one path serves failed allocation and failed
    // initialisation.
    swr_free(&context);
    return nullptr;
  }
  return std::make_unique<SwrAudioResampler>(context, fromHz, toHz, channelCount);
}

}  // namespace platform::audio
