// Picture files: the sizes a picture may have, and PNG writing through a
// temporary file beside the target, so that a failed write leaves nothing.
#include "picture_file.h"

#include <ostream>
#include <vector>

#include <png.h>
#include <zlib.h>  // for Z_BEST_SPEED

#include "atomic_save.h"
#include "text_io.h"

bool CheckPictureSize(long long w, long long h, std::string& why) {
  if (w <= 0 || h <= 0) {
    why = "the picture size must be positive, not " + std::to_string(w) + " x " + std::to_string(h);
    return false;
  }
  if (w > max_picture_side || h > max_picture_side) {
    why = "the picture may be at most " + std::to_string(max_picture_side) + " x " + std::to_string(max_picture_side) +
          " pixels, not " + std::to_string(w) + " x " + std::to_string(h);
    return false;
  }
  return true;
}

bool ParsePictureSize(const std::string& text, int& w, int& h, std::string& why) {
  const size_t sep = text.find_first_of("xX*,");
  // At most twelve characters, so a message can show the number.
  auto number = [](const std::string& s, long long& v) {
    return vornio::ParseIntegerInRange(s, -99999999999LL, 999999999999LL, v);
  };
  long long a = 0, b = 0;
  if (sep == std::string::npos || !number(text.substr(0, sep), a) || !number(text.substr(sep + 1), b)) {
    why = "the picture size must be two whole numbers such as 1920x1080, not \"" + text + "\"";
    return false;
  }
  if (!CheckPictureSize(a, b, why)) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

namespace {

// The rows as an 8-bit RGBA PNG; false with the reason in `why`.
// libpng reports errors by longjmp, so nothing here may need a destructor
// between setjmp and the end.
bool WritePng(std::ostream& out, int w, int h, const std::vector<unsigned char>& rgba, std::string& why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    why = "not enough memory to encode the PNG";
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * static_cast<size_t>(w) * 4]);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    why = "the PNG could not be encoded";
    return false;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::ostream*>(png_get_io_ptr(p))
            ->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
      },
      [](png_structp p) { static_cast<std::ostream*>(png_get_io_ptr(p))->flush(); });
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A scene picture is mostly flat colour: one filter ("sub", each pixel less
  // the one to its left) and fast deflate give a file about as small as the
  // best effort would, in a fraction of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return static_cast<bool>(out);
}

}  // namespace

bool SavePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba, std::string& why) {
  if (!CheckPictureSize(w, h, why)) return false;
  if (rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    why = "the picture holds " + std::to_string(rgba.size()) + " bytes, not " + std::to_string(w) + " x " +
          std::to_string(h) + " RGBA pixels";
    return false;
  }
  return vornio::SaveToFile(
      path, [&](std::ostream& out) { return WritePng(out, w, h, rgba, why); }, why);
}
