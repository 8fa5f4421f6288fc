// "colorspace": the element around the colour-space converter. The caps work is in
// cspcaps.cpp, the conversion in the converter.

#include "plugins-teskor/pmf/colorspace/pmfcolorspace.h"

#include <pmf/colorspace/cspcaps.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/ref.h>

#include <cstring>

// Wraps the colour-space converter as a video filter element. During negotiation transform_caps
// answers which formats can stand on the other pad, set_caps then replaces the converter held in
// the instance, and transform runs each frame through it. After a refused pair the formats are
// UNKNOWN and the converter is null, and transform turns frames away until a later pair is
// accepted. The caps-derived fields rely on negotiation never overlapping a conversion, whereas
// dither may change at any moment and is therefore accessed atomically.
#define PMF_CAT_DEFAULT pmf_colorspace_debug

// Defines pmf_csp_get_type and the pmf_csp_parent_class that finalize chains to, and needs
// pmf_csp_class_init and pmf_csp_init under exactly these names.
G_DEFINE_TYPE(PmfCsp, pmf_csp, PMF_TYPE_VIDEO_FILTER)

namespace {

// Used for both pads and by transform_caps, so the three always agree. The masks are read against
// the stated byte order: at 32 bpp BIG_ENDIAN, red 0x0000FF00, green 0x00FF0000 and blue
// 0xFF000000 mean the bytes B, G, R and a fourth in memory. Depth 24 leaves that fourth byte as
// padding, while depth 32 gives it an alpha_mask. In the 16 bpp entries green spans both bytes, so
// the masks apply to a word in the host's order.
PmfStaticCaps template_caps = PMF_STATIC_CAPS(
    "video/x-raw-yuv, width = (int) [ 1, max ] , height=(int) [ 1, max ]"
    ",framerate=(fraction) [ 0, max ]"
    ",format= (fourcc) { I420 , NV12 , NV21 , YV12 , YUY2 , Y42B , Y444 , YUV9 , YVU9 , Y41B"
    " , Y800 , Y8 , GREY , Y16 , UYVY , YVYU , IYU1 , v308 , AYUV, v210, v216, A420, AY64 } ;"
    "video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x00FF0000, green_mask = (int) 0x0000FF00"
    ", blue_mask = (int) 0x000000FF, width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x000000FF, green_mask = (int) 0x0000FF00"
    ", blue_mask = (int) 0x00FF0000, width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0xFF000000, green_mask = (int) 0x00FF0000"
    ", blue_mask = (int) 0x0000FF00, width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x00FF0000, green_mask = (int) 0x0000FF00"
    ", blue_mask = (int) 0x000000FF, width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000"
    ", blue_mask = (int) 0xFF000000, width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x000000FF, green_mask = (int) 0x0000FF00"
    ", blue_mask = (int) 0x00FF0000, width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0xFF000000, green_mask = (int) 0x00FF0000"
    ", blue_mask = (int) 0x0000FF00, alpha_mask = (int) 0x000000FF, width = (int) [ 1, max ]"
    ", height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x00FF0000, green_mask = (int) 0x0000FF00"
    ", blue_mask = (int) 0x000000FF, alpha_mask = (int) 0xFF000000, width = (int) [ 1, max ]"
    ", height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000"
    ", blue_mask = (int) 0xFF000000, alpha_mask = (int) 0x000000FF, width = (int) [ 1, max ]"
    ", height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x000000FF, green_mask = (int) 0x0000FF00"
    ", blue_mask = (int) 0x00FF0000, alpha_mask = (int) 0xFF000000, width = (int) [ 1, max ]"
    ", height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 16, depth = (int) 16, endianness = (int) BYTE_ORDER"
    ", red_mask = (int) 0xf800, green_mask = (int) 0x07e0, blue_mask = (int) 0x001f"
    ", width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 16, depth = (int) 16, endianness = (int) BYTE_ORDER"
    ", red_mask = (int) 0x001f, green_mask = (int) 0x07e0, blue_mask = (int) 0xf800"
    ", width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 16, depth = (int) 15, endianness = (int) BYTE_ORDER"
    ", red_mask = (int) 0x7c00, green_mask = (int) 0x03e0, blue_mask = (int) 0x001f"
    ", width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 16, depth = (int) 15, endianness = (int) BYTE_ORDER"
    ", red_mask = (int) 0x001f, green_mask = (int) 0x03e0, blue_mask = (int) 0x7c00"
    ", width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int)8, depth = (int)8, width = (int) [ 1, max ] "
    ", height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    " video/x-raw-gray, bpp = (int) 8, depth = (int) 8, width = (int) [ 1, max ]"
    ", height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    "video/x-raw-gray, bpp = (int) 16, depth = (int) 16, endianness = (int) BIG_ENDIAN"
    ", width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-gray, bpp = (int) 16, depth = (int) 16, endianness = (int) LITTLE_ENDIAN"
    ", width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 30, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x3ff00000, green_mask = (int) 0x000ffc00"
    ", blue_mask = (int) 0x000003ff, width = (int) [ 1, max ], height = (int) [ 1, max ]"
    ", framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 64, depth = (int) 64, endianness = (int) BIG_ENDIAN"
    ", red_mask = (int) 0x00FF0000, green_mask = (int) 0x0000FF00"
    ", blue_mask = (int) 0x000000FF, alpha_mask = (int) 0xFF000000, width = (int) [ 1, max ]"
    ", height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]");

// GObject does not allow property id 0, so PROP_0 takes up that value and dither gets 1.
enum { PROP_0, PROP_DITHER };

// The direction is left unnamed because both pads share one template, which makes the answer the
// same either way.
PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps) noexcept {
  // Adopts the reference that pmf_static_caps_get hands out, so it is dropped on return, once the
  // result has been built.
  pmf::CapsRef templ(pmf::kAdopt, pmf_static_caps_get(&template_caps));
  PmfCaps *result = pmf::colorspace::transform_caps(caps, templ.get());
  PMF_DEBUG_OBJECT(trans, "transformed %P into %P", caps, result);
  return result;
}

// Runs before each new setup, after a failed one and from finalize, so it has to accept an
// instance without a converter.
void free_converter(PmfCsp *csp) {
  if (csp->convert)
    colorspace_convert_free(csp->convert);
  // Cleared so that a later call, such as finalize after a refused caps change, does not free the
  // converter twice.
  csp->convert = nullptr;
}

// Sets up the conversion of |incaps| into |outcaps|; nullptr on success, else the reason.
const char *configure(PmfCsp *csp, PmfCaps *incaps, PmfCaps *outcaps) {
  pmf::colorspace::Setup setup;
  const char *error = pmf::colorspace::configure(incaps, outcaps, setup);
  // Stored before the error check, so that a converter handed back along with an error still
  // belongs to csp and set_caps can free it.
  csp->convert = setup.convert;
  if (error)
    return error;
  csp->from_spec = setup.in.spec;
  csp->to_spec = setup.out.spec;
  // The size and the interlacing are taken from the input alone, as the conversion keeps the frame
  // size.
  csp->width = setup.in.width;
  csp->height = setup.in.height;
  csp->from_format = setup.in.format;
  csp->to_format = setup.out.format;
  csp->interlaced = setup.in.interlaced;
  return nullptr;
}

// Any thread that negotiates, never while a frame is converted.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  PmfCsp *csp = PMF_CSP(trans);
  // The old converter has to go first, because configure overwrites the pointer and would leak it.
  free_converter(csp);
  if (const char *error = configure(csp, incaps, outcaps)) {
    PMF_ERROR_OBJECT(csp, "%s (%P to %P)", error, incaps, outcaps);
    free_converter(csp);
    // On an error configure returns before it touches the formats, so they may still describe the
    // previous pair; UNKNOWN keeps transform from acting on them.
    csp->from_format = PMF_VIDEO_FORMAT_UNKNOWN;
    csp->to_format = PMF_VIDEO_FORMAT_UNKNOWN;
    return FALSE;
  }
  PMF_DEBUG_OBJECT(csp, "reconfigured %d %d", csp->from_format, csp->to_format);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfCsp *csp = PMF_CSP(trans);
  PMF_DEBUG_OBJECT(csp, "from %d -> to %d", csp->from_format, csp->to_format);
  // Reached with a frame but no accepted caps. The error is posted on the element as well as
  // returned, and outbuf is left unwritten.
  if (csp->from_format == PMF_VIDEO_FORMAT_UNKNOWN || csp->to_format == PMF_VIDEO_FORMAT_UNKNOWN ||
      !csp->convert) {
    PMF_ELEMENT_ERROR(csp, CORE, NOT_IMPLEMENTED, (NULL),
                      ("attempting to convert colorspaces between unknown formats"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Read afresh for each frame, so a change from another thread takes effect at the next frame and
  // never halfway through one.
  colorspace_convert_set_dither(csp->convert, g_atomic_int_get(&csp->dither));
  // The converter gets two bare data pointers and no sizes, so both buffers must already span a
  // whole frame in their negotiated formats.
  colorspace_convert_convert(csp->convert, PMF_BUFFER_DATA(outbuf), PMF_BUFFER_DATA(inbuf));
  PMF_DEBUG_OBJECT(csp, "from %d -> to %d done", csp->from_format, csp->to_format);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  // Dither is the one property here; another id gets GObject's warning and changes nothing.
  if (prop_id != PROP_DITHER) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // Only the field is written, not the converter, which the streaming thread may be using at this
  // moment; transform passes the value on.
  g_atomic_int_set(&PMF_CSP(object)->dither, g_value_get_enum(value));
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id != PROP_DITHER) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  g_value_set_enum(value, g_atomic_int_get(&PMF_CSP(object)->dither));
}

// The converter is freed before chaining up, since csp must still be valid at that point, and the
// parent's finalize has to run or its own resources would leak.
void finalize(GObject *object) noexcept {
  free_converter(PMF_CSP(object));
  G_OBJECT_CLASS(pmf_csp_parent_class)->finalize(object);
}

}  // namespace

GType pmf_colorspace_dither_method_get_type(void) {
  // Static because GObject's enum registration refers to the table instead of copying it; the
  // entry with null names marks its end.
  static const GEnumValue kMethods[] = {
      {PMF_COLORSPACE_DITHER_NONE, "No dithering (default)", "none"},
      {PMF_COLORSPACE_DITHER_VERTERR, "Vertical error propogation", "verterr"},
      {PMF_COLORSPACE_DITHER_HALFTONE, "Half-tone", "halftone"},
      {0, nullptr, nullptr},
  };
  // Keeps the registered type between calls, so later calls return the same one; zero means not
  // registered yet.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfColorspaceDitherMethod", kMethods);
}

static void pmf_csp_class_init(PmfCspClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  pmf::colorspace::intern_names();

  // The accessors must be in place before the property is installed, because GObject checks for
  // them when it is given a readable or writable property.
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DITHER,
      g_param_spec_enum("dither", "Dither", "Apply dithering while converting",
                        PMF_TYPE_COLORSPACE_DITHER_METHOD, PMF_COLORSPACE_DITHER_NONE,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  // Both pads carry the full template, so a listed format may appear on either side; whether a
  // given pair can be converted is decided only in set_caps.
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                          pmf_static_caps_get(&template_caps)));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                          pmf_static_caps_get(&template_caps)));
  pmf_element_class_set_details_simple(
      element_class, " Colorspace converter", "Filter/Converter/Video",
      "Converts video from one colorspace to another", "Plumora developers <dev@plumora.invalid>");

  trans_class->transform_caps = transform_caps;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  // With equal caps on both pads the base class passes frames on untouched, without a call to
  // transform.
  trans_class->passthrough_on_same_caps = TRUE;
}

// GObject hands over zero-filled memory, so convert starts null and dither starts as
// PMF_COLORSPACE_DITHER_NONE, which matches the default in the property's specification.
static void pmf_csp_init(PmfCsp *) {}
