// PNG images written at test time with libpng's simplified writer, for the logo tests.
#pragma once

#include <png.h>

#include <string>
#include <vector>

namespace pmf::cog::test {

// A PNG of |width| x |height| from |pixels| in libpng's |format| (PNG_FORMAT_RGBA, _RGB,
// _GRAY, _GA, or PNG_FORMAT_RGB_COLORMAP with |colormap| entries of RGB).
inline std::string write_png(int width, int height, png_uint_32 format,
                             const std::vector<unsigned char> &pixels,
                             const std::vector<unsigned char> &colormap = {}) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
  png_alloc_size_t size = 0;
  const void *map = colormap.empty() ? nullptr : colormap.data();
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map))
    return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, map))
    return {};
  out.resize(size);
  return out;
}

}  // namespace pmf::cog::test
