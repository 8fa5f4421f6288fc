// Text rendering for the overlay: Pango markup laid out and drawn with Cairo into a
// premultiplied ARGB image (white text with a black outline), and that image blended in place
// into a raw video frame of any of the formats the overlay takes. No GObject element code, so
// that tests reach it over plain memory.
#pragma once

#include <pango/pangocairo.h>
#include <pmf/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pmf::pango {

// A rendered text: |width| x |height| premultiplied ARGB pixels (Cairo's ARGB32 words, alpha
// in the top byte), row after row; |baseline| is the first line's baseline, in rows from the
// top.
struct TextImage {
  int width = 0;
  int height = 0;
  int baseline = 0;
  std::vector<std::uint32_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
};

// Lays out |markup| with |font| (a font description string; empty: the default size for a
// picture of |frame_height| rows), its lines aligned by |alignment| and wrapped at
// |wrap_width| pixels (0: no wrapping), and draws it. Text that is not valid markup is drawn
// as it stands. An empty text gives an empty image. |context| is used by one thread at a time.
TextImage render_markup(PangoContext *context, const std::string &markup, const std::string &font,
                        PangoAlignment alignment, int wrap_width, int frame_height);

// Whether blend() writes into frames of |format|.
bool blend_supports(PmfVideoFormat format);

// Blends |image| with its top-left corner at (|x|, |y|) into the |width| x |height| frame of
// |format| at |frame| (its layout as the raw-video library gives it), in place. Parts of the
// image outside the frame are cut off; pixels the image does not cover are left untouched
// (chroma samples shared between covered and uncovered pixels take the covered share).
void blend(const TextImage &image, PmfVideoFormat format, std::uint8_t *frame, int width,
           int height, int x, int y);

}  // namespace pmf::pango
