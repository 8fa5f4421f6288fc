// "videobox": a black border around raw video, or a crop of it.

#include "plugins-oskel/pmf/videobox/pmfvideobox.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "plugins-oskel/pmf/videobox/videoboxorc.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

// Changes the size of I420 and AYUV frames by painting a black output frame and copying onto it
// the part of the input that falls inside. Property writes store the edges under the object lock
// and raise an atomic flag. On the streaming thread, before_transform takes the flag, derives new
// output caps through transform_caps and has set_caps store the frame sizes and the picture's
// offset. transform draws from those stored values without reading the properties, so set_caps
// must have succeeded before it runs.
PMF_DEBUG_CATEGORY(pmf_video_box_debug);
#define PMF_CAT_DEFAULT pmf_video_box_debug

namespace {

using pmf::MutexGuard;

enum { PROP_0, PROP_TOP, PROP_BOTTOM, PROP_LEFT, PROP_RIGHT };

#define VIDEO_BOX_CAPS PMF_VIDEO_CAPS_YUV("{ I420, AYUV }")

// The edges: pixels added (positive) or cut (negative) on each side.
struct Borders {
  int top = 0, bottom = 0, left = 0, right = 0;
};

// A negotiated frame.
struct Frame {
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0, height = 0;
};

}  // namespace

// Holds what two kinds of thread share: application threads write the edges and the flag, while
// the streaming thread keeps its own negotiated copy below them.
struct _PmfVideoBoxPrivate {
  // The properties, under the object lock; caps transformation reads them.
  pmf::ObjectLocked<Borders> borders;
  // Set when an edge changed, so that the next buffer renegotiates the output.
  std::atomic<bool> changed{false};
  // Streaming thread: the negotiated frames and the edges they were negotiated with.
  Frame in, out;
  // A copy taken at negotiation, so that a property written in the middle of a frame does not move
  // the picture inside an output whose size was worked out earlier.
  int left = 0, top = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfVideoBox, pmf_video_box, PMF_TYPE_VIDEO_FILTER)

namespace {

PmfVideoBoxPrivate *priv_of(gpointer object) {
  return PMF_VIDEO_BOX(object)->priv;
}

// Copies all four edges under one lock, so the caller can calculate with them after the lock is
// released.
Borders borders_of(PmfBaseTransform *trans) {
  MutexGuard guard(pmf::object_lock(trans));
  return priv_of(trans)->borders.get(trans);
}

// A size |by| pixels larger, if that leaves a picture.
bool grow_field(PmfStructure *s, const char *field, gint64 by) {
  gint size = 0;
  if (!pmf_structure_get_int(s, field, &size)) {
    // Ranges and lists: any size may come out.
    pmf_structure_set(s, field, PMF_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
    return true;
  }
  // Worked out in 64 bits, because a size plus two edges can exceed an int. A width of 320 with
  // |by| at -320 gives 0 and is refused, since a frame needs at least one pixel each way.
  const gint64 grown = size + by;
  if (grown < 1 || grown > G_MAXINT)
    return false;
  pmf_structure_set(s, field, G_TYPE_INT, static_cast<gint>(grown), nullptr);
  return true;
}

// The sizes on the other side: the borders added going downstream, taken off going upstream.
PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection direction,
                        PmfCaps *caps) noexcept {
  // ANY has to be returned as it is: the loop below would find no structures in it and produce
  // empty caps. A copy is returned because the caller owns the result on the other path too.
  if (pmf_caps_is_any(caps) || pmf_caps_is_empty(caps))
    return pmf_caps_copy(caps);
  const Borders b = borders_of(trans);
  // With left 10 and right 6, a sink width of 320 becomes 336 downstream, and a source width of
  // 336 becomes 320 upstream.
  const gint64 sign = direction == PMF_PAD_SINK ? 1 : -1;
  PmfCaps *result = pmf_caps_new_empty();
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    // Works on a copy, as |caps| belongs to the caller. The copy either passes to |result| or is
    // freed when one of its sizes cannot be changed.
    PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(caps, i));
    if (grow_field(s, "width", sign * (gint64{b.left} + b.right)) &&
        grow_field(s, "height", sign * (gint64{b.top} + b.bottom)))
      pmf_caps_append_structure(result, s);
    else
      pmf_structure_free(s);
  }
  // Empty if no structure survived; before_transform tests for that.
  return result;
}

bool frame_of(PmfCaps *caps, Frame *frame) {
  return pmf_video_format_parse_caps(caps, &frame->format, &frame->width, &frame->height) &&
         (frame->format == PMF_VIDEO_FORMAT_I420 || frame->format == PMF_VIDEO_FORMAT_AYUV);
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  Frame in, out;
  // The formats must match because transform moves samples without converting them. Parsing goes
  // into locals, so a refusal leaves the previously negotiated frames in place.
  if (!frame_of(incaps, &in) || !frame_of(outcaps, &out) || in.format != out.format) {
    PMF_DEBUG_OBJECT(trans, "cannot box %" PMF_PTR_FORMAT " into %" PMF_PTR_FORMAT, incaps,
                     outcaps);
    return FALSE;
  }
  const Borders b = borders_of(trans);
  PmfVideoBoxPrivate *priv = priv_of(trans);
  priv->in = in;
  priv->out = out;
  // The left and top edges place the picture; the right and bottom ones follow from the sizes.
  priv->left = b.left;
  priv->top = b.top;
  PMF_DEBUG_OBJECT(trans, "%dx%d into %dx%d at %d,%d", in.width, in.height, out.width, out.height,
                   priv->left, priv->top);
  return TRUE;
}

// Rounds towards minus infinity.
int floor_div(int a, int b) {
  // Integer division in C++ rounds towards zero, which would turn -3 / 2 into -1. Here -3 gives
  // -((3 + 2 - 1) / 2) = -2, and -4 also gives -2. |b| must be positive.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Fills |bytes| bytes of |row| with the 4-byte |pattern|, through the kernel for the whole
// words.
void fill_row(std::uint8_t *row, int bytes, const std::uint8_t (&pattern)[4]) {
  guint32 word;
  // Copying the bytes keeps the pattern's order in memory on processors of either endianness.
  // |row| must start on a 4-byte boundary, as the kernel requires.
  std::memcpy(&word, pattern, sizeof word);
  const int words = bytes / 4;
  orc_splat_u32(reinterpret_cast<guint32 *>(row), static_cast<int>(word), words);
  // Finishes a row whose length is no multiple of 4: with 10 bytes the kernel writes two words,
  // and bytes 8 and 9 take pattern[0] and pattern[1].
  for (int i = words * 4; i < bytes; ++i)
    row[i] = pattern[i % 4];
}

// One plane: |pattern| everywhere, then the part of the input plane that falls inside.
struct Plane {
  // Offsets and strides count bytes, while widths and heights count samples of this plane, so
  // horizontal positions are multiplied by |sample| before they are used as addresses.
  int offset_in, stride_in, width_in, height_in;
  int offset_out, stride_out, width_out, height_out;
  int left, top;  // where the input's corner lands, in samples
  int sample;     // bytes
};

// Paints first and copies second, so the picture overwrites the border colour wherever the two
// overlap. It does not check buffer sizes; transform does that beforehand.
void box_plane(const std::uint8_t *in, std::uint8_t *out, const Plane &p,
               const std::uint8_t (&pattern)[4]) {
  for (int y = 0; y < p.height_out; ++y)
    fill_row(out + p.offset_out + static_cast<gsize>(y) * p.stride_out, p.width_out * p.sample,
             pattern);
  // The overlap in output coordinates. An input 320 wide at left 10 in an output of 336 covers
  // columns 10 to 329; at left -16 in an output of 304 it covers 0 to 303, read from input column
  // 16 on.
  const int x0 = std::max(0, p.left), x1 = std::min(p.width_out, p.left + p.width_in);
  const int y0 = std::max(0, p.top), y1 = std::min(p.height_out, p.top + p.height_in);
  // Needed because a negative width would become a huge size in the memcpy. With left -400 and
  // right 500, a width of 320 gives an output of 420, but the picture ends at -80. An empty range
  // of rows needs no test, as the loop then does not run.
  if (x0 >= x1)
    return;
  for (int y = y0; y < y1; ++y)
    std::memcpy(
        out + p.offset_out + static_cast<gsize>(y) * p.stride_out + x0 * p.sample,
        in + p.offset_in + static_cast<gsize>(y - p.top) * p.stride_in + (x0 - p.left) * p.sample,
        static_cast<gsize>(x1 - x0) * p.sample);
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  const PmfVideoBoxPrivate *priv = priv_of(trans);
  const Frame &in = priv->in, &out = priv->out;
  const PmfVideoFormat f = in.format;
  // The drawing below trusts the negotiated sizes, so a shorter buffer on either side has to be
  // refused here.
  if (PMF_BUFFER_SIZE(inbuf) <
          static_cast<guint>(pmf_video_format_get_size(f, in.width, in.height)) ||
      PMF_BUFFER_SIZE(outbuf) <
          static_cast<guint>(pmf_video_format_get_size(f, out.width, out.height))) {
    PMF_ELEMENT_ERROR(trans, STREAM, FORMAT, (NULL), ("buffer smaller than a frame"));
    return PMF_FLOW_ERROR;
  }
  const std::uint8_t *src = PMF_BUFFER_DATA(inbuf);
  std::uint8_t *dst = PMF_BUFFER_DATA(outbuf);
  // Gathers the layout of component |c| in both frames. |left| and |top| must already be in that
  // component's own samples.
  auto plane = [&](int c, int sample, int left, int top) {
    return Plane{pmf_video_format_get_component_offset(f, c, in.width, in.height),
                 pmf_video_format_get_row_stride(f, c, in.width),
                 pmf_video_format_get_component_width(f, c, in.width),
                 pmf_video_format_get_component_height(f, c, in.height),
                 pmf_video_format_get_component_offset(f, c, out.width, out.height),
                 pmf_video_format_get_row_stride(f, c, out.width),
                 pmf_video_format_get_component_width(f, c, out.width),
                 pmf_video_format_get_component_height(f, c, out.height),
                 left,
                 top,
                 sample};
  };
  if (f == PMF_VIDEO_FORMAT_AYUV) {
    // Opaque black: alpha 255, Y 16, U and V 128.
    Plane p = plane(0, 4, priv->left, priv->top);
    // Whole 4-byte pixels are filled and copied, so both sides start at the first byte of the
    // frame rather than at one component's byte within the pixel.
    p.offset_in = p.offset_out = 0;
    box_plane(src, dst, p, {255, 16, 128, 128});
  } else {
    box_plane(src, dst, plane(0, 1, priv->left, priv->top), {16, 16, 16, 16});
    // The chroma planes of I420 have half the resolution each way, so the offsets are halved.
    // Rounding down treats borders and crops alike: 3 becomes 1 and -3 becomes -2.
    const int cleft = floor_div(priv->left, 2), ctop = floor_div(priv->top, 2);
    box_plane(src, dst, plane(1, 1, cleft, ctop), {128, 128, 128, 128});
    box_plane(src, dst, plane(2, 1, cleft, ctop), {128, 128, 128, 128});
  }
  return PMF_FLOW_OK;
}

// Streaming thread: after an edge changed, the output takes the size the new edges give (the
// caps of the source pad change with the next buffer); equal caps on both sides pass the
// buffers through.
void before_transform(PmfBaseTransform *trans, PmfBuffer *) noexcept {
  // The flag is cleared before the edges are read, so an edge written during this renegotiation
  // raises it again for the next buffer.
  if (!priv_of(trans)->changed.exchange(false))
    return;
  pmf::CapsRef incaps(pmf::kAdopt, pmf_pad_get_negotiated_caps(trans->sinkpad));
  pmf::CapsRef oldcaps(pmf::kAdopt, pmf_pad_get_negotiated_caps(trans->srcpad));
  // Without caps on both pads there is nothing to renegotiate; the first negotiation reads the
  // current edges itself.
  if (!incaps || !oldcaps)
    return;
  pmf::CapsRef outcaps(pmf::kAdopt, transform_caps(trans, PMF_PAD_SINK, incaps.get()));
  // Keeps the previous output size and lets the stream go on with a warning.
  if (pmf_caps_is_empty(outcaps.get()) || !pmf_caps_is_fixed(outcaps.get())) {
    PMF_ELEMENT_WARNING(trans, CORE, NEGOTIATION, (NULL), ("the edges leave no picture"));
    return;
  }
  if (!set_caps(trans, incaps.get(), outcaps.get()) ||
      !pmf_pad_set_caps(trans->srcpad, outcaps.get())) {
    // The source pad still has its old caps, so the stored output frame must go back to the size
    // they describe; otherwise transform would compare the buffers with the wrong size.
    set_caps(trans, incaps.get(), oldcaps.get());
    return;
  }
  // Set in both directions: edges back at zero stop the copying, and edges that change the size
  // again must end an earlier passthrough.
  pmf_base_transform_set_passthrough(trans, pmf_caps_is_equal(incaps.get(), outcaps.get()));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoBoxPrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_TOP:
      priv->borders.get(object).top = g_value_get_int(value);
      break;
    case PROP_BOTTOM:
      priv->borders.get(object).bottom = g_value_get_int(value);
      break;
    case PROP_LEFT:
      priv->borders.get(object).left = g_value_get_int(value);
      break;
    case PROP_RIGHT:
      priv->borders.get(object).right = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      // Leaves before the flag is raised, so an unknown property causes no renegotiation.
      return;
  }
  // Raised after the edge is stored; a streaming thread that sees the flag then reads the new
  // value through the object lock.
  priv->changed = true;
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoBoxPrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_TOP:
      g_value_set_int(value, priv->borders.get(object).top);
      break;
    case PROP_BOTTOM:
      g_value_set_int(value, priv->borders.get(object).bottom);
      break;
    case PROP_LEFT:
      g_value_set_int(value, priv->borders.get(object).left);
      break;
    case PROP_RIGHT:
      g_value_set_int(value, priv->borders.get(object).right);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private data was constructed in place by pmf_video_box_init, so its destructor has to be
  // called by hand. GObject releases the memory itself.
  priv_of(object)->~PmfVideoBoxPrivate();
  G_OBJECT_CLASS(pmf_video_box_parent_class)->finalize(object);
}

}  // namespace

static void pmf_video_box_class_init(PmfVideoBoxClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  struct Edge {
    guint id;
    const char *name, *nick, *blurb;
  };
  const Edge kEdges[] = {
      {PROP_TOP, "top", "Top", "Pixels added at the top (< 0: cropped)"},
      {PROP_BOTTOM, "bottom", "Bottom", "Pixels added at the bottom (< 0: cropped)"},
      {PROP_LEFT, "left", "Left", "Pixels added at the left (< 0: cropped)"},
      {PROP_RIGHT, "right", "Right", "Pixels added at the right (< 0: cropped)"},
  };
  // The param specs keep the string pointers instead of copying them, as G_PARAM_STATIC_STRINGS
  // promises. That holds because the strings are literals, although the table is a local.
  for (const Edge &e : kEdges)
    g_object_class_install_property(
        object_class, e.id,
        g_param_spec_int(e.name, e.nick, e.blurb, -G_MAXINT, G_MAXINT, 0, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfCaps *caps = pmf_caps_from_string(VIDEO_BOX_CAPS);
  // Both templates share one caps object: this one gets an added reference and the sink template
  // takes the original, so nothing is left to release here.
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, pmf_caps_ref(caps)));
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, caps));
  pmf_element_class_set_details_simple(element_class, "Video box filter", "Filter/Effect/Video",
                                       "Resizes a video by adding borders or cropping",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->before_transform = before_transform;
  // With all edges at zero the caps on both sides are equal, and buffers go through without being
  // copied.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_video_box_init(PmfVideoBox *self) {
  self->priv = static_cast<PmfVideoBoxPrivate *>(pmf_video_box_get_instance_private(self));
  // GObject supplies zeroed raw memory, so the constructor must run here to set up the
  // lock-guarded edges, the atomic and the frames before any property is used.
  new (self->priv) PmfVideoBoxPrivate();
}
