/*
 * Encodes frames and chip samples into a video file through FFmpeg's function table. Creation
 * opens the output, the encoders and the muxer on the caller's thread and then starts a worker;
 * from there frames and samples are copied into a bounded queue, which the worker empties in
 * order, or are encoded directly when there is no worker. Finishing lets the queue run dry, joins
 * the worker, flushes the encoders and only then puts the file in place, while abandoning drops
 * the queue and discards the file. The first error is kept and stops further encoding.
 */
#include "host/video/video_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/pcm.h"
#include "audio/resampler.h"
#include "host/core/screenshot.h"
#include "host/core/text_screen.h"
#include "host/video/ffmpeg_api.h"
#include "pc/worker_thread.h"
#include "shell/output_file.h"

namespace host::video {

namespace {

constexpr int kChipRateHz = 49716;
constexpr int kEncoderThreads = 4;
// Two seconds of frames, the longest a player has to decode from a keyframe to reach a point in
// the lossy files.
constexpr int kKeyframeFrames = 2 * kFrameRateHz;

std::string av_text(const FfmpegApi& av, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av.av_strerror(code, text, sizeof text);
  return text;
}

struct Names {
  const char* format;
  const char* video_codec;
  const char* audio_codec;
};

// The names are FFmpeg's own for muxers and encoders. The lossless case leaves the switch for the
// last return, so the function has a result on every path.
Names names_of(VideoKind kind) {
  switch (kind) {
    case VideoKind::mp4:
      return {"mp4", "libx264", "aac"};
    case VideoKind::webm:
      return {"webm", "libvpx-vp9", "libopus"};
    case VideoKind::lossless:
      break;
  }
  return {"matroska", "ffv1", "flac"};
}

}  // namespace

// Draws the frame at its own size, then enlarges it by nearest neighbour, so pixels stay
// hard-edged. `out` is resized to width x height and may be reused between calls.
void scale_frame(const pc::Frame& frame, int width, int height, std::vector<std::uint32_t>& out) {
  std::vector<std::uint32_t> source;
  int source_w = kTextWidth, source_h = kTextHeight;
  if (frame.graphics) {
    source_w = kScreenWidth;
    source_h = kScreenHeight;
    const auto rgb = palette_rgb8(frame);
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      // As a little-endian word this lies in memory as blue, green, red and a filler byte, the
      // order of AV_PIX_FMT_BGR0.
      colours[i] = 0xFF000000u | std::uint32_t{rgb[i * 3]} << 16 |
                   std::uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
    }
    // Filling with colour 0 first covers a frame that holds fewer pixels than the screen; surplus
    // pixels are cut off by the min below.
    source.assign(static_cast<std::size_t>(source_w) * source_h, colours[0]);
    const std::size_t n = std::min(frame.pixels.size(), source.size());
    for (std::size_t i = 0; i < n; ++i) source[i] = colours[frame.pixels[i]];
  } else {
    render_text(frame, source);
  }
  std::vector<int> column(static_cast<std::size_t>(width));
  // The source column for each output column, worked out once for all rows: from 320 to 960 wide,
  // x = 5 takes column 5 * 320 / 960 = 1.
  for (int x = 0; x < width; ++x) column[x] = x * source_w / width;
  out.resize(static_cast<std::size_t>(width) * height);
  int last_line = -1;
  for (int y = 0; y < height; ++y) {
    const int line = y * source_h / height;
    std::uint32_t* row = out.data() + static_cast<std::size_t>(y) * width;
    // Output rows that show the same source line are copies of the row above. The start value -1
    // matches no line, so the first row is always built.
    if (line == last_line) {
      std::memcpy(row, row - width, static_cast<std::size_t>(width) * sizeof *row);
      continue;
    }
    const std::uint32_t* from = source.data() + static_cast<std::size_t>(line) * source_w;
    for (int x = 0; x < width; ++x) row[x] = from[column[x]];
    last_line = line;
  }
}

// The libraries' side: the muxer, the two encoders and the conversions, on the writer's thread.
struct VideoWriter::Encoder {
  const FfmpegApi* av = nullptr;
  VideoKind kind = VideoKind::lossless;
  Settings settings;
  int width = 0, height = 0;
  // Held here until finish() or abandon() moves it out, because the file must be closed through
  // `format` before it is committed or discarded.
  std::unique_ptr<shell::OutputFile> out;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  // Both streams belong to `format` and are freed with it.
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwsContext* to_yuv = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  bool header_written = false;
  std::vector<std::uint32_t> rgb;
  ::audio::Resampler resampler;  // empty at the chip's own rate
  std::vector<float> resampled;
  std::vector<std::int16_t> pcm;
  std::vector<std::int16_t> pending;  // less than an audio frame, waiting for more
  int audio_frame_samples = 0;
  std::int64_t audio_pts = 0;
  std::string error;  // the first thing that went wrong, "PATH: what"

  // Also runs after an open that stopped halfway: the pointers start as null, which FFmpeg's free
  // functions accept. The I/O context is closed separately, as avformat_free_context leaves it
  // open.
  ~Encoder() {
    av->avcodec_free_context(&video);
    av->avcodec_free_context(&audio);
    av->av_frame_free(&picture);
    av->av_frame_free(&sound);
    av->av_packet_free(&packet);
    av->sws_freeContext(to_yuv);
    if (format) {
      if (format->pb) av->avio_closep(&format->pb);
      av->avformat_free_context(format);
    }
  }

  bool fail(const std::string& what) {
    // Later failures are often consequences of the first, so only the first is kept. Returning
    // false lets callers write `return fail(...)`.
    if (error.empty()) error = out->target().string() + ": " + what;
    return false;
  }
  bool fail(const std::string& what, int code) { return fail(what + ": " + av_text(*av, code)); }

  bool open_video(const char* codec_name) {
    const AVCodec* codec = av->avcodec_find_encoder_by_name(codec_name);
    if (!codec) return fail(std::string("this FFmpeg has no ") + codec_name + " encoder");
    video_stream = av->avformat_new_stream(format, nullptr);
    video = av->avcodec_alloc_context3(codec);
    if (!video_stream || !video) return fail("out of memory");
    video->width = width;
    video->height = height;
    // One tick is one retrace, so a frame's index can serve directly as its timestamp.
    video->time_base = {1, kFrameRateHz};
    video->framerate = {kFrameRateHz, 1};
    video->sample_aspect_ratio = {1, 1};
    video->thread_count = kEncoderThreads;
    AVDictionary* options = nullptr;
    if (kind == VideoKind::lossless) {
      // Takes the scaled pixels as they are, so no colour conversion loses anything.
      video->pix_fmt = AV_PIX_FMT_BGR0;
      av->av_dict_set(&options, "level", "3", 0);
      av->av_dict_set(&options, "slicecrc", "1", 0);
    } else {
      video->pix_fmt = AV_PIX_FMT_YUV420P;
      video->gop_size = kKeyframeFrames;
      // The converter below is left at its defaults, BT.601 and limited range; these two fields
      // tell players the same, so that colours come out right.
      video->colorspace = AVCOL_SPC_SMPTE170M;
      video->color_range = AVCOL_RANGE_MPEG;
      if (kind == VideoKind::mp4) {
        av->av_dict_set(&options, "preset", "veryfast", 0);
        av->av_dict_set(&options, "crf", "18", 0);
      } else {
        // For libvpx-vp9 a bit rate of zero makes crf a constant quality instead of a cap on top
        // of a rate target.
        video->bit_rate = 0;
        av->av_dict_set(&options, "deadline", "realtime", 0);
        av->av_dict_set(&options, "cpu-used", "8", 0);
        av->av_dict_set(&options, "row-mt", "1", 0);
        av->av_dict_set(&options, "crf", "30", 0);
      }
      to_yuv = av->sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
                                  SWS_POINT, nullptr, nullptr, nullptr);
      if (!to_yuv) return fail("no colour conversion to yuv420p");
    }
    // Has to be set before the encoder is opened, which is when it decides whether its headers go
    // to the container or into the packets.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = av->avcodec_open2(video, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening worked.
    av->av_dict_free(&options);
    if (opened < 0) return fail(std::string(codec_name), opened);
    // Copied after opening, because only then does the context hold the encoder's header data for
    // the muxer.
    if (const int r = av->avcodec_parameters_from_context(video_stream->codecpar, video); r < 0) {
      return fail("video parameters", r);
    }
    // Only a wish: writing the header may choose another time base, which is why send() rescales
    // timestamps.
    video_stream->time_base = video->time_base;
    video_stream->avg_frame_rate = video->framerate;
    picture = av->av_frame_alloc();
    if (!picture) return fail("out of memory");
    picture->format = video->pix_fmt;
    picture->width = width;
    picture->height = height;
    if (const int r = av->av_frame_get_buffer(picture, 0); r < 0) return fail("picture", r);
    return true;
  }

  // Sets up one mono channel. The lossless kind keeps the rate from the settings, the lossy ones
  // use kLossyRateHz.
  bool open_audio(const char* codec_name) {
    const AVCodec* codec = av->avcodec_find_encoder_by_name(codec_name);
    if (!codec) return fail(std::string("this FFmpeg has no ") + codec_name + " encoder");
    audio_stream = av->avformat_new_stream(format, nullptr);
    audio = av->avcodec_alloc_context3(codec);
    if (!audio_stream || !audio) return fail("out of memory");
    const int rate_hz = kind == VideoKind::lossless ? settings.rate_hz : kLossyRateHz;
    audio->sample_rate = rate_hz;
    audio->time_base = {1, rate_hz};
    av->av_channel_layout_default(&audio->ch_layout, 1);
    switch (kind) {
      case VideoKind::mp4:
        // FFmpeg's AAC encoder takes planar floats; with one channel the whole sound lies in
        // data[0], as it does for the 16-bit formats.
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->bit_rate = 192000;
        break;
      case VideoKind::webm:
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        audio->bit_rate = 128000;
        break;
      case VideoKind::lossless:
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        break;
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int r = av->avcodec_open2(audio, codec, nullptr); r < 0) {
      return fail(std::string(codec_name), r);
    }
    if (const int r = av->avcodec_parameters_from_context(audio_stream->codecpar, audio); r < 0) {
      return fail("audio parameters", r);
    }
    audio_stream->time_base = audio->time_base;
    // An encoder that takes frames of any length reports a size of 0; 4096 samples is then the
    // working size.
    audio_frame_samples = audio->frame_size > 0 ? audio->frame_size : 4096;
    sound = av->av_frame_alloc();
    if (!sound) return fail("out of memory");
    sound->format = audio->sample_fmt;
    sound->sample_rate = rate_hz;
    sound->nb_samples = audio_frame_samples;
    if (const int r = av->av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout); r < 0) {
      return fail("audio layout", r);
    }
    if (const int r = av->av_frame_get_buffer(sound, 0); r < 0) return fail("audio frame", r);
    // At the chip's own rate the resampler stays empty, and add_samples() takes that as the sign
    // to use the samples directly.
    if (rate_hz != kChipRateHz) {
      std::string why;
      resampler = ::audio::Resampler::fixed(kChipRateHz, rate_hz, why);
      if (!resampler) return fail("resampler: " + why);
    }
    return true;
  }

  // Streams have to exist before the header is written, and the header needs the file open, so the
  // order is muxer, encoders, file, header. What was made before a failure is released by the
  // destructor.
  bool open() {
    const Names n = names_of(kind);
    const std::string write_path = out->write_path().string();
    if (const int r =
            av->avformat_alloc_output_context2(&format, nullptr, n.format, write_path.c_str());
        r < 0) {
      return fail("no " + std::string(n.format) + " muxer", r);
    }
    if (!open_video(n.video_codec)) return false;
    if (settings.sound && !open_audio(n.audio_codec)) return false;
    packet = av->av_packet_alloc();
    if (!packet) return fail("out of memory");
    if (const int r = av->avio_open(&format->pb, write_path.c_str(), AVIO_FLAG_WRITE); r < 0) {
      return fail("cannot be written", r);
    }
    AVDictionary* options = nullptr;
    if (kind == VideoKind::mp4) {
      // The index first, so a page plays it while it loads; a pipe gets fragments instead.
      av->av_dict_set(&options, "movflags",
                      out->direct() ? "frag_keyframe+empty_moov" : "+faststart", 0);
    }
    const int r = av->avformat_write_header(format, &options);
    av->av_dict_free(&options);
    if (r < 0) return fail("cannot be written", r);
    header_written = true;
    return true;
  }

  // Hands `frame` (null: the end) to `codec` and writes the packets it gives back.
  bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (const int r = av->avcodec_send_frame(codec, frame); r < 0) return fail("encoding", r);
    // Takes packets until the encoder wants more input (EAGAIN) or has ended (EOF), so the next
    // frame is not refused because of unread output. A frame may give none, as encoders hold some
    // back.
    for (;;) {
      const int r = av->avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return fail("encoding", r);
      // From encoder ticks to the stream's: with a stream time base of 1/1000, picture 7 of 1/70 s
      // gets timestamp 100.
      av->av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves `packet` blank, so one packet serves the
      // whole recording.
      if (const int w = av->av_interleaved_write_frame(format, packet); w < 0) {
        return fail("cannot be written", w);
      }
    }
  }

  void encode_picture(const pc::Frame& frame, std::int64_t index) {
    if (!error.empty()) return;
    scale_frame(frame, width, height, rgb);
    // The encoder may still hold a reference to the previous picture's buffer; this gives a buffer
    // of our own before it is overwritten.
    if (const int r = av->av_frame_make_writable(picture); r < 0) {
      fail("picture", r);
      return;
    }
    if (to_yuv) {
      const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(rgb.data())};
      const int strides[1] = {width * 4};
      av->sws_scale(to_yuv, planes, strides, 0, height, picture->data, picture->linesize);
    } else {
      for (int y = 0; y < height; ++y) {
        // Copied row by row because FFmpeg may pad rows, making linesize larger than width * 4.
        std::memcpy(picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0],
                    rgb.data() + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width) * 4);
      }
    }
    // Time comes from the index and not from a count of calls: after indices 3 and 5, picture 3
    // stays up for two retraces.
    picture->pts = index;
    send(video, video_stream, picture);
  }

  // Encodes `count` samples of `pending`, from `first` on, as one audio frame.
  void encode_sound(std::size_t first, std::size_t count) {
    if (const int r = av->av_frame_make_writable(sound); r < 0) {
      fail("audio frame", r);
      return;
    }
    sound->nb_samples = static_cast<int>(count);
    const std::int16_t* from = pending.data() + first;
    if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
      auto* to = reinterpret_cast<float*>(sound->data[0]);
      // Maps the 16-bit range to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
      for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<float>(from[i]) / 32768.0f;
    } else {
      std::memcpy(sound->data[0], from, count * sizeof(std::int16_t));
    }
    // The audio time base is one sample, so the timestamp is the number of samples encoded before
    // this frame.
    sound->pts = audio_pts;
    audio_pts += static_cast<std::int64_t>(count);
    send(audio, audio_stream, sound);
  }

  // `pcm` is only a scratch buffer; the converted samples queue up in `pending` until they fill an
  // audio frame.
  void take_pcm(const std::vector<float>& floats) {
    pcm.resize(floats.size());
    ::audio::floats_to_pcm16(floats.data(), floats.size(), settings.volume, pcm.data());
    pending.insert(pending.end(), pcm.begin(), pcm.end());
  }

  void encode_pending() {
    const auto frame = static_cast<std::size_t>(audio_frame_samples);
    std::size_t used = 0;
    // With frames of 1024 and 2,500 samples pending, two are encoded at 0 and 1024 and 452 samples
    // stay for the next call. They are erased in one go after the loop, so the remainder moves
    // only once.
    for (; error.empty() && pending.size() - used >= frame; used += frame) {
      encode_sound(used, frame);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }

  void add_samples(const std::int16_t* native, std::size_t count) {
    // After an error samples are dropped, and without sound there is no audio encoder to take
    // them.
    if (!error.empty() || !audio) return;
    if (resampler) {
      resampled.clear();
      resampler.process(native, count, resampled);
      take_pcm(resampled);
    } else {
      pcm.resize(count);
      ::audio::scaled_pcm16(native, count, settings.volume, pcm.data());
      pending.insert(pending.end(), pcm.begin(), pcm.end());
    }
    encode_pending();
  }

  // The rest of the sound, the encoders' delayed packets and the trailer.
  void close() {
    // After an error no trailer is written; the destructor closes the file and finish() discards
    // it.
    if (!error.empty()) return;
    if (audio) {
      // The resampler still holds the tail of its input, which has to come out before the last
      // audio frame is cut.
      if (resampler) {
        resampled.clear();
        resampler.drain(resampled);
        take_pcm(resampled);
      }
      encode_pending();
      if (!pending.empty() && error.empty()) {
        // An encoder without this capability needs a full last frame: 1,000 samples left with
        // frames of 1024 get 24 zeros.
        if (!(audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
          pending.resize(static_cast<std::size_t>(audio_frame_samples), 0);
        }
        encode_sound(0, pending.size());
        pending.clear();
      }
      if (error.empty()) send(audio, audio_stream, nullptr);
    }
    // Both encoders are flushed before the trailer, since no packet can follow it.
    if (error.empty()) send(video, video_stream, nullptr);
    if (!error.empty()) return;
    if (const int r = av->av_write_trailer(format); r < 0) {
      fail("cannot be written", r);
      return;
    }
    // Closing writes out what is still buffered, so a full disk may show only here and the result
    // has to be checked.
    if (const int r = av->avio_closep(&format->pb); r < 0) fail("cannot be written", r);
  }
};

std::unique_ptr<VideoWriter> VideoWriter::create(const std::filesystem::path& path,
                                                 const Settings& settings, std::string& error) {
  const auto kind = video_kind(path);
  if (!kind) {
    error = path.string() + ": not a video file's name (.mp4, .webm or .mkv)";
    return nullptr;
  }
  const FfmpegApi* av = ffmpeg_api(error);
  if (!av) {
    error = path.string() + ": " + error;
    return nullptr;
  }
  auto encoder = std::make_unique<Encoder>();
  encoder->av = av;
  encoder->kind = *kind;
  encoder->settings = settings;
  encoder->width = video_width(settings.scale);
  encoder->height = video_height(settings.scale);
  // The output comes before open(), which takes the write path from it and names its target in
  // errors.
  encoder->out = shell::OutputFile::open(path, error);
  if (!encoder->out) return nullptr;
  if (!encoder->open()) {
    // Copied out first, as the text goes away with the encoder.
    error = encoder->error;
    encoder.reset();
    return nullptr;
  }
  std::unique_ptr<VideoWriter> writer(new VideoWriter);
  writer->target_ = path;
  writer->encoder_ = std::move(encoder);
  // Started last, when the worker finds everything it uses in place. It holds a plain pointer to
  // the writer, which the destructor keeps valid by joining the thread first.
  writer->thread_ = pc::start_worker_thread([w = writer.get()] { w->run(); });
  return writer;
}

VideoWriter::~VideoWriter() {
  abandon();
}

void VideoWriter::push(Job job) {
  if (done_) return;
  // Without a worker the job is encoded on the caller's thread before push() returns.
  if (!thread_.joinable()) {
    if (job.is_frame) {
      encoder_->encode_picture(job.frame, job.index);
    } else {
      encoder_->add_samples(job.samples.data(), job.samples.size());
    }
    return;
  }
  std::unique_lock lock(mutex_);
  // A full queue makes the caller wait for the encoder, which bounds the memory held in copied
  // frames.
  changed_.wait(lock, [&] { return jobs_.size() < kMaxJobs; });
  jobs_.push_back(std::move(job));
  // One condition variable serves both the wait for room and the wait for jobs, so all waiters are
  // woken to check their own condition.
  changed_.notify_all();
}

void VideoWriter::frame(const pc::Frame& frame, std::int64_t index) {
  push({.is_frame = true, .frame = frame, .index = index, .samples = {}});
}

void VideoWriter::samples(const std::int16_t* native, std::size_t count) {
  // `audio` is set before the worker starts and stays unchanged while it runs, so it can be read
  // here without the mutex.
  if (count == 0 || !encoder_->audio) return;
  push({.is_frame = false, .frame = {}, .index = 0, .samples = {native, native + count}});
}

void VideoWriter::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty() || closing_; });
      // An empty queue here means closing. When closing without dropping, the jobs still queued
      // are encoded first and the thread ends after the last.
      if (dropping_ || jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      changed_.notify_all();
    }
    // Encoding runs outside the lock, so the caller can go on queueing meanwhile.
    if (job.is_frame) {
      encoder_->encode_picture(job.frame, job.index);
    } else {
      encoder_->add_samples(job.samples.data(), job.samples.size());
    }
  }
}

void VideoWriter::stop_thread(bool dropping) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the worker cannot miss the change between testing its condition and
    // going to sleep.
    closing_ = true;
    dropping_ = dropping;
    if (dropping) jobs_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

std::string VideoWriter::finish() {
  if (done_) return {};
  stop_thread(false);
  done_ = true;
  // With the worker joined, the encoder belongs to this thread alone, and the flush can run here.
  encoder_->close();
  std::string error = encoder_->error;
  // The file is closed before it is put in place.
  auto out = std::move(encoder_->out);
  encoder_.reset();
  // A failed commit has put its reason in `error`; only an encoding error leads on to the discard.
  if (error.empty() && !out->commit(error)) return error;
  if (!error.empty()) out->discard();
  return error;
}

void VideoWriter::abandon() {
  if (done_) return;
  // Queued jobs are dropped, but a job already being encoded is completed before the join returns.
  stop_thread(true);
  done_ = true;
  if (encoder_) {
    // The file is closed before it is removed.
    auto out = std::move(encoder_->out);
    // Goes without close(), so the encoders are not flushed and no trailer is written to a file
    // about to be removed.
    encoder_.reset();
    if (out) out->discard();
  }
}

}  // namespace host::video
