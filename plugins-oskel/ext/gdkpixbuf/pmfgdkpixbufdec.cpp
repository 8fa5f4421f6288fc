// "gdkpixbufdec": still images decoded by GdkPixbuf's progressive loader.
#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufdec.h"

#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <algorithm>
#include <cstring>

// Created by the module's init.
PMF_DEBUG_CATEGORY(gdkpixbuf_debug);
#define PMF_CAT_DEFAULT gdkpixbuf_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS(PMF_VIDEO_CAPS_RGB "; " PMF_VIDEO_CAPS_RGBA));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("image/png; image/gif; image/x-icon; application/x-navi-animation; "
                    "image/x-cmu-raster; image/x-sun-raster; image/x-pixmap; image/tiff; "
                    "image/x-portable-anymap; image/x-portable-bitmap; "
                    "image/x-portable-graymap; image/x-portable-pixmap; image/bmp; "
                    "image/x-bmp; image/x-MS-bmp; image/vnd.wap.wbmp; image/x-bitmap; "
                    "image/x-tga; image/x-pcx; image/svg; image/svg+xml"));

enum { PROP_0, PROP_SILENT };

}  // namespace

G_DEFINE_TYPE(PmfGdkPixbuf, pmf_gdk_pixbuf, PMF_TYPE_ELEMENT)

namespace {

// The largest frame the element makes, 8192 x 8192 RGBA: a header of a few bytes can announce
// any size, and the loaders make the whole picture before they read a pixel.
constexpr guint64 kMaxImageSize = 256 << 20;

// Refuses, before the loader allocates it, an image that makes no frame: one without pixels
// or one whose frame is larger than the element makes. Asked for a size of 0x0, the loaders stop
// without making a picture, and the element reports the image as undecodable. Streaming thread
// (inside the loader's write or close).
void size_prepared(GdkPixbufLoader *loader, gint width, gint height, gpointer user_data) noexcept {
  auto *self = static_cast<PmfGdkPixbuf *>(user_data);
  // Four bytes a pixel bound the padded rows of both the RGB and the RGBA layout.
  if (width > 0 && height > 0 && guint64(width) * 4 * guint64(height) <= kMaxImageSize)
    return;
  PMF_DEBUG_OBJECT(self, "refusing an image of %dx%d", width, height);
  self->refused = TRUE;
  self->refused_width = width;
  self->refused_height = height;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

GdkPixbufLoader *loader_new(PmfGdkPixbuf *self) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(size_prepared), self);
  self->refused = FALSE;
  self->head_size = 0;
  return loader;
}

// A size a BMP's header claims, a 32-bit value at |offset| in the file, and the most any BMP
// claims of it.
struct BmpClaim {
  const char *name;
  const char *unit;
  guint offset;
  guint32 most;
  // Whether the header makes the claim at all (its bytes before |offset| at hand).
  bool (*made)(const guint8 *head);
};

bool always(const guint8 *) {
  return true;
}

// A palette's length is stated by info headers of 36 bytes and more, for 8 bits a pixel or less.
bool states_palette(const guint8 *head) {
  return PMF_READ_UINT32_LE(head + 14) >= 36 && PMF_READ_UINT16_LE(head + 28) <= 8;
}

// GdkPixbuf's BMP loader grows its buffer to the size of the info header (up to 4 GiB) before
// it reads a field, to where the pixels start before it reads them, and to four bytes for each
// colour the palette claims (wrapping at 4 GiB). The largest info header is version 5's; the
// headers, a palette and an embedded colour profile fit in the pixel offset's bound many times
// over; a palette of 8 bits a pixel holds 256 colours.
constexpr BmpClaim kBmpClaims[] = {{"info header", "bytes", 14, 124, always},
                                   {"pixel offset", "bytes", 10, 16 << 20, always},
                                   {"palette", "colours", 46, 256, states_palette}};

// The claim of the image, |data| of |size| bytes more, that no BMP makes, or NULL: the loader
// must not see such a header. Each claim is looked at as soon as its bytes are at hand, before
// the loader has them. Streaming thread.
const BmpClaim *bmp_claim_too_large(PmfGdkPixbuf *self, const guint8 *data, gsize size) {
  const guint before = self->head_size;
  if (before == sizeof self->head)
    return nullptr;  // looked at already
  const guint taken = guint(MIN(size, gsize(sizeof self->head - before)));
  if (taken > 0)  // an empty buffer has no data
    memcpy(self->head + before, data, taken);
  self->head_size = before + taken;
  if (self->head_size < 2 || self->head[0] != 'B' || self->head[1] != 'M')
    return nullptr;
  for (const BmpClaim &claim : kBmpClaims) {
    if (self->head_size >= claim.offset + 4 && claim.made(self->head) &&
        PMF_READ_UINT32_LE(self->head + claim.offset) > claim.most)
      return &claim;
  }
  return nullptr;
}

// Closes and drops the current loader, if any, without output. Streaming thread.
void drop_loader(PmfGdkPixbuf *self) {
  if (self->pixbuf_loader == nullptr)
    return;
  gdk_pixbuf_loader_close(self->pixbuf_loader, nullptr);
  g_object_unref(self->pixbuf_loader);
  self->pixbuf_loader = nullptr;
}

// The source caps for an image of |channels| channels, or NULL when the count has none.
PmfCaps *caps_for_channels(int channels) {
  switch (channels) {
    case 3:
      return pmf_caps_from_string(PMF_VIDEO_CAPS_RGB);
    case 4:
      return pmf_caps_from_string(PMF_VIDEO_CAPS_RGBA);
    default:
      return nullptr;
  }
}

// Sets caps for the geometry of |pixbuf| on the source pad when it differs from the last
// image's; FALSE (with the error posted) when the image has no raw form. Streaming thread.
bool negotiate(PmfGdkPixbuf *self, GdkPixbuf *pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (self->image_size != 0 && width == self->width && height == self->height &&
      channels == self->channels)
    return true;

  pmf::CapsRef caps(pmf::kAdopt, caps_for_channels(channels));
  if (!caps) {
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr), ("%d channels not supported", channels));
    return false;
  }
  const PmfVideoFormat format = channels == 3 ? PMF_VIDEO_FORMAT_RGB : PMF_VIDEO_FORMAT_RGBA;
  const int rowstride = pmf_video_format_get_row_stride(format, 0, width);
  // A loader that made the picture all the same, though asked not to.
  if (rowstride <= 0 || guint64(rowstride) * guint64(height) > kMaxImageSize) {
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr), ("image too large for a frame"));
    return false;
  }
  self->width = width;
  self->height = height;
  self->channels = channels;
  self->rowstride = rowstride;
  self->image_size = guint(rowstride) * guint(height);
  pmf_caps_set_simple(caps.get(), "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                      "framerate", PMF_TYPE_FRACTION, self->framerate_numerator,
                      self->framerate_denominator, nullptr);
  PMF_DEBUG_OBJECT(self, "Set size to %dx%d", width, height);
  pmf_pad_set_caps(self->srcpad, caps.get());
  return true;
}

// Posts the error for the image the loader was stopped from making. Streaming thread.
PmfFlowReturn refusal_error(PmfGdkPixbuf *self) {
  PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr),
                    ("image of %dx%d: no frame of that size (at most %u MiB)", self->refused_width,
                     self->refused_height, guint(kMaxImageSize >> 20)));
  return PMF_FLOW_ERROR;
}

// Pushes the image of the current loader (already closed). Streaming thread.
PmfFlowReturn flush(PmfGdkPixbuf *self) {
  GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(self->pixbuf_loader);
  if (self->refused)
    return refusal_error(self);
  if (pixbuf == nullptr) {
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr), ("error geting pixbuf"));
    return PMF_FLOW_ERROR;
  }
  if (!negotiate(self, pixbuf))
    return PMF_FLOW_ERROR;

  PmfBuffer *outbuf = nullptr;
  const PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(self->srcpad, PMF_BUFFER_OFFSET_NONE,
                                                              gint(self->image_size),
                                                              PMF_PAD_CAPS(self->srcpad), &outbuf);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(self, "Failed to create outbuffer - %s", pmf_flow_get_name(ret));
    return ret;
  }
  if (PMF_BUFFER_SIZE(outbuf) < self->image_size) {
    PMF_ELEMENT_ERROR(
        self, CORE, NEGOTIATION, (nullptr),
        ("downstream gave %u bytes for a frame of %u", PMF_BUFFER_SIZE(outbuf), self->image_size));
    pmf_buffer_unref(outbuf);
    return PMF_FLOW_ERROR;
  }
  PMF_BUFFER_TIMESTAMP(outbuf) = self->last_timestamp;
  PMF_BUFFER_DURATION(outbuf) = PMF_CLOCK_TIME_NONE;

  // Each row holds the pixels and the frame's padding, which is zeroed: a pixbuf's last row
  // may end right after its pixels.
  const guint8 *in = gdk_pixbuf_read_pixels(pixbuf);
  const int in_stride = gdk_pixbuf_get_rowstride(pixbuf);
  const std::size_t row_bytes = std::size_t(self->width) * std::size_t(self->channels);
  guint8 *out = PMF_BUFFER_DATA(outbuf);
  for (int y = 0; y < self->height; y++) {
    std::memcpy(out, in, row_bytes);
    std::memset(out + row_bytes, 0, std::size_t(self->rowstride) - row_bytes);
    in += in_stride;
    out += self->rowstride;
  }

  PMF_DEBUG_OBJECT(self, "pushing... %d bytes", PMF_BUFFER_SIZE(outbuf));
  const PmfFlowReturn pushed = pmf_pad_push(self->srcpad, outbuf);
  if (pushed != PMF_FLOW_OK)
    PMF_DEBUG_OBJECT(self, "flow: %s", pmf_flow_get_name(pushed));
  return pushed;
}

// Ends the current image: closes the loader, pushes what it made of the image and drops the
// loader. Streaming thread.
PmfFlowReturn finish_image(PmfGdkPixbuf *self) {
  GError *error = nullptr;
  if (!gdk_pixbuf_loader_close(self->pixbuf_loader, &error)) {
    pmf::GErrorPtr owned(error);
    PMF_DEBUG_OBJECT(self, "gdk_pixbuf_loader_close error: %s", error ? error->message : "unknown");
  }
  const PmfFlowReturn ret = flush(self);
  g_object_unref(self->pixbuf_loader);
  self->pixbuf_loader = nullptr;
  return ret;
}

PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  pmf::CapsRef known(pmf::kAdopt, pmf_caps_new_empty());
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *f = formats; f != nullptr; f = f->next) {
    pmf::StrvPtr mimetypes(
        gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat *>(f->data)));
    for (gchar **m = mimetypes.get(); m != nullptr && *m != nullptr; m++)
      pmf_caps_append_structure(known.get(), pmf_structure_new_empty(*m));
  }
  g_slist_free(formats);
  return pmf_caps_intersect(known.get(), pmf_pad_get_pad_template_caps(pad));
}

gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  auto *self = PMF_GDK_PIXBUF(PMF_PAD_PARENT(pad));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const GValue *framerate = pmf_structure_get_value(s, "framerate");
  if (framerate != nullptr && PMF_VALUE_HOLDS_FRACTION(framerate)) {
    self->framerate_numerator = pmf_value_get_fraction_numerator(framerate);
    self->framerate_denominator = pmf_value_get_fraction_denominator(framerate);
    PMF_DEBUG_OBJECT(self, "got framerate of %d/%d fps => packetized mode",
                     self->framerate_numerator, self->framerate_denominator);
  } else {
    self->framerate_numerator = 0;
    self->framerate_denominator = 1;
    PMF_DEBUG_OBJECT(self, "no framerate, assuming single image");
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buf) noexcept {
  auto *self = PMF_GDK_PIXBUF(PMF_PAD_PARENT(pad));
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, buf);
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buf);
  if (PMF_CLOCK_TIME_IS_VALID(timestamp))
    self->last_timestamp = timestamp;
  PMF_LOG_OBJECT(self, "buffer with ts: %" PMF_TIME_FORMAT, PMF_TIME_ARGS(timestamp));
  PMF_LOG_OBJECT(self, "Writing buffer size %d", PMF_BUFFER_SIZE(buf));

  if (self->pixbuf_loader == nullptr)
    self->pixbuf_loader = loader_new(self);
  if (const BmpClaim *claim =
          bmp_claim_too_large(self, PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf))) {
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr),
                      ("BMP %s of %u %s: no BMP has one so large", claim->name,
                       PMF_READ_UINT32_LE(self->head + claim->offset), claim->unit));
    return PMF_FLOW_ERROR;
  }
  GError *error = nullptr;
  // An empty buffer adds nothing (the loader takes no empty writes); in packetized mode it is
  // an image without data all the same.
  if (PMF_BUFFER_SIZE(buf) > 0 &&
      !gdk_pixbuf_loader_write(self->pixbuf_loader, PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf),
                               &error)) {
    pmf::GErrorPtr owned(error);
    if (self->refused)
      return refusal_error(self);
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr),
                      ("gdk_pixbuf_loader_write error: %s", error ? error->message : "unknown"));
    return PMF_FLOW_ERROR;
  }
  if (self->framerate_numerator != 0)
    return finish_image(self);
  return PMF_FLOW_OK;
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *self = PMF_GDK_PIXBUF(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
    case PMF_EVENT_NEWSEGMENT:
      drop_loader(self);
      break;
    case PMF_EVENT_EOS: {
      if (self->pixbuf_loader == nullptr)
        break;
      const PmfFlowReturn ret = finish_image(self);
      if (ret == PMF_FLOW_OK)
        break;
      if (ret != PMF_FLOW_WRONG_STATE)
        PMF_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr), ("Flow: %s", pmf_flow_get_name(ret)));
      pmf_event_unref(event);
      return FALSE;
    }
    default:
      break;
  }
  return pmf_pad_event_default(pad, event);
}

// "silent" is taken and ignored both ways: reading it leaves the caller's value untouched.
void check_property_id(GObject *object, guint prop_id, GParamSpec *pspec) {
  if (prop_id != PROP_SILENT)
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  check_property_id(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  check_property_id(object, prop_id, pspec);
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *self = PMF_GDK_PIXBUF(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    self->framerate_numerator = 0;
    self->framerate_denominator = 1;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_gdk_pixbuf_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    self->framerate_numerator = 0;
    self->framerate_denominator = 0;
    // Bytes collected before the stop never join the next run's image.
    drop_loader(self);
  }
  return ret;
}

void finalize(GObject *object) {
  drop_loader(PMF_GDK_PIXBUF(object));
  G_OBJECT_CLASS(pmf_gdk_pixbuf_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gdk_pixbuf_class_init(PmfGdkPixbufClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_SILENT,
      g_param_spec_boolean("silent", "Silent", "Produce verbose output ? (deprecated)", FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "GdkPixbuf image decoder",
                                       "Codec/Decoder/Image",
                                       "Decodes images in a video stream using GdkPixbuf",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_gdk_pixbuf_init(PmfGdkPixbuf *self) {
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_getcaps_function(self->sinkpad, sink_getcaps);
  pmf_pad_set_setcaps_function(self->sinkpad, sink_setcaps);
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(self->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);

  self->last_timestamp = PMF_CLOCK_TIME_NONE;
  self->pixbuf_loader = nullptr;
}
