/*
 * Opens a movie with libavformat, copies container and stream properties into a MovieInfo, then
 * reads the file to its end to count packets per stream. Nothing is decoded. Entries in streams
 * keep the container's order, which lets a packet's stream index select its entry directly.
 */
#include "platform/media/MovieReader.h"

#include <system_error>

#include "platform/media/FfmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform {

// The result points into streams, so it is valid only while this MovieInfo lives and the vector is
// unchanged.
const MediaStreamInfo* MovieInfo::firstStream(MediaStreamKind kind) const {
  for (const MediaStreamInfo& stream : streams)
    if (stream.kind == kind) return &stream;
  return nullptr;
}

MovieInfo readMovieInfo(const std::filesystem::path& movie) {
  quietFfmpegLog();
  AVFormatContext* format = nullptr;
  const std::string path = movie.string();
  checkAv(avformat_open_input(&format, path.c_str(), nullptr, nullptr), MediaErrorCode::readFailed,
          "cannot open " + path);
  // Closes the input on return and on every throw below. It is set up after the open because
  // avformat_open_input() frees the context itself on failure.
  struct Closer {
    AVFormatContext** format;
    ~Closer() { avformat_close_input(format); }
  } closer{&format};
  checkAv(avformat_find_stream_info(format, nullptr), MediaErrorCode::readFailed, "cannot read the streams");

  MovieInfo info;
  // The container's duration is in AV_TIME_BASE units, microseconds: 2500000 gives 2.5 s. An
  // unknown duration stays 0.
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    info.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(movie, sizeError);
  if (!sizeError) info.fileSizeBytes = static_cast<std::int64_t>(size);

  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    MediaStreamInfo s;
    s.kind = par->codec_type == AVMEDIA_TYPE_VIDEO   ? MediaStreamKind::video
             : par->codec_type == AVMEDIA_TYPE_AUDIO ? MediaStreamKind::audio
                                                     : MediaStreamKind::other;
    s.codec = avcodec_get_name(par->codec_id);
    if (const char* profile = avcodec_profile_name(par->codec_id, par->profile)) s.profile = profile;
    s.width = par->width;
    s.height = par->height;
    if (stream->avg_frame_rate.den > 0) s.frameRate = av_q2d(stream->avg_frame_rate);
    s.sampleRate = par->sample_rate;
    s.channels = par->ch_layout.nb_channels;
    // Stream durations count in the stream's own time base: 46080 at 1/15360 gives 3 s.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      s.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    info.streams.push_back(s);
  }

  AVPacket* packet = av_packet_alloc();
  if (!packet) throw MediaError(MediaErrorCode::readFailed, "cannot allocate a packet");
  for (;;) {
    const int got = av_read_frame(format, packet);
    if (got == AVERROR_EOF) break;
    if (got < 0) {
      // Closer does not cover the packet, so it is freed before checkAv() throws.
      av_packet_free(&packet);
      checkAv(got, MediaErrorCode::readFailed, "cannot read a packet");
    }
    // Some formats reveal streams while being read; packets of those have no entry in info.streams
    // and are not counted.
    if (packet->stream_index >= 0 && static_cast<std::size_t>(packet->stream_index) < info.streams.size())
      ++info.streams[static_cast<std::size_t>(packet->stream_index)].packetCount;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return info;
}

}  // namespace platform
