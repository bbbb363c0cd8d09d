// Films: a video encoded with libavcodec into a hidden temporary file beside
// the target and renamed over it at the end, or one PNG file a frame.
#include "film_file.h"

#include <fcntl.h>     // for open
#include <sys/stat.h>  // for stat, fchmod, umask
#include <unistd.h>    // for access, close, fsync, unlink

#include <cctype>
#include <cerrno>
#include <cstdarg>  // for va_list, in libav's log callback
#include <cstdio>   // for rename
#include <cstring>
#include <exception>
#include <mutex>  // for call_once
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "atomic_save.h"
#include "picture_file.h"

namespace {

// The containers a video may be written in, by the end of its name.
struct Container {
  const char* extension;
  const char* muxer;
};
constexpr Container containers[] = {{".mp4", "mp4"}, {".mkv", "matroska"}, {".avi", "avi"}, {".mov", "mov"}};

// libav reports through a log of its own, which by default goes to stderr.
// The last error line of this thread is kept instead, to go into the next
// reason given; nothing is printed.
thread_local std::string t_libav_said;

void KeepLibavError(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 0;  // no "[libx264 @ 0x...]" before the text
  if (av_log_format_line2(context, level, format, args, line, sizeof(line), &prefix) < 0) return;
  std::string text = line;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) t_libav_said = text;
}

void QuietLibav() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(KeepLibavError); });
  t_libav_said.clear();
}

// The text of a libav error code, with what libav logged about it.
std::string LibavReason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  std::string reason = text;
  if (!t_libav_said.empty() && t_libav_said != reason) reason += " (" + t_libav_said + ")";
  t_libav_said.clear();
  return reason;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The folder of `path` with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// True when files can be made in the folder of `path`.
bool CheckFolder(const std::string& path, std::string& why) {
  std::string folder = FolderOf(path);
  if (folder.size() > 1) folder.pop_back();  // "a/b/" -> "a/b", "/" stays
  if (folder.empty()) folder = ".";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    why = errno == ENOENT ? "the folder " + folder + " does not exist"
                          : "cannot reach the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = folder + " is not a folder";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    why = "cannot write in the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = path + " is a folder";
    return false;
  }
  return true;
}

// Where the one printf counter of a numbered film's name is.
enum class Counter { none, found, refused };

Counter FindCounter(const std::string& path, std::string& before, std::string& after, int& width, char& fill,
                    std::string& why) {
  const size_t percent = path.find('%');
  if (percent == std::string::npos) return Counter::none;
  const std::string refusal = "the name " + path +
                              " holds a % that is not a frame counter: numbered PNG files take one counter such as "
                              "%04d or %d (only d, with an optional 0 and a width up to 99)";
  size_t i = percent + 1;
  fill = ' ';
  if (i < path.size() && path[i] == '0') {
    fill = '0';
    ++i;
  }
  width = 0;
  const size_t digits = i;
  while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i])) && i - digits < 2)
    width = width * 10 + (path[i++] - '0');
  if (i >= path.size() || path[i] != 'd' || (i > digits && path[digits] == '0')) {
    why = refusal;
    return Counter::refused;
  }
  if (path.find('%', i) != std::string::npos) {
    why = "the name " + path + " holds more than one %: numbered PNG files take one counter such as %04d";
    return Counter::refused;
  }
  if (path.find('/', i) != std::string::npos) {
    why = "the frame counter of " + path + " is in a folder's name: it belongs in the file name";
    return Counter::refused;
  }
  before = path.substr(0, percent);
  after = path.substr(i + 1);
  if (!EndsWith(Lower(after), ".png")) {
    why = "numbered frames are written as PNG files: the name " + path + " must end in .png";
    return Counter::refused;
  }
  return Counter::found;
}

// The pixel format given to the encoder: yuv420p when it takes it, which
// every ordinary player shows, else the one nearest to RGBA.
AVPixelFormat EncoderPixelFormat(const AVCodec* codec) {
  if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == AV_PIX_FMT_YUV420P) return *p;
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGBA, 0, nullptr);
}

// The encoders tried, best first, with the names Encoder() gives them.
struct EncoderChoice {
  const AVCodec* codec;
  std::string label;
};

std::vector<EncoderChoice> Encoders() {
  std::vector<EncoderChoice> found;
  // Software H.264 only: a hardware one (vaapi, nvenc) needs a device that
  // the machine may not have, and frames of its own kind.
  for (const char* name : {"libx264", "libopenh264"})
    if (const AVCodec* c = avcodec_find_encoder_by_name(name))
      found.push_back({c, std::string("H.264 (") + name + ")"});
  if (const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_MPEG4))
    found.push_back({c, std::string("MPEG-4 Visual (") + c->name + ")"});
  return found;
}

std::string RgbaSizeText(size_t bytes, int w, int h) {
  return "the frame holds " + std::to_string(bytes) + " bytes, not the " + std::to_string(w) + " x " +
         std::to_string(h) + " RGBA pixels of the film (" +
         std::to_string(static_cast<size_t>(w) * static_cast<size_t>(h) * 4) + " bytes)";
}

}  // namespace

// The libav side of a video, freed in reverse order of making; the
// temporary file goes with it unless Finish renamed it.
struct FilmWriter::Video {
  std::string target, temp;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;  // owned by `format`
  SwsContext* scale = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int coded_width = 0, coded_height = 0;  // the size rounded up to whole chroma samples
  std::vector<unsigned char> padded;      // a picture of odd size with its last column or row repeated

  Video() = default;
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;
  ~Video() {
    Close();
    if (!temp.empty()) unlink(temp.c_str());
  }

  // Closes the file and frees the libav state; true when the file was
  // closed with every byte written.
  bool Close() {
    bool ok = true;
    if (format) {
      if (format->pb && avio_closep(&format->pb) < 0) ok = false;
      avformat_free_context(format);
      format = nullptr;
      stream = nullptr;
    }
    avcodec_free_context(&codec);
    sws_freeContext(scale);
    scale = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    return ok;
  }

  // Hands the packets the encoder has ready to the muxer.
  bool WritePackets(std::string& why) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        why = "the video encoder failed: " + LibavReason(r);
        return false;
      }
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int w = av_interleaved_write_frame(format, packet);  // takes the packet's data
      if (w < 0) {
        why = "cannot write the video " + target + ": " + LibavReason(w);
        return false;
      }
    }
  }

  // `encoder` made ready for `w` x `h` pictures at `rate` (frames per
  // second), with the converter from RGBA to its pixels; false with the
  // reason when it refuses them.
  bool OpenEncoder(const AVCodec* encoder, const AVOutputFormat* muxer, AVRational rate, int w, int h,
                   std::string& why) {
    avcodec_free_context(&codec);
    sws_freeContext(scale);
    scale = nullptr;
    av_frame_free(&frame);
    padded.clear();

    const AVPixelFormat pixels = EncoderPixelFormat(encoder);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixels);
    if (!desc) {
      why = "the encoder takes no pixel format known here";
      return false;
    }
    // Whole chroma samples: yuv420p has one for each 2 x 2 pixels, so an odd
    // side gets one more column or row.
    const int step_x = 1 << desc->log2_chroma_w, step_y = 1 << desc->log2_chroma_h;
    coded_width = (w + step_x - 1) / step_x * step_x;
    coded_height = (h + step_y - 1) / step_y * step_y;

    codec = avcodec_alloc_context3(encoder);
    if (!codec) {
      why = "not enough memory for the video encoder";
      return false;
    }
    codec->width = coded_width;
    codec->height = coded_height;
    codec->pix_fmt = pixels;
    codec->framerate = rate;
    codec->time_base = av_inv_q(rate);
    codec->sample_aspect_ratio = AVRational{1, 1};
    // What the converter below makes: BT.709 in the limited range, from
    // pictures in sRGB.
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_IEC61966_2_1;
    codec->thread_count = 0;  // as many as the encoder finds useful
    if (muxer->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const std::string name = encoder->name;
    if (name == "libx264") {
      // Constant quality: crf 21 shows flat colours and thin bonds without
      // visible blocks, and "veryfast" keeps a long film quick to write.
      av_opt_set(codec->priv_data, "preset", "veryfast", 0);
      av_opt_set(codec->priv_data, "crf", "21", 0);
    } else if (name == "libopenh264") {
      // No constant quality here: a rate of about 0.15 bits a pixel, which
      // keeps flat colours clean.
      codec->bit_rate = static_cast<int64_t>(0.15 * coded_width * coded_height * av_q2d(rate)) + 200000;
    } else {
      // MPEG-4 Visual at a fixed quantiser of 3: near the best it gives.
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = FF_QP2LAMBDA * 3;
    }
    int r = avcodec_open2(codec, encoder, nullptr);
    if (r < 0) {
      why = LibavReason(r);
      return false;
    }

    scale = sws_getContext(coded_width, coded_height, AV_PIX_FMT_RGBA, coded_width, coded_height, pixels,
                           SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scale) {
      why = std::string("cannot convert RGBA pictures to ") + desc->name;
      return false;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    frame = av_frame_alloc();
    packet = packet ? packet : av_packet_alloc();
    if (!frame || !packet) {
      why = "not enough memory for the video";
      return false;
    }
    frame->format = pixels;
    frame->width = coded_width;
    frame->height = coded_height;
    frame->color_range = codec->color_range;
    frame->colorspace = codec->colorspace;
    frame->color_primaries = codec->color_primaries;
    frame->color_trc = codec->color_trc;
    r = av_frame_get_buffer(frame, 0);
    if (r < 0) {
      why = "not enough memory for the video: " + LibavReason(r);
      return false;
    }
    if (coded_width != w || coded_height != h) padded.assign(static_cast<size_t>(coded_width) * coded_height * 4, 0);
    return true;
  }

  // Encodes `rgba` (w x h pixels) as the frame at `pts`.
  bool Encode(const std::vector<unsigned char>& rgba, int w, int h, int64_t pts, std::string& why) {
    const unsigned char* pixels = rgba.data();
    if (!padded.empty()) {
      // The last column and row repeated out to the coded size, so that the
      // edge of the picture keeps its colour through the chroma samples.
      const size_t row = static_cast<size_t>(w) * 4, coded_row = static_cast<size_t>(coded_width) * 4;
      for (int y = 0; y < coded_height; ++y) {
        const unsigned char* from = &rgba[static_cast<size_t>(y < h ? y : h - 1) * row];
        unsigned char* to = &padded[static_cast<size_t>(y) * coded_row];
        std::memcpy(to, from, row);
        for (size_t x = row; x < coded_row; x += 4) std::memcpy(to + x, from + row - 4, 4);
      }
      pixels = padded.data();
    }
    // The encoder may still hold the last frame's buffer.
    int r = av_frame_make_writable(frame);
    if (r < 0) {
      why = "not enough memory for the video: " + LibavReason(r);
      return false;
    }
    const uint8_t* const planes[1] = {pixels};
    const int strides[1] = {coded_width * 4};
    sws_scale(scale, planes, strides, 0, coded_height, frame->data, frame->linesize);
    frame->pts = pts;
    r = avcodec_send_frame(codec, frame);
    if (r < 0) {
      why = "the video encoder failed: " + LibavReason(r);
      return false;
    }
    return WritePackets(why);
  }
};

FilmWriter::FilmWriter() = default;

FilmWriter::~FilmWriter() { Cancel(); }

bool FilmWriter::IsOpen() const { return open_; }

std::string FilmWriter::Encoder() const { return encoder_; }

size_t FilmWriter::Frames() const { return frames_; }

void FilmWriter::Cancel() {
  video_.reset();
  if (open_)
    for (const std::string& name : written_) unlink(name.c_str());
  written_.clear();
  open_ = false;
}

bool FilmWriter::Open(const std::string& path, int width, int height, double frames_per_second, std::string& why) {
  if (open_) {
    why = "a film is already being written: finish or cancel it first";
    return false;
  }
  try {
    frames_ = 0;
    encoder_.clear();
    written_.clear();
    if (path.empty()) {
      why = "no file name for the film";
      return false;
    }
    if (!CheckPictureSize(width, height, why)) return false;
    if (!(frames_per_second >= min_film_fps && frames_per_second <= max_film_fps)) {
      std::ostringstream text;
      text << "the frame rate must be from " << min_film_fps << " to " << max_film_fps << " frames per second, not "
           << frames_per_second;
      why = text.str();
      return false;
    }
    std::string before, after;
    int counter_width = 0;
    char fill = ' ';
    const Counter counter = FindCounter(path, before, after, counter_width, fill, why);
    if (counter == Counter::refused) return false;
    std::string muxer;
    if (counter == Counter::none) {
      const std::string name = Lower(path.substr(path.rfind('/') + 1));
      for (const Container& c : containers)
        if (EndsWith(name, c.extension) && name.size() > std::strlen(c.extension)) muxer = c.muxer;
      if (muxer.empty()) {
        why =
            "a film's name must end in .mp4, .mkv, .avi or .mov, or hold a frame counter such as %04d for "
            "numbered PNG files (frame_%04d.png), not " +
            path;
        return false;
      }
    }
    std::string target;
    if (!vornio::FollowLinks(path, target, why)) return false;
    if (!CheckFolder(target, why)) return false;

    width_ = width;
    height_ = height;
    fps_ = frames_per_second;
    numbered_ = counter == Counter::found;
    if (numbered_) {
      before_ = before;
      after_ = after;
      counter_width_ = counter_width;
      counter_fill_ = fill;
      encoder_ = "PNG";
    } else if (!OpenVideo(target, muxer, why)) {
      video_.reset();
      return false;
    }
    open_ = true;
    return true;
  } catch (const std::exception& e) {
    Cancel();
    why = std::string("the film could not be started: ") + e.what();
    return false;
  }
}

bool FilmWriter::AddFrame(const std::vector<unsigned char>& rgba, std::string& why) {
  if (!open_) {
    why = "no film is being written: Open comes first";
    return false;
  }
  // A picture of the wrong size is refused and the film goes on.
  if (rgba.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) {
    why = RgbaSizeText(rgba.size(), width_, height_);
    return false;
  }
  try {
    bool ok;
    if (numbered_) {
      std::string number = std::to_string(frames_);
      if (number.size() < static_cast<size_t>(counter_width_))
        number.insert(0, static_cast<size_t>(counter_width_) - number.size(), counter_fill_);
      const std::string name = before_ + number + after_;
      ok = SavePng(name, width_, height_, rgba, why);
      if (ok) {
        written_.push_back(name);
      } else {
        why = "frame " + std::to_string(frames_) + " (" + name + "): " + why;
      }
    } else {
      ok = AddVideoFrame(rgba, why);
    }
    if (!ok) {
      Cancel();
      return false;
    }
    ++frames_;
    return true;
  } catch (const std::exception& e) {
    Cancel();
    why = std::string("the film failed: ") + e.what();
    return false;
  }
}

bool FilmWriter::Finish(std::string& why) {
  if (!open_) {
    why = "no film is being written: Open comes first";
    return false;
  }
  if (frames_ == 0) {
    Cancel();
    why = "the film has no frames, so none was written";
    return false;
  }
  try {
    if (!numbered_ && !FinishVideo(why)) {
      Cancel();
      return false;
    }
    written_.clear();
    open_ = false;
    return true;
  } catch (const std::exception& e) {
    Cancel();
    why = std::string("the film could not be finished: ") + e.what();
    return false;
  }
}

bool FilmWriter::OpenVideo(const std::string& target, const std::string& container, std::string& why) {
  QuietLibav();
  video_ = std::make_unique<Video>();
  Video& v = *video_;
  v.target = target;

  const AVOutputFormat* muxer = av_guess_format(container.c_str(), nullptr, nullptr);
  if (!muxer) {
    why = "this libavformat cannot write " + container + " files";
    return false;
  }
  const AVRational rate = av_d2q(fps_, 65535);  // MPEG-4 Visual takes time bases up to 1/65535

  std::string refused;
  for (const EncoderChoice& choice : Encoders()) {
    if (avformat_query_codec(muxer, choice.codec->id, FF_COMPLIANCE_NORMAL) == 0) continue;
    std::string reason;
    if (v.OpenEncoder(choice.codec, muxer, rate, width_, height_, reason)) {
      encoder_ = choice.label;
      break;
    }
    if (refused.empty()) refused = choice.label + ": " + reason;
  }
  if (encoder_.empty()) {
    why = refused.empty() ? "no video encoder for " + container +
                                " files: this libavcodec has no H.264 encoder (libx264, libopenh264) and no MPEG-4 one"
                          : "no video encoder takes the film: " + refused;
    return false;
  }

  // The temporary file: hidden, beside the target, so that the rename at
  // the end stays in one file system; a replaced file's mode is kept.
  struct stat st;
  mode_t mode;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
      why = "the file " + target + " has " + std::to_string(st.st_nlink) +
            " hard links, and a film would replace only this name (write to a file of its own instead)";
      return false;
    }
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  std::string tmpl = FolderOf(target) + ".vorn-film-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    why = "cannot write in the folder of " + target + ": " + std::strerror(errno);
    return false;
  }
  v.temp = name.data();
  fchmod(fd, mode);
  close(fd);

  int r = avformat_alloc_output_context2(&v.format, muxer, nullptr, v.temp.c_str());
  if (r < 0) {
    why = "cannot start the video: " + LibavReason(r);
    return false;
  }
  v.stream = avformat_new_stream(v.format, nullptr);
  if (!v.stream) {
    why = "not enough memory to start the video";
    return false;
  }
  v.stream->time_base = v.codec->time_base;  // the muxer may choose another in the header
  v.stream->avg_frame_rate = rate;
  r = avcodec_parameters_from_context(v.stream->codecpar, v.codec);
  if (r >= 0) r = avio_open(&v.format->pb, v.temp.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    why = "cannot write the video " + target + ": " + LibavReason(r);
    return false;
  }
  // The index at the front of MP4 and QuickTime files, so that a player can
  // start before the whole file has arrived.
  AVDictionary* options = nullptr;
  if (container == "mp4" || container == "mov") av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(v.format, &options);
  av_dict_free(&options);
  if (r < 0) {
    why = "cannot write the video " + target + ": " + LibavReason(r);
    return false;
  }
  return true;
}

bool FilmWriter::AddVideoFrame(const std::vector<unsigned char>& rgba, std::string& why) {
  t_libav_said.clear();
  return video_->Encode(rgba, width_, height_, static_cast<int64_t>(frames_), why);
}

bool FilmWriter::FinishVideo(std::string& why) {
  t_libav_said.clear();
  Video& v = *video_;
  int r = avcodec_send_frame(v.codec, nullptr);  // the frames the encoder holds back
  if (r < 0) {
    why = "the video encoder failed: " + LibavReason(r);
    return false;
  }
  if (!v.WritePackets(why)) return false;
  r = av_write_trailer(v.format);
  if (r < 0) {
    why = "cannot write the end of the video " + v.target + ": " + LibavReason(r);
    return false;
  }
  if (!v.Close()) {
    why = "writing the video " + v.target + " failed (disk full?)";
    return false;
  }
  // The bytes on the disk before the rename makes them the film.
  const int fd = open(v.temp.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) {
    why = "writing the video " + v.target + " failed: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (std::rename(v.temp.c_str(), v.target.c_str()) != 0) {
    why = "cannot put the video in place as " + v.target + ": " + std::strerror(errno);
    return false;
  }
  v.temp.clear();
  video_.reset();
  return true;
}
