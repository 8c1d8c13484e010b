#pragma once

// Decoding what a writer wrote with FFmpeg itself, the independent check of its output. Header
// only; the test program links FFmpeg.

#include <filesystem>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace test_support {

// Decodes the best stream of `type` in `movie` and hands each frame, in order, to `onFrame`, until
// it returns false or the stream ends. False when the file or the stream cannot be opened.
inline bool decodeFrames(const std::filesystem::path& movie, AVMediaType type,
                         const std::function<bool(const AVFrame&)>& onFrame) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, movie.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
  AVCodecContext* decoder = nullptr;
  if (stream >= 0) {
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
  }
  if (decoder == nullptr) {
    avformat_close_input(&format);
    return false;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool more = true;
  const auto take = [&] {
    while (more && avcodec_receive_frame(decoder, frame) == 0) more = onFrame(*frame);
  };
  while (more && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    take();
  }
  if (more) {
    avcodec_send_packet(decoder, nullptr);
    take();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return true;
}

}  // namespace test_support
