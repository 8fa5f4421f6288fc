// Still images for the gdkpixbuf tests: ffmpeg's testsrc2 picture written as an image file,
// made once per process at test time, and the frames GdkPixbuf itself decodes from them. (The
// raw picture comes from the cog tests' testsrc2.)
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::gdkpixbuf::test {

// How ffmpeg writes one kind of image.
struct ImageKind {
  const char *name;       // for test traces
  const char *mime_type;  // the caps name the decoder takes it under
  const char *extension;  // chooses ffmpeg's muxer and encoder
  const char *pix_fmt;    // nullptr: the encoder's default
};

inline constexpr ImageKind kPng{"png", "image/png", "png", "rgb24"};
inline constexpr ImageKind kPngAlpha{"png-rgba", "image/png", "png", "rgba"};
inline constexpr ImageKind kJpeg{"jpeg", "image/jpeg", "jpg", nullptr};
inline constexpr ImageKind kBmp{"bmp", "image/bmp", "bmp", "bgr24"};
inline constexpr ImageKind kGif{"gif", "image/gif", "gif", nullptr};

// The file ffmpeg writes for one testsrc2 frame of |width| x |height| (even sizes) as |kind|;
// empty when ffmpeg fails.
inline const std::string &image_file(const ImageKind &kind, int width, int height) {
  static std::map<std::string, std::string> files;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string key = std::string(kind.name) + size;
  auto it = files.find(key);
  if (it != files.end())
    return it->second;
  pmf::test::TempDir dir;
  const std::string path = dir.path(std::string("image.") + kind.extension);
  std::vector<std::string> argv = {
      PMF_TEST_FFMPEG, "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1",
      "-frames:v",     "1"};
  if (kind.pix_fmt != nullptr) {
    argv.push_back("-pix_fmt");
    argv.push_back(kind.pix_fmt);
  }
  argv.push_back("-update");
  argv.push_back("1");
  argv.push_back(path);
  std::string data;
  if (pmf::test::run_program(argv, {}).exit_status == 0) {
    gchar *contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents(path.c_str(), &contents, &length, nullptr))
      data.assign(contents, length);
    g_free(contents);
  }
  return files[key] = data;
}

// Whether an installed GdkPixbuf loader takes |mime_type|.
inline bool loader_knows(const char *mime_type) {
  bool known = false;
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *f = formats; f != nullptr && !known; f = f->next) {
    gchar **types = gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat *>(f->data));
    for (gchar **t = types; t != nullptr && *t != nullptr; t++)
      known = known || std::strcmp(*t, mime_type) == 0;
    g_strfreev(types);
  }
  g_slist_free(formats);
  return known;
}

// What GdkPixbuf decodes from |file| on its own, as rows of |stride| bytes whose padding is
// zero; |*channels| tells 3 or 4. Empty when it cannot decode it.
inline std::vector<std::uint8_t> decoded_by_gdkpixbuf(const std::string &file, int stride,
                                                      int *channels) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  std::vector<std::uint8_t> frame;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(file.data()), file.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    *channels = gdk_pixbuf_get_n_channels(pixbuf);
    frame.assign(std::size_t(stride) * height, 0);
    for (int y = 0; y < height; y++)
      std::memcpy(
          &frame[std::size_t(y) * stride],
          gdk_pixbuf_read_pixels(pixbuf) + std::size_t(y) * gdk_pixbuf_get_rowstride(pixbuf),
          std::size_t(width) * *channels);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return frame;
}

}  // namespace pmf::gdkpixbuf::test
