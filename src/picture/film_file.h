// Films for talks and papers, with no GL: pictures of one size added one
// after another, written as a video or as numbered PNG files.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The frame rates a film may have, in frames per second.
constexpr double min_film_fps = 0.01;
constexpr double max_film_fps = 1000;

// A film written frame by frame.
//
// The path decides what is written:
// - a name ending in .mp4, .mkv, .avi or .mov (any case): a video in that
//   container, H.264 when libavcodec has a software encoder for it (libx264
//   or libopenh264), else MPEG-4 Visual; yuv420p, as ordinary players want.
//   The video is encoded into a hidden temporary file beside the target and
//   takes the target's place only at Finish. Chroma subsampling needs an
//   even width and height: a picture of odd width or height is padded by
//   one column or row repeating its last pixels, so the video is one pixel
//   wider or taller than the pictures. Alpha is dropped.
// - a name holding one printf counter (%d, %4d, %04d: only d, with an
//   optional 0 and a width up to 99) and ending in .png: one PNG a frame,
//   counting from 0, each saved atomically as it comes ("frame_%04d.png"
//   gives frame_0000.png, frame_0001.png, ...; "%4d.png" pads with blanks,
//   as printf does). Files of the same names are replaced. Everything else in the name is taken literally, and a % that
//   is not such a counter is refused.
//
// A failure at any step gives false with the reason in `why` and cancels the
// film, except for a refused frame of the wrong byte count, which leaves the
// film as it was. libav's own log goes into the reasons, never to stderr.
class FilmWriter {
public:
  FilmWriter();
  ~FilmWriter();  // an unfinished film is cancelled
  FilmWriter(const FilmWriter&) = delete;
  FilmWriter& operator=(const FilmWriter&) = delete;

  // Starts a film of `width` x `height` pictures (the bounds of
  // CheckPictureSize). Checks the name, the size, the rate and the folder,
  // and for a video opens the encoder and the temporary file. Refused while
  // another film is open; a writer may start a new film after Finish or
  // Cancel.
  bool Open(const std::string& path, int width, int height, double frames_per_second, std::string& why);

  // One picture: width * height * 4 bytes of RGBA, rows from the top.
  bool AddFrame(const std::vector<unsigned char>& rgba, std::string& why);

  // Puts the film in place: flushes the encoder, writes the container's
  // end and renames the temporary file over the target. A film of no frames
  // is refused and leaves nothing. False leaves no file of this film (and
  // whatever the target was before).
  bool Finish(std::string& why);

  // Removes whatever this unfinished film wrote: the temporary video file or
  // the PNG files saved so far. Does nothing after Finish.
  void Cancel();

  bool IsOpen() const;
  // How the film is written: "H.264 (libx264)", "MPEG-4 Visual (mpeg4)" or
  // "PNG"; empty before the first Open.
  std::string Encoder() const;
  // The frames added to the current (or last) film.
  size_t Frames() const;

private:
  struct Video;  // the libav state, kept out of this header

  bool OpenVideo(const std::string& path, const std::string& container, std::string& why);
  bool AddVideoFrame(const std::vector<unsigned char>& rgba, std::string& why);
  bool FinishVideo(std::string& why);

  bool open_ = false;
  int width_ = 0, height_ = 0;
  double fps_ = 0;
  size_t frames_ = 0;
  std::string encoder_;
  // Numbered PNG files: the name before and after the counter, its width and
  // fill, and the files saved so far.
  bool numbered_ = false;
  std::string before_, after_;
  int counter_width_ = 0;
  char counter_fill_ = ' ';
  std::vector<std::string> written_;
  std::unique_ptr<Video> video_;
};
