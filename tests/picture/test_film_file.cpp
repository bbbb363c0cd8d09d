// Films: videos read back with libavformat (codec, size, frames and their
// brightness), numbered PNG files read back with libpng, and the refusals,
// cancels and failures that must leave no file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <ftw.h>  // for nftw, to remove the scratch folder
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>  // for geteuid

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "file_text.h"
#include "film_file.h"
#include "picture_file.h"  // for max_picture_side

namespace {

// A w x h picture of one grey, opaque.
std::vector<unsigned char> Grey(int w, int h, unsigned char level) {
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, level);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// The luma of a grey in the limited range the films are written in.
double LumaOf(int level) { return 16 + 219.0 * level / 255; }

// What a video holds, decoded: the codec, the size, the frame rate, and for
// each frame the mean luma of the whole picture, of its last column and of
// its last row.
struct VideoRead {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  double fps = 0;
  std::vector<double> mean, last_column, last_row;
};

void Measure(const AVFrame* f, VideoRead& out) {
  double all = 0, column = 0, row = 0;
  for (int y = 0; y < f->height; ++y) {
    const uint8_t* line = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    for (int x = 0; x < f->width; ++x) all += line[x];
    column += line[f->width - 1];
  }
  const uint8_t* last = f->data[0] + static_cast<ptrdiff_t>(f->height - 1) * f->linesize[0];
  for (int x = 0; x < f->width; ++x) row += last[x];
  out.mean.push_back(all / (f->width * f->height));
  out.last_column.push_back(column / f->height);
  out.last_row.push_back(row / f->width);
}

VideoRead ReadVideo(const std::string& path) {
  VideoRead out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "libavformat cannot open " << path;
    return out;
  }
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    ADD_FAILURE() << "no video stream in " << path;
    avformat_close_input(&format);
    return out;
  }
  const AVCodecParameters* par = format->streams[index]->codecpar;
  out.codec = par->codec_id;
  out.width = par->width;
  out.height = par->height;
  out.fps = av_q2d(av_guess_frame_rate(format, format->streams[index], nullptr));
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (decoder && avcodec_parameters_to_context(codec, par) >= 0 && avcodec_open2(codec, decoder, nullptr) >= 0) {
    auto receive = [&] {
      while (avcodec_receive_frame(codec, frame) >= 0) Measure(frame, out);
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
      receive();
    }
    avcodec_send_packet(codec, nullptr);
    receive();
  } else {
    ADD_FAILURE() << "cannot decode " << path;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return out;
}

class Film : public ::testing::Test {
protected:
  void SetUp() override { dir = UniqueTempDir("vorn_film"); }
  void TearDown() override {
    nftw(
        dir.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  std::string dir;
};

const std::vector<std::string> no_files;

}  // namespace

// Five greys, darkest first, in each container: the codec the writer names,
// the size, the frame rate and the frames in their order; a frame of the
// wrong size on the way is refused and the film goes on. No temporary file
// stays.
TEST_F(Film, VideoInEachContainerReadsBack) {
  const int levels[] = {0, 64, 128, 192, 255};
  for (const std::string ext : {"mp4", "mkv", "avi", "MOV"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir + "/film." + ext;
    FilmWriter film;
    std::string why;
    ASSERT_TRUE(film.Open(path, 64, 48, 12.5, why)) << why;
    RecordProperty("encoder", film.Encoder());
    for (const int level : levels) {
      ASSERT_TRUE(film.AddFrame(Grey(64, 48, static_cast<unsigned char>(level)), why)) << why;
      if (level == 64) {
        EXPECT_FALSE(film.AddFrame(Grey(48, 48, 0), why));
        EXPECT_NE(why.find("holds 9216 bytes"), std::string::npos) << why;
      }
    }
    ASSERT_TRUE(film.Finish(why)) << why;
    EXPECT_EQ(film.Frames(), 5u);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"film." + ext});

    const VideoRead video = ReadVideo(path);
    EXPECT_EQ(video.codec, film.Encoder().rfind("H.264", 0) == 0 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4)
        << film.Encoder();
    EXPECT_EQ(video.width, 64);
    EXPECT_EQ(video.height, 48);
    EXPECT_NEAR(video.fps, 12.5, 0.01);
    ASSERT_EQ(video.mean.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(video.mean[i], LumaOf(levels[i]), 3) << "frame " << i;
    std::remove(path.c_str());
  }
}

// yuv420p needs an even size: a 63 x 47 picture, white on its right half and
// bottom half, is written 64 x 48 with its last column and row repeated, so
// the added ones are white, not black.
TEST_F(Film, OddSizeIsPaddedWithTheLastColumnAndRow) {
  std::vector<unsigned char> rgba = Grey(63, 47, 0);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 63; ++x)
      if (x >= 32 || y >= 24)
        for (int c = 0; c < 3; ++c) rgba[(static_cast<size_t>(y) * 63 + static_cast<size_t>(x)) * 4 + c] = 255;
  const std::string path = dir + "/odd.mp4";
  FilmWriter film;
  std::string why;
  ASSERT_TRUE(film.Open(path, 63, 47, 25, why)) << why;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(film.AddFrame(rgba, why)) << why;
  ASSERT_TRUE(film.Finish(why)) << why;

  const VideoRead video = ReadVideo(path);
  EXPECT_EQ(video.width, 64);
  EXPECT_EQ(video.height, 48);
  ASSERT_EQ(video.last_column.size(), 3u);
  EXPECT_NEAR(video.last_column[0], LumaOf(255), 4);
  EXPECT_NEAR(video.last_row[0], LumaOf(255), 4);
}

// One PNG a frame, counting from 0, named as the counter says; the first
// reads back as the picture given. One writer makes one film after another.
TEST_F(Film, NumberedPngFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"frame_%04d.png", {"frame_0000.png", "frame_0001.png", "frame_0002.png"}},
      {"shot%d.PNG", {"shot0.PNG", "shot1.PNG", "shot2.PNG"}},
      {"%3d.png", {"  0.png", "  1.png", "  2.png"}},
  };
  std::vector<unsigned char> first = Grey(20, 10, 200);
  first[0] = 7;  // the top left pixel, to see the rows the right way up
  FilmWriter film;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    ASSERT_TRUE(film.Open(dir + "/" + c.name, 20, 10, 30, why)) << why;
    EXPECT_EQ(film.Encoder(), "PNG");
    ASSERT_TRUE(film.AddFrame(first, why)) << why;
    for (int i = 1; i < 3; ++i) ASSERT_TRUE(film.AddFrame(Grey(20, 10, 50), why)) << why;
    ASSERT_TRUE(film.Finish(why)) << why;
    EXPECT_EQ(Entries(dir), c.files);

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir + "/" + c.files[0]).c_str()));
    image.format = PNG_FORMAT_RGBA;
    EXPECT_EQ(image.width, 20u);
    EXPECT_EQ(image.height, 10u);
    std::vector<unsigned char> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, first);
    for (const std::string& f : c.files) std::remove((dir + "/" + f).c_str());
  }
}

// Each bad input gives a reason and leaves nothing in the folder.
TEST_F(Film, BadInputIsRefusedAndLeavesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto open = [](const std::string& path, int w = 64, int h = 48, double fps = 25) {
    return [=](FilmWriter& film, std::string& why) { return film.Open(path, w, h, fps, why); };
  };
  struct Case {
    const char* what;
    std::function<bool(FilmWriter&, std::string&)> run;
    const char* said;
  };
  const Case cases[] = {
      {"no name", open(""), "no file name"},
      {"missing folder", open(dir + "/none/film.mp4"), "does not exist"},
      {"folder that is a file", open("/dev/null/film.mp4"), "is not a folder"},
      {"a folder's name", open(dir), ".mp4, .mkv, .avi or .mov"},
      {"unknown extension", open(dir + "/film.gif"), ".mp4, .mkv, .avi or .mov"},
      {"no extension", open(dir + "/film"), ".mp4, .mkv, .avi or .mov"},
      {"only an extension", open(dir + "/.mp4"), ".mp4, .mkv, .avi or .mov"},
      {"%s", open(dir + "/f%s.png"), "not a frame counter"},
      {"%-4d", open(dir + "/f%-4d.png"), "not a frame counter"},
      {"%004d", open(dir + "/f%004d.png"), "not a frame counter"},
      {"%%", open(dir + "/f%%.png"), "not a frame counter"},
      {"a % alone", open(dir + "/100%.mp4"), "not a frame counter"},
      {"two counters", open(dir + "/f%04d_%d.png"), "more than one %"},
      {"counter in the folder", open(dir + "/%d/f.png"), "file name"},
      {"counter without .png", open(dir + "/f%04d.jpg"), "must end in .png"},
      {"no width", open(dir + "/film.mp4", 0, 48), "must be positive"},
      {"negative height", open(dir + "/film.mp4", 64, -2), "must be positive"},
      {"too wide", open(dir + "/film.mp4", max_picture_side + 1, 48), "at most"},
      {"no frame rate", open(dir + "/film.mp4", 64, 48, 0), "frame rate"},
      {"negative frame rate", open(dir + "/f%d.png", 64, 48, -25), "frame rate"},
      {"NaN frame rate", open(dir + "/film.mkv", 64, 48, nan), "frame rate"},
      {"endless frame rate", open(dir + "/film.avi", 64, 48, inf), "frame rate"},
      {"frame of the wrong size",
       [&](FilmWriter& film, std::string& why) {
         return film.Open(dir + "/film.mp4", 64, 48, 25, why) && film.AddFrame(Grey(64, 47, 0), why);
       },
       "the frame holds 12032 bytes"},
      {"Open twice",
       [&](FilmWriter& film, std::string& why) {
         return film.Open(dir + "/film.mp4", 64, 48, 25, why) && film.Open(dir + "/f%d.png", 64, 48, 25, why);
       },
       "already"},
      {"frame before Open", [](FilmWriter& film, std::string& why) { return film.AddFrame(Grey(64, 48, 0), why); },
       "Open comes first"},
      {"Finish before Open", [](FilmWriter& film, std::string& why) { return film.Finish(why); }, "Open comes first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FilmWriter film;
      std::string why;
      EXPECT_FALSE(c.run(film, why));
      EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
    EXPECT_EQ(Entries(dir), no_files);
  }
}

TEST_F(Film, UnwritableFolderIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes in any folder";
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  FilmWriter film;
  std::string why;
  EXPECT_FALSE(film.Open(dir + "/film.mp4", 64, 48, 25, why));
  EXPECT_NE(why.find("cannot write in the folder"), std::string::npos) << why;
  chmod(dir.c_str(), 0700);
}

// Cancel, and the end of a writer without Finish, remove what the film wrote
// and leave the file it would have replaced as it was; Finish replaces it.
TEST_F(Film, CancelRemovesWhatTheFilmWrote) {
  const std::string path = dir + "/film.mp4";
  WriteAll(path, "old");
  std::string why;
  {
    FilmWriter film;
    ASSERT_TRUE(film.Open(path, 32, 32, 25, why)) << why;
    ASSERT_TRUE(film.AddFrame(Grey(32, 32, 9), why)) << why;
    const std::vector<std::string> during = Entries(dir);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0][0], '.');  // the temporary file beside the target, hidden
    film.Cancel();
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"film.mp4"});
    EXPECT_FALSE(film.AddFrame(Grey(32, 32, 9), why));

    ASSERT_TRUE(film.Open(dir + "/f%02d.png", 32, 32, 25, why)) << why;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(film.AddFrame(Grey(32, 32, 9), why)) << why;
    film.Cancel();
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"film.mp4"});

    ASSERT_TRUE(film.Open(path, 32, 32, 25, why)) << why;
    ASSERT_TRUE(film.AddFrame(Grey(32, 32, 9), why)) << why;
  }
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"film.mp4"});
  EXPECT_EQ(FileText(path), "old");

  FilmWriter film;
  ASSERT_TRUE(film.Open(path, 32, 32, 25, why)) << why;
  ASSERT_TRUE(film.AddFrame(Grey(32, 32, 9), why)) << why;
  ASSERT_TRUE(film.Finish(why)) << why;
  film.Cancel();  // after Finish: nothing to take back
  EXPECT_EQ(ReadVideo(path).mean.size(), 1u);
}

// A film of no frames is refused at Finish and leaves nothing: no empty
// video, no temporary file, the old file as it was.
TEST_F(Film, FinishWithNoFramesLeavesNothing) {
  const std::string old = dir + "/film.mkv";
  WriteAll(old, "old");
  for (const std::string name : {"film.mkv", "f%04d.png"}) {
    SCOPED_TRACE(name);
    FilmWriter film;
    std::string why;
    ASSERT_TRUE(film.Open(dir + "/" + name, 64, 48, 25, why)) << why;
    EXPECT_FALSE(film.Finish(why));
    EXPECT_NE(why.find("no frames"), std::string::npos) << why;
    EXPECT_FALSE(film.IsOpen());
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"film.mkv"});
  }
  EXPECT_EQ(FileText(old), "old");
}
