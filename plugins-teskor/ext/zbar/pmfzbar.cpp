// "zbar": barcodes found in the luma plane of every frame, reported on the bus.

#include "plugins-teskor/ext/zbar/pmfzbar.h"

#include <pmf/pmfparamflags.h>

// Looks for barcodes in video frames without altering them and, when messages are on, posts one
// per symbol that passes the cache test. start clears the frame layout, set_caps fills it from the
// negotiated caps, and transform_ip needs it to work out the size of the luma plane it lends to
// ZBar. One scanner lives as long as the element and can carry results from frame to frame. The
// streaming code copies the two properties out under the object lock, while it uses layout and
// scanner without it.
PMF_DEBUG_CATEGORY(pmf_zbar_debug);
#define PMF_CAT_DEFAULT pmf_zbar_debug

namespace {

// In each of these formats the buffer begins with a full-resolution plane of 8-bit luma, which
// transform_ip relies on when it scans from the first byte; a packed format such as YUY2 would
// break that.
constexpr const char *kCaps =
    "video/x-raw-yuv, format = (fourcc) { Y800, I420, YV12, NV12, NV21, Y41B, Y42B }, width = "
    "(int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));

// GObject reserves property id 0, so PROP_0 keeps the real ids from starting there.
enum { PROP_0, PROP_MESSAGE, PROP_CACHE };

// ZBar scans 8-bit grey images, so a frame is declared as Y800 whatever its chroma layout.
constexpr guint32 kY800 = PMF_MAKE_FOURCC('Y', '8', '0', '0');

}  // namespace

G_DEFINE_TYPE(PmfZBar, pmf_zbar, PMF_TYPE_VIDEO_FILTER)

namespace {

// Copies the flag and releases the lock, so that start and stop call into ZBar without holding it.
bool cache_of(PmfZBar *zbar) {
  pmf::object_lock(zbar)->lock();
  const bool cache = zbar->cache;
  pmf::object_lock(zbar)->unlock();
  return cache;
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  PmfZBar *zbar = PMF_ZBAR(trans);
  PMF_DEBUG_OBJECT(zbar, "set_caps: in %" PMF_PTR_FORMAT " out %" PMF_PTR_FORMAT, incaps, outcaps);
  const PmfStructure *s = pmf_caps_get_structure(incaps, 0);
  int width = 0, height = 0;
  guint32 fourcc = 0;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height) ||
      !pmf_structure_get_fourcc(s, "format", &fourcc))
    return FALSE;
  // The layout is stored only after all three fields were read, so refused caps leave the earlier
  // one in place.
  zbar->width = width;
  zbar->height = height;
  zbar->format = pmf_video_format_from_fourcc(fourcc);
  return TRUE;
}

// Streaming thread.
gboolean start(PmfBaseTransform *trans) noexcept {
  PmfZBar *zbar = PMF_ZBAR(trans);
  zbar->width = zbar->height = 0;
  zbar->format = PMF_VIDEO_FORMAT_UNKNOWN;
  // Setting the cache mode also empties ZBar's cache, so a code seen in the previous run counts as
  // new again. The property reaches the scanner only here and in stop.
  zbar::zbar_image_scanner_enable_cache(zbar->scanner, cache_of(zbar));
  return TRUE;
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfZBar *zbar = PMF_ZBAR(trans);
  zbar::zbar_image_scanner_enable_cache(zbar->scanner, cache_of(zbar));
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfZBar *zbar = PMF_ZBAR(trans);
  if (pmf_base_transform_is_passthrough(trans))
    return PMF_FLOW_OK;
  const int stride = pmf_video_format_get_row_stride(zbar->format, 0, zbar->width);
  const gsize luma = static_cast<gsize>(stride) * static_cast<gsize>(zbar->height);
  // The buffer must hold whole rows, padding included: a stride of 320 with 240 rows needs 76800
  // bytes. The stride is tested too because a height of 0 makes |luma| 0, which a buffer of any
  // size would satisfy.
  if (stride <= 0 || PMF_BUFFER_SIZE(buffer) < luma) {
    PMF_ELEMENT_ERROR(zbar, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes holds no %dx%d luma plane", PMF_BUFFER_SIZE(buffer),
                       zbar->width, zbar->height));
    return PMF_FLOW_ERROR;
  }
  pmf::object_lock(zbar)->lock();
  // One snapshot serves the whole frame; the scan and the posting run with the lock free, so a
  // property write waits for neither.
  const bool post = zbar->message, cache = zbar->cache;
  pmf::object_lock(zbar)->unlock();

  zbar::zbar_image_t *image = zbar::zbar_image_create();
  zbar::zbar_image_set_format(image, kY800);
  // The stride is given as the width because ZBar takes rows to be packed: with 318 pixels in a
  // 320-byte row, the two padding bytes are scanned as pixels instead of shifting every later row.
  zbar::zbar_image_set_size(image, static_cast<unsigned>(stride),
                            static_cast<unsigned>(zbar->height));
  // ZBar borrows the frame's bytes and, without a cleanup handler, does not free them, so the
  // buffer has to outlive |image|.
  zbar::zbar_image_set_data(image, PMF_BUFFER_DATA(buffer), luma, nullptr);
  if (zbar::zbar_scan_image(zbar->scanner, image) > 0) {
    for (const zbar::zbar_symbol_t *symbol = zbar::zbar_image_first_symbol(image); symbol;
         symbol = zbar::zbar_symbol_next(symbol)) {
      const char *type = zbar::zbar_get_symbol_name(zbar::zbar_symbol_get_type(symbol));
      const char *data = zbar::zbar_symbol_get_data(symbol);
      const int quality = zbar::zbar_symbol_get_quality(symbol);
      PMF_DEBUG_OBJECT(zbar, "decoded %s symbol \"%s\" at quality %d", type, data, quality);
      // With the cache on, ZBar counts 0 for a newly confirmed symbol, below 0 for one still
      // uncertain and above 0 for a repeat, so a code that stays in view is not posted again for
      // every frame.
      if (post && (!cache || zbar::zbar_symbol_get_count(symbol) == 0)) {
        PmfStructure *s =
            pmf_structure_new("barcode", "timestamp", G_TYPE_UINT64, PMF_BUFFER_TIMESTAMP(buffer),
                              "type", G_TYPE_STRING, type, "symbol", G_TYPE_STRING, data, "quality",
                              G_TYPE_INT, quality, nullptr);
        pmf_element_post_message(PMF_ELEMENT(zbar), pmf_message_new_element(PMF_OBJECT(zbar), s));
      }
    }
  }
  // Hands the symbols back to the scanner for reuse; their data strings must not be read after
  // this.
  zbar::zbar_image_scanner_recycle_image(zbar->scanner, image);
  zbar::zbar_image_destroy(image);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_ZBAR(object));
  PmfZBar *zbar = PMF_ZBAR(object);
  pmf::object_lock(zbar)->lock();
  switch (prop_id) {
    case PROP_MESSAGE:
      zbar->message = g_value_get_boolean(value);
      break;
    case PROP_CACHE:
      zbar->cache = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(zbar)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_ZBAR(object));
  PmfZBar *zbar = PMF_ZBAR(object);
  pmf::object_lock(zbar)->lock();
  switch (prop_id) {
    case PROP_MESSAGE:
      g_value_set_boolean(value, zbar->message);
      break;
    case PROP_CACHE:
      g_value_set_boolean(value, zbar->cache);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(zbar)->unlock();
}

void finalize(GObject *object) noexcept {
  // The scanner is reached through the instance, so it is destroyed before chaining up.
  zbar::zbar_image_scanner_destroy(PMF_ZBAR(object)->scanner);
  G_OBJECT_CLASS(pmf_zbar_parent_class)->finalize(object);
}

}  // namespace

static void pmf_zbar_class_init(PmfZBarClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_MESSAGE,
      g_param_spec_boolean("message", "message", "Post a barcode message for each detected code",
                           TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_CACHE,
      g_param_spec_boolean("cache", "cache", "Enable or disable the inter-image result cache",
                           FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                    PMF_PARAM_MUTABLE_READY)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "Barcode detector", "Filter/Analyzer/Video",
                                       "Detect bar codes in the video streams",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
  trans_class->start = start;
  trans_class->stop = stop;
}

static void pmf_zbar_init(PmfZBar *zbar) PMF_NO_THREAD_SAFETY_ANALYSIS {
  zbar->width = zbar->height = 0;
  zbar->format = PMF_VIDEO_FORMAT_UNKNOWN;
  // These repeat the defaults declared in class_init, which GObject does not apply by itself to
  // properties that are not construct properties.
  zbar->message = TRUE;
  zbar->cache = FALSE;
  zbar->scanner = zbar::zbar_image_scanner_create();
}
