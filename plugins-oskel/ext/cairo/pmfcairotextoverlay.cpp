// "cairotextoverlay": a line of text drawn with cairo on every frame.

#include "plugins-oskel/ext/cairo/pmfcairotextoverlay.h"

#include "plugins-oskel/ext/cairo/cairo_debug.h"
#include "plugins-oskel/ext/cairo/cairo_text_layout.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/video/video.h>

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Composites one line of white text onto passing video frames in software. Caps negotiation fixes
// the frame layout, which the video chain function then relies on for each buffer. Text buffers
// arriving on the second sink pad are parked in a single slot under the object lock. For each
// frame the video side copies the settings and picks the text under that lock, then releases it,
// renders the text into a small premultiplied layer with cairo, blends the layer into the frame's
// own pixels and pushes the frame on. A frame with no text to show is passed on untouched.
#define PMF_CAT_DEFAULT pmf_cairo_debug

namespace {

using pmf::cairo::HAlign;
using pmf::cairo::VAlign;

// Three alternatives: I420, 32-bit RGB without alpha, and the same with alpha. Read as big endian,
// the blue mask 0xFF000000 covers the first byte in memory, green the second and red the third,
// which is the byte order blend_rgb relies on. video_setcaps must accept the same formats as this
// string.
constexpr const char *kVideoCaps =
    "video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, max ], height = (int) [ 1, max "
    "], framerate = (fraction) [ 0, max ] ; video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, "
    "endianness = (int) BIG_ENDIAN, red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000, "
    "blue_mask = (int) 0xFF000000, width = (int) [ 1, max ], height = (int) [ 1, max ], "
    "framerate = (fraction) [ 0, max ] ; video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, "
    "endianness = (int) BIG_ENDIAN, red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000, "
    "blue_mask = (int) 0xFF000000, alpha_mask = (int) 0x000000FF, width = (int) [ 1, max ], "
    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";
PmfStaticPadTemplate video_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "video_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kVideoCaps));
PmfStaticPadTemplate text_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "text_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("text/plain"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kVideoCaps));

enum {
  // GObject reserves property id 0, so the real ids start at 1.
  PROP_0,
  PROP_TEXT,
  PROP_FONT_DESC,
  PROP_VALIGNMENT,
  PROP_HALIGNMENT,
  PROP_XPAD,
  PROP_YPAD,
  PROP_DELTAX,
  PROP_DELTAY,
  PROP_SHADING,
};

// The values are the enumerators themselves, so set_property can cast the enum value straight back
// to VAlign. The entry with null names ends the table and must stay last.
const GEnumValue valign_values[] = {{static_cast<int>(VAlign::kBaseline), "baseline", "baseline"},
                                    {static_cast<int>(VAlign::kBottom), "bottom", "bottom"},
                                    {static_cast<int>(VAlign::kTop), "top", "top"},
                                    {0, nullptr, nullptr}};
const GEnumValue halign_values[] = {{static_cast<int>(HAlign::kLeft), "left", "left"},
                                    {static_cast<int>(HAlign::kCenter), "center", "center"},
                                    {static_cast<int>(HAlign::kRight), "right", "right"},
                                    {0, nullptr, nullptr}};

// The static keeps the registered type id between calls, so the type name is registered once.
// class_init needs the id while it builds the "valignment" property.
GType valign_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCairoTextOverlayVAlign", valign_values);
}

GType halign_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCairoTextOverlayHAlign", halign_values);
}

// Copied whole for each frame that video_chain handles, so a property change takes effect from the
// next frame and never halfway through one.
struct Settings {
  std::string text;
  std::string font_desc;
  pmf::cairo::Placement placement;
  bool shaded = false;
};

// A text buffer's text and its span; NONE ends mean "until the next one".
struct TimedText {
  // Already cut to a single line by text_chain. It may be empty, in which case the frames in its
  // span are left without text, even when the "text" property is set.
  std::string text;
  PmfClockTime start = PMF_CLOCK_TIME_NONE, end = PMF_CLOCK_TIME_NONE;
};

// The settings and the pending text, guarded by the element's object lock.
struct Locked {
  Settings settings;
  // Empty until a text buffer arrives, and again once text_for has seen a frame at or past the end
  // of the span.
  std::optional<TimedText> pending;
};

}  // namespace

struct _PmfCairoTextOverlayPrivate {
  pmf::ObjectLocked<Locked> locked;

  // Video streaming thread.
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  // Zero until caps have been accepted; video_chain passes frames through untouched while that is
  // so.
  int width = 0, height = 0;
};

// The prefix pmf_text_overlay ties this to pmf_text_overlay_init and pmf_text_overlay_class_init
// below, and provides the parent class pointer that finalize chains up to.
G_DEFINE_TYPE_WITH_PRIVATE(PmfCairoTextOverlay, pmf_text_overlay, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfCairoTextOverlay, pmf_text_overlay, PmfCairoTextOverlayPrivate)

namespace {

PmfCairoTextOverlay *overlay_of(PmfPad *pad) {
  return PMF_CAIRO_TEXT_OVERLAY(PMF_PAD_PARENT(pad));
}

// The layer of the text: premultiplied ARGB of the box, white text, the shading black at half.
struct Layer {
  // Four bytes a pixel with no padding between rows by the time render_text returns, so the blend
  // functions can index it by width alone.
  std::vector<guint8> pixels;
  int x = 0, y = 0, width = 0, height = 0;
};

// Works in two passes, because the size of the box is not known until the text has been measured:
// first measure on a throwaway surface, then place the box and draw into a buffer of exactly that
// size. The position may lie partly or wholly outside the frame; the blend functions do the
// clipping.
Layer render_text(const std::string &text, const Settings &s, int frame_width, int frame_height) {
  const pmf::cairo::FontSpec font = pmf::cairo::parse_font_desc(s.font_desc);
  // Text can only be measured through a cairo context, and a context needs a surface. Nothing is
  // drawn on this one, so a single pixel is enough.
  cairo_surface_t *probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(probe);
  cairo_select_font_face(cr, font.family.c_str(), font.slant, font.weight);
  cairo_set_font_size(cr, font.size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  cairo_destroy(cr);
  cairo_surface_destroy(probe);

  // The advance, unlike the ink width, counts leading and trailing spaces. Height comes from the
  // font's ascent and descent, not from the glyphs, so the box does not change height with the
  // letters in the text.
  const pmf::cairo::TextBox box = pmf::cairo::place_text(s.placement, frame_width, frame_height,
                                                         te.x_advance, fe.ascent, fe.descent);
  Layer layer;
  layer.x = box.x;
  layer.y = box.y;
  // Text with no advance would give an empty box; at least one pixel each way keeps the pixel
  // buffer non-empty for cairo and for the blend loops.
  layer.width = std::max(box.width, 1);
  layer.height = std::max(box.height, 1);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, layer.width);
  layer.pixels.assign(static_cast<std::size_t>(stride) * layer.height, 0);
  // cairo draws straight into the vector's memory, so the vector must not be resized or replaced
  // until the surface is destroyed below.
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      layer.pixels.data(), CAIRO_FORMAT_ARGB32, layer.width, layer.height, stride);
  cr = cairo_create(surface);
  // Painted before the text, so that the white glyphs land on top of the shading. Without shading
  // the box stays fully transparent apart from the glyphs.
  if (s.shaded) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_paint(cr);
  }
  cairo_rectangle(cr, 0, 0, layer.width, layer.height);
  cairo_clip(cr);
  cairo_select_font_face(cr, font.family.c_str(), font.slant, font.weight);
  cairo_set_font_size(cr, font.size);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // cairo places text by its baseline. Putting that one ascent below the top makes room for the
  // tall letters, and the descent fills the rest of the box.
  cairo_move_to(cr, 0, fe.ascent);
  cairo_show_text(cr, text.c_str());
  cairo_destroy(cr);
  // cairo may hold back drawing, so the flush has to come before the pixels are read directly.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // Dense rows from here on.
  if (stride != layer.width * 4) {
    // Copies row by row and drops the padding at the end of each row. Only layer.width * 4 bytes
    // of each row are pixels.
    std::vector<guint8> dense(static_cast<std::size_t>(layer.width) * 4 * layer.height);
    for (int y = 0; y < layer.height; y++)
      std::memcpy(&dense[static_cast<std::size_t>(y) * layer.width * 4],
                  &layer.pixels[static_cast<std::size_t>(y) * stride], layer.width * 4);
    layer.pixels = std::move(dense);
  }
  return layer;
}

// Premultiplied OVER of one component.
guint8 over(int top, int alpha, int bottom) {
  // The top value is already multiplied by its alpha, so only the bottom one is scaled. Half-black
  // shading (top 0, alpha 128) over a value of 200 gives 0 + 200 * 127 / 255 = 99. Alpha 0 with
  // top 0 leaves the bottom as it was, and alpha 255 replaces it.
  return static_cast<guint8>(std::clamp(top + bottom * (255 - alpha) / 255, 0, 255));
}

void blend_rgb(const Layer &l, guint8 *frame, int width, int height) {
  // The loop bounds clip the layer to the frame. A layer at x = -5 that is 20 wide touches frame
  // columns 0 to 14 and starts reading at its own column 5.
  for (int y = std::max(l.y, 0); y < std::min(l.y + l.height, height); y++) {
    for (int x = std::max(l.x, 0); x < std::min(l.x + l.width, width); x++) {
      const guint8 *p = &l.pixels[(static_cast<std::size_t>(y - l.y) * l.width + (x - l.x)) * 4];
      guint8 *f = frame + (static_cast<std::size_t>(y) * width + x) * 4;
      // Both blue, green, red in memory order; the frame's fourth byte stays.
      for (int c = 0; c < 3; c++)
        f[c] = over(p[c], p[3], f[c]);
    }
  }
}

// Converts the layer to YUV while blending: luma pixel by pixel, then chroma at half resolution in
// both directions. The frame must hold a complete I420 image of this size, which video_chain
// checks first.
void blend_i420(const Layer &l, guint8 *frame, int width, int height) {
  const int y_stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 0, width);
  const int c_stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 1, width);
  guint8 *u_plane =
      frame + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 1, width, height);
  guint8 *v_plane =
      frame + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 2, width, height);
  // Gives null outside the box. The chroma loop needs this, since a 2 x 2 block can straddle the
  // edge of the box.
  const auto layer_at = [&](int x, int y) -> const guint8 * {
    if (x < l.x || y < l.y || x >= l.x + l.width || y >= l.y + l.height)
      return nullptr;
    return &l.pixels[(static_cast<std::size_t>(y - l.y) * l.width + (x - l.x)) * 4];
  };
  for (int y = std::max(l.y, 0); y < std::min(l.y + l.height, height); y++) {
    for (int x = std::max(l.x, 0); x < std::min(l.x + l.width, width); x++) {
      const guint8 *p = layer_at(x, y);
      // The colours are premultiplied, so the offset of 16 has to be scaled by alpha as well.
      // Opaque white gives 56228 / 256 = 219, plus 16 = 235. Black at alpha 128 gives 0 + 8, and
      // over a luma of 235 that blends to 8 + 117 = 125.
      const int luma = (66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256 + 16 * p[3] / 255;
      guint8 &f = frame[static_cast<std::size_t>(y) * y_stride + x];
      f = over(luma, p[3], f);
    }
  }
  // Chroma: each sample from the mean of its 2 x 2 block of the layer.
  for (int cy = std::max(l.y, 0) / 2; cy < std::min(l.y + l.height, height) / 2 + 1; cy++) {
    // The + 1 takes in a last block that is only half covered: a box ending at column 7 needs
    // samples 0 to 3, as sample 3 covers columns 6 and 7. For an even end it adds one sample too
    // many, which the checks inside the loop skip.
    for (int cx = std::max(l.x, 0) / 2; cx < std::min(l.x + l.width, width) / 2 + 1; cx++) {
      // Keeps the extra sample of the loop bounds inside the chroma planes: in a frame 8 wide,
      // sample 4 would start at column 8.
      if (2 * cx >= width || 2 * cy >= height)
        continue;
      int b = 0, g = 0, r = 0, a = 0, n = 0;
      for (int dy = 0; dy < 2; dy++) {
        for (int dx = 0; dx < 2; dx++) {
          if (const guint8 *p = layer_at(2 * cx + dx, 2 * cy + dy)) {
            b += p[0];
            g += p[1];
            r += p[2];
            a += p[3];
          }
          // Counts pixels outside the box too, so they weigh in as transparent. If two of the four
          // pixels are opaque, the mean alpha is 510 / 4 = 127 and the old chroma shows through by
          // about half.
          n++;
        }
      }
      if (a == 0)
        continue;
      b /= n, g /= n, r /= n, a /= n;
      // As with luma, the offset of 128 is scaled by alpha. For white or grey the three weights
      // cancel out, so opaque white gives exactly 128, which is neutral chroma.
      const int u = (-38 * r - 74 * g + 112 * b) / 256 + 128 * a / 255;
      const int v = (112 * r - 94 * g - 18 * b) / 256 + 128 * a / 255;
      guint8 &fu = u_plane[static_cast<std::size_t>(cy) * c_stride + cx];
      guint8 &fv = v_plane[static_cast<std::size_t>(cy) * c_stride + cx];
      fu = over(u, a, fu);
      fv = over(v, a, fv);
    }
  }
}

// Video streaming thread.
gboolean video_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfCairoTextOverlay *o = overlay_of(pad);
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0, height = 0;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      (format != PMF_VIDEO_FORMAT_I420 && format != PMF_VIDEO_FORMAT_BGRx &&
       format != PMF_VIDEO_FORMAT_BGRA))
    return FALSE;
  // Stored only after the format check, so refused caps leave the previous layout in place. No
  // lock is taken, as these fields are used on the video streaming thread alone.
  o->priv->format = format;
  o->priv->width = width;
  o->priv->height = height;
  return pmf_pad_set_caps(o->srcpad, caps);
}

// Serves both video pads. The caps possible on one pad are those the peer of the opposite pad
// accepts, limited to this pad's template, because frames leave in the format they came in.
PmfCaps *video_getcaps(PmfPad *pad) noexcept {
  PmfCairoTextOverlay *o = overlay_of(pad);
  PmfPad *other = pad == o->srcpad ? o->video_sinkpad : o->srcpad;
  PmfCaps *templ = pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  PmfCaps *peer = pmf_pad_peer_get_caps(other);
  // With nothing known about the other side, the template copy itself is the answer, and the
  // caller takes it over.
  if (!peer)
    return templ;
  PmfCaps *caps = pmf_caps_intersect(peer, templ);
  pmf_caps_unref(peer);
  pmf_caps_unref(templ);
  return caps;
}

// The text's pad thread; takes the object lock.
PmfFlowReturn text_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfCairoTextOverlay *o = overlay_of(pad);
  TimedText t;
  // Buffer data carries no terminating NUL, so the length has to be given. The text is copied,
  // which lets the buffer be released before the lock is taken.
  t.text.assign(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)), PMF_BUFFER_SIZE(buffer));
  // Up to the first NUL or line end.
  t.text = t.text.substr(0, t.text.find_first_of(std::string("\0\r\n", 3)));
  // A duration counts only together with a timestamp. Without a timestamp both ends stay NONE, and
  // the text applies at once.
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) {
    t.start = PMF_BUFFER_TIMESTAMP(buffer);
    if (PMF_BUFFER_DURATION_IS_VALID(buffer))
      t.end = t.start + PMF_BUFFER_DURATION(buffer);
  }
  pmf_buffer_unref(buffer);
  pmf::MutexGuard guard(pmf::object_lock(o));
  // There is one slot, so a new text buffer replaces the previous one at once, whether or not the
  // span of that one has ended.
  o->priv->locked.get(o).pending = std::move(t);
  return PMF_FLOW_OK;
}

// The text for a frame at |ts|: the pending text buffer's while the frame lies in its span,
// else the property's.
std::string text_for(Locked &locked, PmfClockTime ts) {
  // Call with the object lock held, since this may clear the slot. For a span from 2 s to 5 s, a
  // frame at 1 s gets the property's text and the slot is kept, a frame at 4 s gets the buffer's
  // text, and a frame at 5 s clears the slot and gets the property's text again.
  if (locked.pending) {
    const TimedText &t = *locked.pending;
    // The end is exclusive. A frame without a timestamp can neither end a span nor come before its
    // start, so it shows the pending text.
    const bool ended = PMF_CLOCK_TIME_IS_VALID(t.end) && PMF_CLOCK_TIME_IS_VALID(ts) && ts >= t.end;
    const bool started =
        !PMF_CLOCK_TIME_IS_VALID(t.start) || !PMF_CLOCK_TIME_IS_VALID(ts) || ts >= t.start;
    if (ended)
      locked.pending.reset();
    else if (started)
      return t.text;
  }
  return locked.settings.text;
}

// Video streaming thread.
PmfFlowReturn video_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfCairoTextOverlay *o = overlay_of(pad);
  PmfCairoTextOverlayPrivate *priv = o->priv;
  Settings settings;
  std::string text;
  {
    // The lock covers only the copying. Rendering and pushing downstream can take long, and would
    // otherwise block property access and the text pad.
    pmf::MutexGuard guard(pmf::object_lock(o));
    Locked &locked = priv->locked.get(o);
    settings = locked.settings;
    text = text_for(locked, PMF_BUFFER_TIMESTAMP(buffer));
  }
  if (text.empty() || priv->width <= 0)
    return pmf_pad_push(o->srcpad, buffer);
  // The blend functions write without bounds checks against the buffer, so a short buffer has to
  // be turned away here. This function owns the buffer and must release it on the error path.
  const int size = pmf_video_format_get_size(priv->format, priv->width, priv->height);
  if (size <= 0 || PMF_BUFFER_SIZE(buffer) < static_cast<guint>(size)) {
    PMF_ELEMENT_ERROR(o, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  const Layer layer = render_text(text, settings, priv->width, priv->height);
  // The frame is changed in place, so it must not be shared. The call may hand back a different
  // buffer, which is why the data pointer is read only afterwards.
  buffer = pmf_buffer_make_writable(buffer);
  if (priv->format == PMF_VIDEO_FORMAT_I420)
    blend_i420(layer, PMF_BUFFER_DATA(buffer), priv->width, priv->height);
  else
    blend_rgb(layer, PMF_BUFFER_DATA(buffer), priv->width, priv->height);
  return pmf_pad_push(o->srcpad, buffer);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCairoTextOverlay *o = PMF_CAIRO_TEXT_OVERLAY(object);
  pmf::MutexGuard guard(pmf::object_lock(o));
  Settings &s = o->priv->locked.get(o).settings;
  switch (prop_id) {
    case PROP_TEXT: {
      const char *text = g_value_get_string(value);
      // A null string is stored as empty, since a std::string cannot be assigned from null. Empty
      // text turns drawing off unless a text buffer supplies some.
      s.text = text ? text : "";
      break;
    }
    case PROP_FONT_DESC: {
      const char *desc = g_value_get_string(value);
      s.font_desc = desc ? desc : "";
      break;
    }
    case PROP_VALIGNMENT:
      s.placement.valign = static_cast<VAlign>(g_value_get_enum(value));
      break;
    case PROP_HALIGNMENT:
      s.placement.halign = static_cast<HAlign>(g_value_get_enum(value));
      break;
    case PROP_XPAD:
      s.placement.xpad = g_value_get_int(value);
      break;
    case PROP_YPAD:
      s.placement.ypad = g_value_get_int(value);
      break;
    case PROP_DELTAX:
      s.placement.deltax = g_value_get_int(value);
      break;
    case PROP_DELTAY:
      s.placement.deltay = g_value_get_int(value);
      break;
    case PROP_SHADING:
      s.shaded = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCairoTextOverlay *o = PMF_CAIRO_TEXT_OVERLAY(object);
  pmf::MutexGuard guard(pmf::object_lock(o));
  const Settings &s = o->priv->locked.get(o).settings;
  switch (prop_id) {
    case PROP_TEXT:
      // GValue takes its own copy of the string, so nothing points into the settings once the lock
      // is released.
      g_value_set_string(value, s.text.c_str());
      break;
    case PROP_FONT_DESC:
      g_value_set_string(value, s.font_desc.c_str());
      break;
    case PROP_VALIGNMENT:
      g_value_set_enum(value, static_cast<int>(s.placement.valign));
      break;
    case PROP_HALIGNMENT:
      g_value_set_enum(value, static_cast<int>(s.placement.halign));
      break;
    case PROP_XPAD:
      g_value_set_int(value, s.placement.xpad);
      break;
    case PROP_YPAD:
      g_value_set_int(value, s.placement.ypad);
      break;
    case PROP_DELTAX:
      g_value_set_int(value, s.placement.deltax);
      break;
    case PROP_DELTAY:
      g_value_set_int(value, s.placement.deltay);
      break;
    case PROP_SHADING:
      g_value_set_boolean(value, s.shaded);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private data goes first, because the parent's finalize ends with the instance itself being
  // freed.
  pmf_text_overlay_private_delete(PMF_CAIRO_TEXT_OVERLAY(object));
  G_OBJECT_CLASS(pmf_text_overlay_parent_class)->finalize(object);
}

// The static strings flag makes GObject keep the name, nick and blurb pointers instead of copying
// them, so they must be literals or live as long as the type.
constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// The upper limit is G_MAXINT for each of these. Callers choose the lower one: 0 for the paddings,
// G_MININT for the shifts, which may go left or up.
void install_int(GObjectClass *klass, guint id, const char *name, const char *nick,
                 const char *blurb, int min, int def) {
  g_object_class_install_property(klass, id,
                                  g_param_spec_int(name, nick, blurb, min, G_MAXINT, def, kRw));
}

}  // namespace

static void pmf_text_overlay_class_init(PmfCairoTextOverlayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The defaults given in these specs are only advertised: without a construct flag GObject does
  // not set them on a new element. The real starting values come from the Settings and Placement
  // members, so change both together.
  g_object_class_install_property(
      gobject_class, PROP_TEXT,
      g_param_spec_string("text", "text", "Text to be display.", "", kRw));
  g_object_class_install_property(
      gobject_class, PROP_FONT_DESC,
      g_param_spec_string("font-desc", "font description",
                          "Font family, style words and size, such as \"Sans Bold 24\"", "", kRw));
  g_object_class_install_property(
      gobject_class, PROP_VALIGNMENT,
      g_param_spec_enum("valignment", "vertical alignment", "Vertical alignment of the text",
                        valign_get_type(), static_cast<int>(VAlign::kBaseline), kRw));
  g_object_class_install_property(
      gobject_class, PROP_HALIGNMENT,
      g_param_spec_enum("halignment", "horizontal alignment", "Horizontal alignment of the text",
                        halign_get_type(), static_cast<int>(HAlign::kCenter), kRw));
  install_int(gobject_class, PROP_XPAD, "xpad", "horizontal paddding",
              "Horizontal paddding when using left/right alignment", 0, 25);
  install_int(gobject_class, PROP_YPAD, "ypad", "vertical padding",
              "Vertical padding when using top/bottom alignment", 0, 25);
  install_int(gobject_class, PROP_DELTAX, "deltax", "X position modifier",
              "Shift X position to the left or to the right. Unit is pixels.", G_MININT, 0);
  install_int(gobject_class, PROP_DELTAY, "deltay", "Y position modifier",
              "Shift Y position up or down. Unit is pixels.", G_MININT, 0);
  g_object_class_install_property(
      gobject_class, PROP_SHADING,
      g_param_spec_boolean("shaded-background", "shaded background",
                           "Whether to shade the background under the text area", FALSE, kRw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class,
                                     pmf_static_pad_template_get(&video_sink_template));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_static_pad_template_get(&text_sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "Text overlay", "Filter/Editor/Video",
                                       "Adds text strings on top of a video buffer",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_text_overlay_init(PmfCairoTextOverlay *o) {
  o->video_sinkpad = pmf_pad_new_from_static_template(&video_sink_template, "video_sink");
  // The sink and source video pads share one getcaps function, which tells them apart by comparing
  // the pad with srcpad.
  pmf_pad_set_getcaps_function(o->video_sinkpad, video_getcaps);
  pmf_pad_set_setcaps_function(o->video_sinkpad, video_setcaps);
  pmf_pad_set_chain_function(o->video_sinkpad, video_chain);
  o->text_sinkpad = pmf_pad_new_from_static_template(&text_sink_template, "text_sink");
  pmf_pad_set_chain_function(o->text_sinkpad, text_chain);
  o->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(o->srcpad, video_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(o), o->video_sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(o), o->text_sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(o), o->srcpad);
  o->priv = pmf_text_overlay_private_new(o);
}
