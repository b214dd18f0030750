/*
 * Fills a table of FFmpeg function pointers by opening four shared libraries at run time and
 * looking functions up by name. The first failure is kept as text and turns the remaining steps
 * into no-ops. The outcome, good or bad, lives in one static object, so a caller gets either a
 * complete table or null with the stored error.
 */
#include "host/video/ffmpeg_api.h"

#include <dlfcn.h>

namespace host::video {
namespace {

struct Loaded {
  // Starts as null pointers, and those after a failure stay null, so the table is handed out only
  // when `error` is empty.
  FfmpegApi api{};
  std::string error;  // empty when every function was found
};

// A library's run-time name, as a program linked with -lNAME records it.
std::string soname(const char* name, int major) {
  // The major number has to be the headers' own, since the struct layouts compiled in hold for
  // that ABI: ("avutil", 7) gives "libavutil.so.7".
  return "lib" + std::string(name) + ".so." + std::to_string(major);
}

class Finder {
 public:
  explicit Finder(std::string& error) : error_(error) {}

  // Loads the library; false (and the error set) when it cannot be.
  bool open(const char* name, int major) {
    if (!error_.empty()) return false;
    library_name_ = soname(name, major);
    // Kept loaded for the rest of the run: the encoders' threads run its code.
    library_ = dlopen(library_name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) error_ = "FFmpeg's " + library_name_ + " cannot be loaded";
    return library_ != nullptr;
  }

  template <typename Function>
  void find(const char* name, Function& function) {
    // After a failed open the handle is null, which glibc's dlsym takes as a search of the whole
    // program, so the lookup must stop here.
    if (!error_.empty()) return;
    function = reinterpret_cast<Function>(dlsym(library_, name));
    if (function == nullptr) error_ = "FFmpeg's " + library_name_ + " has no " + name;
  }

 private:
  std::string& error_;
  std::string library_name_;
  void* library_ = nullptr;
};

Loaded load() {
  Loaded loaded;
  FfmpegApi& a = loaded.api;
  Finder f(loaded.error);
  // A find looks in the library opened last, so a new entry belongs below its own library's open.
  f.open("avutil", LIBAVUTIL_VERSION_MAJOR);
  f.find("av_log_set_level", a.av_log_set_level);
  f.find("av_strerror", a.av_strerror);
  f.find("av_dict_set", a.av_dict_set);
  f.find("av_dict_free", a.av_dict_free);
  f.find("av_frame_alloc", a.av_frame_alloc);
  f.find("av_frame_free", a.av_frame_free);
  f.find("av_frame_get_buffer", a.av_frame_get_buffer);
  f.find("av_frame_make_writable", a.av_frame_make_writable);
  f.find("av_channel_layout_default", a.av_channel_layout_default);
  f.find("av_channel_layout_copy", a.av_channel_layout_copy);
  f.open("avcodec", LIBAVCODEC_VERSION_MAJOR);
  f.find("avcodec_find_encoder_by_name", a.avcodec_find_encoder_by_name);
  f.find("avcodec_alloc_context3", a.avcodec_alloc_context3);
  f.find("avcodec_open2", a.avcodec_open2);
  f.find("avcodec_free_context", a.avcodec_free_context);
  f.find("avcodec_parameters_from_context", a.avcodec_parameters_from_context);
  f.find("avcodec_send_frame", a.avcodec_send_frame);
  f.find("avcodec_receive_packet", a.avcodec_receive_packet);
  f.find("av_packet_alloc", a.av_packet_alloc);
  f.find("av_packet_free", a.av_packet_free);
  f.find("av_packet_rescale_ts", a.av_packet_rescale_ts);
  f.open("avformat", LIBAVFORMAT_VERSION_MAJOR);
  f.find("avformat_alloc_output_context2", a.avformat_alloc_output_context2);
  f.find("avformat_new_stream", a.avformat_new_stream);
  f.find("avformat_write_header", a.avformat_write_header);
  f.find("av_interleaved_write_frame", a.av_interleaved_write_frame);
  f.find("av_write_trailer", a.av_write_trailer);
  f.find("avformat_free_context", a.avformat_free_context);
  f.find("avio_open", a.avio_open);
  f.find("avio_closep", a.avio_closep);
  f.open("swscale", LIBSWSCALE_VERSION_MAJOR);
  f.find("sws_getContext", a.sws_getContext);
  f.find("sws_scale", a.sws_scale);
  f.find("sws_freeContext", a.sws_freeContext);
  // Called through the table itself, so it waits until the table is known to be complete.
  if (loaded.error.empty()) a.av_log_set_level(AV_LOG_QUIET);
  return loaded;
}

}  // namespace

const FfmpegApi* ffmpeg_api(std::string& error) {
  // A static local is initialised once even with several threads calling; a failed load is kept
  // too and not tried again.
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace host::video
