#include "platform/media/MovieWriter.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/media/FfmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

// The strings are values of libx264's "profile" option. A value outside the enum ends at "high".
const char* profileName(H264Profile profile) {
  switch (profile) {
    case H264Profile::baseline:
      return "baseline";
    case H264Profile::main:
      return "main";
    case H264Profile::high:
      return "high";
  }
  return "high";
}

// Throws at the first broken rule, before an encoder or output file exists. Width and height must
// be even because 4:2:0 chroma has half the size in each direction: 1920x1080 has 960x540 chroma
// planes, while a width of 1919 has no whole half.
void validate(const MovieWriterSettings& s) {
  const MovieVideoSettings& v = s.video;
  auto bad = [](const std::string& what) { throw MediaError(MediaErrorCode::invalidSettings, what); };
  if (v.width <= 0 || v.height <= 0 || v.width % 2 != 0 || v.height % 2 != 0 || v.width > 8192 ||
      v.height > 8192)
    bad("video size must be even and between 2 and 8192");
  if (v.frameRate.num <= 0 || v.frameRate.den <= 0) bad("frame rate must be positive");
  // A numerator of 0 means the time base is not set and is accepted only as 0/1; videoTimeBase()
  // then derives one from the frame rate.
  if (v.timeBase.num < 0 || v.timeBase.den <= 0 || (v.timeBase.num == 0 && v.timeBase.den != 1))
    bad("time base must be positive");
  if (v.bitRate <= 0 || v.keyFrameInterval <= 0 || v.encoderThreads < 0) bad("bit rate, key-frame interval");
  if (s.maxQueuedVideoFrames <= 0) bad("queue length must be positive");
  if (s.audio) {
    const MovieAudioSettings& a = *s.audio;
    if (a.inputSampleRate < 8000 || a.inputSampleRate > 192000 || a.sampleRate < 8000 || a.sampleRate > 96000)
      bad("audio sample rate out of range");
    if (a.inputChannels < 1 || a.inputChannels > 8 || a.channels < 1 || a.channels > 2)
      bad("audio channel count out of range");
    if (a.bitRate <= 0) bad("audio bit rate must be positive");
  }
}

}  // namespace

bool movieEncodingAvailable() {
  return avcodec_find_encoder_by_name("libx264") != nullptr &&
         avcodec_find_encoder(AV_CODEC_ID_AAC) != nullptr;
}

struct MovieWriter::Impl {
  struct Item {
    enum class Kind { video, audio } kind = Kind::video;
    std::vector<std::uint8_t> bytes;
    // A frame left in caller memory, and what hands that memory back (run when the item dies).
    const std::uint8_t* external = nullptr;
    std::int64_t externalStride = 0;
    std::shared_ptr<void> releaseGuard;
    std::int64_t pts = 0;         // video
    bool repeat = false;          // video: the last frame again, without new pixels
    std::int64_t frameCount = 0;  // audio
    PcmSampleFormat format = PcmSampleFormat::float32Interleaved;
  };

  MovieWriterSettings settings;
  std::filesystem::path output;

  // The FFmpeg objects have no lock of their own: the constructing thread creates them before the
  // worker starts, the worker alone uses them while it runs, and they are freed after it has been
  // joined. Code on the producer side must not touch them.
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* yuv = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;
  std::int64_t audioPts = 0;  // samples sent to the audio encoder

  std::mutex mutex;
  std::condition_variable wake;      // worker: an item or finish arrived
  std::condition_variable progress;  // producer: room in the queue, or the worker stopped
  std::deque<Item> queue;
  std::vector<std::vector<std::uint8_t>> pool;
  // Video items appended but not yet encoded, including the one the worker holds. With a limit of
  // 3, one frame can be in the encoder and two in the queue before an append waits.
  int queuedVideo = 0;
  bool finishing = false;
  bool abandon = false;
  bool workerDone = false;
  std::optional<Error> failure;
  std::atomic<State> state{State::writing};
  std::atomic<std::int64_t> videoFrames{0};
  std::atomic<std::int64_t> audioSamples{0};
  // The lowest possible value lets the first frame have nearly any timestamp, negative ones
  // included. The minimum itself, which FFmpeg uses for "no timestamp", is rejected by the
  // comparison in enqueueVideo().
  std::int64_t lastPts = std::numeric_limits<std::int64_t>::min();
  std::thread worker;

  ~Impl() { release(); }

  // Works on a partly opened writer too, because each free either accepts null or is guarded. pb
  // is still set here only when finishStreams() did not get as far as closing the file.
  void release() {
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    fifo = nullptr;
    av_frame_free(&yuv);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
      format = nullptr;
    }
  }

  std::size_t frameBytes() const {
    return static_cast<std::size_t>(settings.video.width) * static_cast<std::size_t>(settings.video.height) *
           4;
  }

  // Without an explicit time base, one tick is one frame: 30/1 frames per second gives 1/30, and
  // 30000/1001 gives 1001/30000, so callers can count pts as 0, 1, 2. With an explicit base, pts
  // must be in its units.
  MediaRational videoTimeBase() const {
    const MovieVideoSettings& v = settings.video;
    if (v.timeBase.num > 0) return v.timeBase;
    return MediaRational{v.frameRate.den, v.frameRate.num};
  }

  void open() {
    const MovieVideoSettings& v = settings.video;
    const std::string path = output.string();
    checkAv(avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()), MediaErrorCode::openFailed,
            "cannot create an MPEG-4 container");

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) throw MediaError(MediaErrorCode::encoderUnavailable, "FFmpeg has no libx264 encoder");
    video = avcodec_alloc_context3(h264);
    if (!video) throw MediaError(MediaErrorCode::openFailed, "cannot allocate the H.264 encoder");
    const MediaRational tb = videoTimeBase();
    video->width = v.width;
    video->height = v.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{tb.num, tb.den};
    video->framerate = AVRational{v.frameRate.num, v.frameRate.den};
    video->bit_rate = v.bitRate;
    video->gop_size = v.keyFrameInterval;
    if (v.maxBFrames >= 0) video->max_b_frames = v.maxBFrames;
    video->keyint_min = 1;
    video->thread_count = v.encoderThreads;
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_BT709;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_BT709;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checkAv(av_opt_set(video->priv_data, "preset", v.preset.c_str(), 0), MediaErrorCode::invalidSettings,
            "unknown libx264 preset");
    checkAv(av_opt_set(video->priv_data, "profile", profileName(v.profile), 0),
            MediaErrorCode::invalidSettings, "unknown H.264 profile");
    checkAv(avcodec_open2(video, h264, nullptr), MediaErrorCode::openFailed, "cannot open the H.264 encoder");
    videoStream = avformat_new_stream(format, nullptr);
    if (!videoStream) throw MediaError(MediaErrorCode::openFailed, "cannot add the video stream");
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    checkAv(avcodec_parameters_from_context(videoStream->codecpar, video), MediaErrorCode::openFailed,
            "video stream parameters");

    scaler = sws_getContext(v.width, v.height, AV_PIX_FMT_BGRA, v.width, v.height, AV_PIX_FMT_YUV420P,
                            SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) throw MediaError(MediaErrorCode::openFailed, "cannot create the BGRA to YUV converter");
    // Full-range BGRA in, limited-range BT.709 out, matching the stream's colour tags.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    yuv = av_frame_alloc();
    if (!yuv) throw MediaError(MediaErrorCode::openFailed, "cannot allocate a video frame");
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = v.width;
    yuv->height = v.height;
    checkAv(av_frame_get_buffer(yuv, 0), MediaErrorCode::openFailed, "cannot allocate a video frame");

    if (settings.audio) openAudio(*settings.audio);

    packet = av_packet_alloc();
    if (!packet) throw MediaError(MediaErrorCode::openFailed, "cannot allocate a packet");
    if (!(format->oformat->flags & AVFMT_NOFILE))
      checkAv(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), MediaErrorCode::openFailed,
              "cannot create " + path);
    checkAv(avformat_write_header(format, nullptr), MediaErrorCode::writeFailed, "cannot write the header");
    headerWritten = true;
  }

  // Sets up the audio path: interleaved input goes through the resampler, which changes rate,
  // channel count and sample format in one step, then into a FIFO that cuts it into the encoder's
  // frame size. It must run before the header is written.
  void openAudio(const MovieAudioSettings& a) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) throw MediaError(MediaErrorCode::encoderUnavailable, "FFmpeg has no AAC encoder");
    audio = avcodec_alloc_context3(aac);
    if (!audio) throw MediaError(MediaErrorCode::openFailed, "cannot allocate the AAC encoder");
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = a.sampleRate;
    av_channel_layout_default(&audio->ch_layout, a.channels);
    audio->bit_rate = a.bitRate;
    audio->time_base = AVRational{1, a.sampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checkAv(avcodec_open2(audio, aac, nullptr), MediaErrorCode::openFailed, "cannot open the AAC encoder");
    audioStream = avformat_new_stream(format, nullptr);
    if (!audioStream) throw MediaError(MediaErrorCode::openFailed, "cannot add the audio stream");
    audioStream->time_base = audio->time_base;
    checkAv(avcodec_parameters_from_context(audioStream->codecpar, audio), MediaErrorCode::openFailed,
            "audio stream parameters");

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, a.inputChannels);
    const AVSampleFormat inFormat =
        a.inputFormat == PcmSampleFormat::float32Interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    const int made = swr_alloc_set_opts2(&resampler, &audio->ch_layout, AV_SAMPLE_FMT_FLTP, a.sampleRate,
                                         &inLayout, inFormat, a.inputSampleRate, 0, nullptr);
    // Released before the result is checked, so a failure does not leak the layout.
    av_channel_layout_uninit(&inLayout);
    checkAv(made, MediaErrorCode::openFailed, "cannot create the audio converter");
    checkAv(swr_init(resampler), MediaErrorCode::openFailed, "cannot start the audio converter");
    // An encoder without a fixed frame size reports 0; 1024 samples are used then. The FIFO starts
    // with room for four such frames and grows when a write needs more.
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, a.channels, frameSize * 4);
    audioFrame = av_frame_alloc();
    if (!fifo || !audioFrame) throw MediaError(MediaErrorCode::openFailed, "cannot allocate audio buffers");
    audioFrame->format = AV_SAMPLE_FMT_FLTP;
    audioFrame->nb_samples = frameSize;
    audioFrame->sample_rate = a.sampleRate;
    checkAv(av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout), MediaErrorCode::openFailed,
            "audio frame layout");
    checkAv(av_frame_get_buffer(audioFrame, 0), MediaErrorCode::openFailed, "cannot allocate an audio frame");
  }

  // Sends one frame (or the flush, null) and writes every packet the encoder has ready.
  void encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
    // The loop below empties the encoder after each send, so the next send finds it ready for
    // input. EAGAIN there means it wants more frames before giving a packet; EOF means a flush is
    // complete.
    checkAv(avcodec_send_frame(encoder, frame), MediaErrorCode::encodeFailed, "encoder refused a frame");
    for (;;) {
      const int got = avcodec_receive_packet(encoder, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      checkAv(got, MediaErrorCode::encodeFailed, "encoder failed");
      // Packets carry encoder ticks, but the muxer expects stream ticks. If it chose 1/15360 for a
      // 1/30 encoder, pts 30 becomes 15360, still one second.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      checkAv(written, MediaErrorCode::writeFailed, "cannot write to the movie file");
      // avio buffers its writes; a full disk shows up in its error flag.
      if (format->pb && format->pb->error < 0)
        checkAv(format->pb->error, MediaErrorCode::writeFailed, "cannot write to the movie file");
    }
  }

  void encodeVideo(Item& item) {
    if (item.repeat) {
      // The converted picture of the last frame is still in `yuv` (made writable keeps it).
      if (videoFrames == 0) return;
      checkAv(av_frame_make_writable(yuv), MediaErrorCode::encodeFailed, "video frame not writable");
      yuv->pts = item.pts;
      encode(video, videoStream, yuv);
      ++videoFrames;
      return;
    }
    checkAv(av_frame_make_writable(yuv), MediaErrorCode::encodeFailed, "video frame not writable");
    const std::uint8_t* src[1] = {item.external ? item.external : item.bytes.data()};
    const int stride[1] = {item.external ? static_cast<int>(item.externalStride) : settings.video.width * 4};
    const int rows = sws_scale(scaler, src, stride, 0, settings.video.height, yuv->data, yuv->linesize);
    if (rows != settings.video.height) throw MediaError(MediaErrorCode::encodeFailed, "BGRA to YUV failed");
    yuv->pts = item.pts;
    encode(video, videoStream, yuv);
    ++videoFrames;
  }

  // Whole encoder frames from the FIFO; with `flush` also the zero-padded remainder.
  void drainAudioFifo(bool flush) {
    const int frameSize = audioFrame->nb_samples;
    // With a frame size of 1024 and 2500 samples waiting, two frames go out and 452 samples stay
    // for the next call. With flush, those go out too, followed by 572 samples of silence.
    while (av_audio_fifo_size(fifo) >= frameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
      checkAv(av_frame_make_writable(audioFrame), MediaErrorCode::encodeFailed, "audio frame not writable");
      const int available = std::min(av_audio_fifo_size(fifo), frameSize);
      const int read = av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), available);
      if (read != available) throw MediaError(MediaErrorCode::encodeFailed, "audio FIFO read failed");
      if (available < frameSize)
        av_samples_set_silence(audioFrame->data, available, frameSize - available,
                               audio->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
      audioFrame->pts = audioPts;
      // Timestamps advance by the full frame, padding included, while audioSamples counts real
      // samples only: 2500 samples in three frames leave audioPts at 3072 and audioSamples at
      // 2500.
      audioPts += frameSize;
      encode(audio, audioStream, audioFrame);
      audioSamples += available;
    }
  }

  // Resamples one chunk and appends the result to the FIFO. A null input with 0 frames makes the
  // resampler give up the samples it still holds, which finishStreams() uses at the end. Output
  // can be shorter than the input suggests, because the resampler keeps some back for its filter.
  void convertAudio(const std::uint8_t* input, int frames) {
    const std::int64_t outMax = swr_get_out_samples(resampler, frames);
    if (outMax < 0 || outMax > std::numeric_limits<int>::max())
      throw MediaError(MediaErrorCode::encodeFailed, "audio converter size");
    uint8_t** converted = nullptr;
    int lineSize = 0;
    // swr_get_out_samples() gives an upper bound, which can be 0. At least one sample is allocated
    // because FFmpeg refuses an empty buffer.
    checkAv(av_samples_alloc_array_and_samples(&converted, &lineSize, audio->ch_layout.nb_channels,
                                               static_cast<int>(std::max<std::int64_t>(outMax, 1)),
                                               AV_SAMPLE_FMT_FLTP, 0),
            MediaErrorCode::encodeFailed, "audio buffer");
    const std::uint8_t* in[1] = {input};
    const int got = swr_convert(resampler, converted, static_cast<int>(outMax), input ? in : nullptr, frames);
    int pushed = 0;
    if (got > 0) pushed = av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), got);
    // The first pointer owns the sample block of all channels, and the second free releases the
    // pointer array. Both come before the checks so that a throw cannot leak them.
    av_freep(&converted[0]);
    av_freep(&converted);
    checkAv(got, MediaErrorCode::encodeFailed, "audio conversion failed");
    if (got > 0 && pushed != got) throw MediaError(MediaErrorCode::encodeFailed, "audio FIFO write failed");
  }

  void encodeAudio(Item& item) {
    // Chunks stay within int range for FFmpeg; appendAudio has split larger ones.
    convertAudio(item.bytes.data(), static_cast<int>(item.frameCount));
    drainAudioFifo(false);
  }

  // Empties each stage into the next: resampler, FIFO, audio encoder, then video encoder. The
  // trailer must come last because it holds the index of all packets, without which players cannot
  // open an MP4. Flushing and closing are checked as well, since buffered data may fail to reach
  // the disk only then.
  void finishStreams() {
    if (audio) {
      convertAudio(nullptr, 0);  // what the resampler still holds
      drainAudioFifo(true);
      encode(audio, audioStream, nullptr);
    }
    encode(video, videoStream, nullptr);
    checkAv(av_write_trailer(format), MediaErrorCode::writeFailed, "cannot write the movie trailer");
    if (format->pb) {
      avio_flush(format->pb);
      if (format->pb->error < 0)
        checkAv(format->pb->error, MediaErrorCode::writeFailed, "cannot flush the movie");
      checkAv(avio_closep(&format->pb), MediaErrorCode::writeFailed, "cannot close the movie file");
    }
  }

  // The worker's loop. It holds the mutex while looking at shared state and releases it for
  // encoding, so producers can append meanwhile. Errors are carried out of the unlocked part in a
  // local and recorded by fail() once the mutex is held again.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return abandon || finishing || !queue.empty(); });
      // Tested before the queue, so an abandoned writer skips waiting items. finishing is honoured
      // only when the queue is empty, so everything appended before finish() is encoded.
      if (abandon) break;
      if (queue.empty() && finishing) {
        lock.unlock();
        std::optional<Error> error;
        try {
          finishStreams();
        } catch (const MediaError& e) {
          error = e.error();
        }
        lock.lock();
        if (error) fail(*error);
        break;
      }
      Item item = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      std::optional<Error> error;
      try {
        if (item.kind == Item::Kind::video)
          encodeVideo(item);
        else
          encodeAudio(item);
      } catch (const MediaError& e) {
        error = e.error();
      }
      lock.lock();
      item.releaseGuard.reset();
      if (item.kind == Item::Kind::video) {
        --queuedVideo;
        // Keeps up to four frame buffers for takeFrameBuffer(). The size test leaves out items
        // with external memory, whose bytes are empty.
        if (item.bytes.size() == frameBytes() && pool.size() < 4) pool.push_back(std::move(item.bytes));
      }
      if (error) {
        fail(*error);
        break;
      }
      progress.notify_all();
    }
    // Set before the queue is swapped out and the mutex released: from here on throwIfUnusable()
    // rejects appends, so no item can enter a queue that nobody reads.
    workerDone = true;
    std::deque<Item> dropped;
    dropped.swap(queue);
    lock.unlock();
    dropped.clear();  // hands external frames back, outside the lock
    lock.lock();
    queuedVideo = 0;
    progress.notify_all();
  }

  // With the mutex held.
  void fail(Error error) {
    // The first error is kept, so callers see the cause rather than a consequence.
    if (!failure) failure = std::move(error);
    state = State::failed;
  }

  // Queues a video item, waiting while the queue is full (the back-pressure); throws, without
  // queueing, when the writer cannot take it.
  void enqueueVideo(Item item) {
    std::unique_lock lock(mutex);
    throwIfUnusable();
    if (item.pts <= lastPts) throw MediaError(MediaErrorCode::invalidInput, "video pts must increase");
    // A stopped worker also ends the wait, because it will make no more room. The state is
    // therefore checked again after waking; without that, a frame could be queued after a failure.
    progress.wait(lock, [&] { return failure || workerDone || queuedVideo < settings.maxQueuedVideoFrames; });
    throwIfUnusable();
    lastPts = item.pts;
    queue.push_back(std::move(item));
    ++queuedVideo;
    lock.unlock();
    wake.notify_all();
  }

  void throwIfUnusable() {
    // Needs the mutex. A stored failure comes first, so callers get the worker's own error instead
    // of the general wrongState.
    if (failure) throw MediaError(*failure);
    if (finishing || workerDone)
      throw MediaError(MediaErrorCode::wrongState, "the movie is already finished");
  }
};

// The worker starts last because it uses what open() has built. If anything throws earlier, there
// is no thread to join, and destroying impl_ frees the FFmpeg objects.
MovieWriter::MovieWriter(const std::filesystem::path& output, MovieWriterSettings settings)
    : impl_(std::make_unique<Impl>()) {
  quietFfmpegLog();
  validate(settings);
  impl_->settings = std::move(settings);
  impl_->output = output;
  impl_->open();
  impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

// Without a preceding finish(), the worker is told to stop after its current item, and the file
// stays without a trailer. After finish(), the thread has already been joined. Joining here is
// needed before impl_ is destroyed, as the worker uses it through a plain pointer.
MovieWriter::~MovieWriter() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->abandon = !impl_->finishing;
  }
  impl_->wake.notify_all();
  if (impl_->worker.joinable()) impl_->worker.join();
}

const MovieWriterSettings& MovieWriter::settings() const { return impl_->settings; }

MovieWriter::State MovieWriter::state() const { return impl_->state.load(); }

// True means a video append would not wait at this moment. With several producers, another one may
// take the place before the caller appends.
bool MovieWriter::isReadyForMoreMediaData() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->failure && !impl_->finishing && !impl_->workerDone &&
         impl_->queuedVideo < impl_->settings.maxQueuedVideoFrames;
}

// Returns a buffer of exactly frameBytes(), 8294400 for 1920x1080. A reused one still holds an old
// picture and only a new one is zeroed, so callers must fill it completely.
std::vector<std::uint8_t> MovieWriter::takeFrameBuffer() {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->pool.empty()) {
      std::vector<std::uint8_t> buffer = std::move(impl_->pool.back());
      impl_->pool.pop_back();
      return buffer;
    }
  }
  return std::vector<std::uint8_t>(impl_->frameBytes());
}

void MovieWriter::appendVideoFrame(std::vector<std::uint8_t> bgraFrame, std::int64_t pts) {
  if (bgraFrame.size() != impl_->frameBytes())
    throw MediaError(MediaErrorCode::invalidInput, "frame buffer of the wrong size");
  Impl::Item item;
  item.kind = Impl::Item::Kind::video;
  item.bytes = std::move(bgraFrame);
  item.pts = pts;
  impl_->enqueueVideo(std::move(item));
}

// Copies the rows into a packed buffer, so the caller may reuse its memory on return. For a width
// of 1920, a row is 7680 bytes; with a stride of 8192, the 512 bytes of padding after each row are
// skipped. The copying happens outside the mutex.
void MovieWriter::appendVideoFrame(const std::uint8_t* bgra, std::int64_t strideBytes, std::int64_t pts) {
  const std::int64_t rowBytes = static_cast<std::int64_t>(impl_->settings.video.width) * 4;
  if (!bgra || strideBytes < rowBytes) throw MediaError(MediaErrorCode::invalidInput, "frame rows too short");
  std::vector<std::uint8_t> buffer = takeFrameBuffer();
  for (int y = 0; y < impl_->settings.video.height; ++y)
    std::memcpy(buffer.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes),
                bgra + static_cast<std::int64_t>(y) * strideBytes, static_cast<std::size_t>(rowBytes));
  appendVideoFrame(std::move(buffer), pts);
}

// Queues the frame without copying, so the pixels must stay valid and unchanged until release
// runs. The guard holds a null pointer, but a shared_ptr calls its deleter even then. Once moved
// into the item, it follows it: release runs on the worker after encoding, or on the calling
// thread when the frame is rejected.
void MovieWriter::appendVideoFrame(const std::uint8_t* bgra, std::int64_t strideBytes, std::int64_t pts,
                                   std::function<void()> release) {
  // Whatever happens below, the memory goes back exactly once.
  std::shared_ptr<void> guard(nullptr, [release = std::move(release)](void*) {
    if (release) release();
  });
  const std::int64_t rowBytes = static_cast<std::int64_t>(impl_->settings.video.width) * 4;
  if (!bgra || strideBytes < rowBytes || strideBytes > std::numeric_limits<int>::max())
    throw MediaError(MediaErrorCode::invalidInput, "frame rows too short");
  Impl::Item item;
  item.kind = Impl::Item::Kind::video;
  item.external = bgra;
  item.externalStride = strideBytes;
  item.releaseGuard = std::move(guard);
  item.pts = pts;
  impl_->enqueueVideo(std::move(item));
}

void MovieWriter::repeatLastVideoFrame(std::int64_t pts) {
  Impl::Item item;
  item.kind = Impl::Item::Kind::video;
  item.repeat = true;
  item.pts = pts;
  impl_->enqueueVideo(std::move(item));
}

void MovieWriter::appendAudio(const float* samples, std::int64_t frameCount) {
  appendAudioBytes(samples, frameCount, sizeof(float), PcmSampleFormat::float32Interleaved);
}

void MovieWriter::appendAudio(const std::int16_t* samples, std::int64_t frameCount) {
  appendAudioBytes(samples, frameCount, sizeof(std::int16_t), PcmSampleFormat::int16Interleaved);
}

// Copies the samples, so the caller's memory is free on return. Audio does not count towards
// queuedVideo and does not wait for room. A frame here is one sample for each input channel: 8
// bytes for stereo float. A count of 0 queues nothing.
void MovieWriter::appendAudioBytes(const void* samples, std::int64_t frameCount, std::int64_t bytesPerSample,
                                   PcmSampleFormat format) {
  if (!impl_->settings.audio) throw MediaError(MediaErrorCode::wrongState, "this movie has no audio stream");
  const MovieAudioSettings& a = *impl_->settings.audio;
  if (format != a.inputFormat)
    throw MediaError(MediaErrorCode::invalidInput, "audio in the wrong sample format");
  if (frameCount < 0 || (frameCount > 0 && !samples))
    throw MediaError(MediaErrorCode::invalidInput, "negative audio frame count");
  const std::int64_t bytesPerFrame = bytesPerSample * a.inputChannels;
  constexpr std::int64_t kChunkFrames = 1 << 16;
  const auto* bytes = static_cast<const std::uint8_t*>(samples);
  // Splits long input into chunks of 65536 frames: 150000 frames become 65536, 65536 and 18928.
  for (std::int64_t done = 0; done < frameCount; done += kChunkFrames) {
    const std::int64_t frames = std::min(kChunkFrames, frameCount - done);
    Impl::Item item;
    item.kind = Impl::Item::Kind::audio;
    item.format = format;
    item.frameCount = frames;
    item.bytes.assign(bytes + done * bytesPerFrame, bytes + (done + frames) * bytesPerFrame);
    {
      // Locked for each chunk, so the worker can start on early ones. If it fails in between, this
      // call throws although earlier chunks were queued.
      std::lock_guard lock(impl_->mutex);
      impl_->throwIfUnusable();
      impl_->queue.push_back(std::move(item));
    }
    impl_->wake.notify_all();
  }
}

// Blocks until the queue is encoded and the file closed, then throws if the worker failed at any
// time. A second call after success throws wrongState; after a failure it throws that failure
// again.
void MovieWriter::finish() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->failure) {
      // The worker has stopped already.
    } else if (impl_->finishing) {
      throw MediaError(MediaErrorCode::wrongState, "the movie is already finished");
    }
    impl_->finishing = true;
  }
  impl_->wake.notify_all();
  // The mutex must be free here, since run() needs it to end. A repeated call finds the thread no
  // longer joinable and skips the join.
  if (impl_->worker.joinable()) impl_->worker.join();
  std::lock_guard lock(impl_->mutex);
  if (impl_->failure) {
    impl_->state = State::failed;
    throw MediaError(*impl_->failure);
  }
  impl_->state = State::finished;
}

// This count and the next are atomics, so they can be read during encoding without waiting for the
// mutex.
std::int64_t MovieWriter::encodedVideoFrames() const { return impl_->videoFrames.load(); }

std::int64_t MovieWriter::encodedAudioSamples() const { return impl_->audioSamples.load(); }

}  // namespace platform
