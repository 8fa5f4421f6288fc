// "coglogoinsert": PNG logo overlay on I420 video.
#include "plugins-teskor/ext/cog/pmfcoglogoinsert.h"

#include <cstring>

#include "plugins-teskor/ext/cog/cogpng.h"
#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

// Blends a PNG with alpha into the bottom-right corner of I420 pictures, in place. Setting a
// property only stores the PNG bytes and raises logo_pending; decode_pending_logo, called at start
// and before each blend, turns them into an ARGB frame. The first picture after that makes the
// alpha and colour frames in the video's layout, and later pictures reuse them. Application and
// streaming threads share this state under the object lock, which is released while a PNG decodes,
// so a decode can find its data replaced and is then thrown away.
PMF_DEBUG_CATEGORY(pmf_logoinsert_debug);
#define PMF_CAT_DEFAULT pmf_logoinsert_debug

namespace {

constexpr const char kTemplateCaps[] =
    "video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, max ], "
    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));

enum { PROP_0, PROP_LOCATION, PROP_DATA };

}  // namespace

// The macro declares class_init and init as static functions at this scope, so their definitions
// at the end of the file have to stay outside the unnamed namespace.
G_DEFINE_TYPE(PmfLogoinsert, pmf_logoinsert, PMF_TYPE_BASE_TRANSFORM)

namespace {

// Leaves the pointer null, which the other functions read as "not made", so clearing twice is
// harmless.
void clear_frame(CogFrame **frame) {
  if (*frame != nullptr)
    cog_frame_unref(*frame);
  *frame = nullptr;
}

// Replaces the logo data (taking over |buffer|, may be NULL); it is decoded when the element
// starts, or on the next buffer when it changes while the element runs, so that a warning
// about it reaches the bus the element then has. Application thread; takes the object lock.
void pmf_logoinsert_set_data(PmfLogoinsert *li, PmfBuffer *buffer) {
  PMF_OBJECT_LOCK(li);
  PmfBuffer *old = li->buffer;
  li->buffer = buffer;
  li->logo_pending = TRUE;
  // The frames go together with the data they came from, so the old logo is not blended while the
  // new one waits for its decode.
  clear_frame(&li->overlay_frame);
  clear_frame(&li->alpha_frame);
  clear_frame(&li->argb_frame);
  PMF_OBJECT_UNLOCK(li);
  // Released after the unlock, because the last unref frees the PNG data and the streaming thread
  // may be waiting for the lock.
  if (old != nullptr)
    pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(old));
}

// Decodes logo data that was set since the last decode. A PNG that does not decode leaves the
// element without a logo and a warning on the bus. Streaming thread or the state change; takes
// the object lock, and decodes and posts without it.
void decode_pending_logo(PmfLogoinsert *li) {
  PMF_OBJECT_LOCK(li);
  if (!li->logo_pending) {
    PMF_OBJECT_UNLOCK(li);
    return;
  }
  // Lowered before the decode, so that a set_data call during it raises the flag again and the
  // newer data is not missed.
  li->logo_pending = FALSE;
  PmfBuffer *buffer = li->buffer;
  // set_data can drop the element's own reference while the decode runs unlocked; this one keeps
  // the bytes valid until the warning has read the size.
  if (buffer != nullptr)
    pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(buffer));
  PMF_OBJECT_UNLOCK(li);
  if (buffer == nullptr)
    return;

  const char *error = nullptr;
  CogFrame *argb =
      pmf::cog::cog_frame_new_from_png(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &error);
  PMF_OBJECT_LOCK(li);
  // Data set again meanwhile replaces this decode: the next one is pending.
  const bool current = li->buffer == buffer && !li->logo_pending;
  // Both tests count: setting the same buffer again leaves the pointer equal but the flag raised,
  // while a buffer replaced and already decoded by another call leaves the flag down but the
  // pointer different. A failed decode stores null here, which means no logo.
  if (current) {
    clear_frame(&li->argb_frame);
    li->argb_frame = argb;
    argb = nullptr;
  }
  PMF_OBJECT_UNLOCK(li);
  if (argb != nullptr)
    cog_frame_unref(argb);
  if (current && error != nullptr) {
    PMF_ELEMENT_WARNING(li, STREAM, DECODE, ("Could not decode the logo image."),
                        ("%s (%u bytes)", error, PMF_BUFFER_SIZE(buffer)));
  }
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(buffer));
}

// Succeeds even when the PNG does not decode; the video then passes through unchanged.
gboolean pmf_logoinsert_start(PmfBaseTransform *base) noexcept {
  decode_pending_logo(PMF_LOGOINSERT(base));
  return TRUE;
}

// Renders one line of the virtual alpha frame. The source has four bytes per pixel with alpha
// first, so x = 2 reads byte 8. The component argument is ignored, which gives all three planes
// the same alpha.
void extract_alpha(CogFrame *frame, void *dest, int, int i) {
  const auto *src = static_cast<const guint8 *>(cog_virt_frame_get_line(frame->virt_frame1, 0, i));
  auto *d = static_cast<guint8 *>(dest);
  for (int x = 0; x < frame->width; x++)
    d[x] = src[4 * x];
}

// Consumes the caller's reference and returns a frame with its own memory, so that the conversion
// chain runs once per logo and not once per picture.
CogFrame *cog_frame_realize(CogFrame *frame) {
  CogFrame *dest = cog_frame_clone(nullptr, frame);
  cog_virt_frame_render(frame, dest);
  cog_frame_unref(frame);
  return dest;
}

// Makes the logo's alpha and colour in |format|'s layout. Object lock held.
void make_overlay_locked(PmfLogoinsert *li, CogFrameFormat format) {
  CogFrame *argb = li->argb_frame;
  CogFrame *alpha =
      cog_frame_new_virtual(nullptr, COG_FRAME_FORMAT_U8_444, argb->width, argb->height);
  // The chain owns its input and drops it in cog_frame_realize, so it gets a reference of its own
  // and argb_frame survives.
  alpha->virt_frame1 = cog_frame_ref(argb);
  alpha->render_line = extract_alpha;
  // Alpha and colour use the same subsampling and chroma site, so each chroma sample is blended
  // with the alpha of its own position.
  alpha = cog_virt_frame_new_subsample(alpha, format, COG_CHROMA_SITE_MPEG2, 2);
  li->alpha_frame = cog_frame_realize(alpha);

  CogFrame *colour = cog_virt_frame_new_unpack(cog_frame_ref(argb));
  colour = cog_virt_frame_new_color_matrix_RGB_to_YCbCr(colour, COG_COLOR_MATRIX_SDTV);
  colour = cog_virt_frame_new_subsample(colour, format, COG_CHROMA_SITE_MPEG2, 2);
  li->overlay_frame = cog_frame_realize(colour);
}

// Streaming thread; takes the object lock while it uses the logo.
PmfFlowReturn pmf_logoinsert_transform_ip(PmfBaseTransform *base, PmfBuffer *buf) noexcept {
  PmfLogoinsert *li = PMF_LOGOINSERT(base);
  // Has to come before the lock, which this call takes itself.
  decode_pending_logo(li);
  PMF_OBJECT_LOCK(li);
  if (li->argb_frame == nullptr) {
    PMF_OBJECT_UNLOCK(li);
    return PMF_FLOW_OK;
  }
  // The frame's release at the end drops one reference; the caller's has to outlive it.
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(buf));
  CogFrame *frame = pmf_cog_buffer_wrap(buf, li->format, li->width, li->height);
  if (frame == nullptr) {
    PMF_OBJECT_UNLOCK(li);
    PMF_ELEMENT_ERROR(li, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for a %dx%d picture", PMF_BUFFER_SIZE(buf),
                       li->width, li->height));
    return PMF_FLOW_ERROR;
  }
  // Made once per logo. The pad templates admit only I420, so the layout chosen for this picture
  // also suits later ones, and the logo is not scaled to the video size.
  if (li->overlay_frame == nullptr)
    make_overlay_locked(li, frame->format);

  for (int c = 0; c < 3; c++) {
    const CogFrameData &video = frame->components[c];
    const CogFrameData &alpha = li->alpha_frame->components[c];
    const CogFrameData &overlay = li->overlay_frame->components[c];
    const int top = video.height - alpha.height, left = video.width - alpha.width;
    for (int j = 0; j < overlay.height; j++) {
      if (top + j < 0)
        continue;
      guint8 *v = COG_FRAME_DATA_GET_LINE(&video, top + j);
      const guint8 *a = COG_FRAME_DATA_GET_LINE(&alpha, j);
      const guint8 *o = COG_FRAME_DATA_GET_LINE(&overlay, j);
      for (int k = 0; k < overlay.width; k++) {
        if (left + k < 0)
          continue;
        // Rounded division by 255 without a divide. With a = 128, o = 200 and v = 100, t is 38428,
        // and (38428 + 150) >> 8 gives 150. Alpha 0 keeps v and alpha 255 gives o exactly.
        const int t = a[k] * o[k] + (255 - a[k]) * v[left + k] + 128;
        v[left + k] = static_cast<guint8>((t + (t >> 8)) >> 8);
      }
    }
  }
  PMF_OBJECT_UNLOCK(li);
  cog_frame_unref(frame);
  return PMF_FLOW_OK;
}

gboolean pmf_logoinsert_set_caps(PmfBaseTransform *base, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfLogoinsert *li = PMF_LOGOINSERT(base);
  pmf_video_format_parse_caps(incaps, &li->format, &li->width, &li->height);
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfLogoinsert *li = PMF_LOGOINSERT(object);
  PMF_DEBUG_OBJECT(li, "pmf_logoinsert_set_property");
  switch (prop_id) {
    case PROP_LOCATION: {
      const char *location = g_value_get_string(value);
      PMF_OBJECT_LOCK(li);
      g_free(li->location);
      li->location = g_strdup(location);
      PMF_OBJECT_UNLOCK(li);
      gchar *contents = nullptr;
      gsize size = 0;
      PmfBuffer *buffer = nullptr;
      // The file is read now, not at start. If that fails, or the size does not fit the buffer's
      // 32-bit size field, buffer stays null and the previous logo is removed.
      if (location != nullptr && g_file_get_contents(location, &contents, &size, nullptr) &&
          size <= G_MAXUINT) {
        buffer = pmf_buffer_new();
        PMF_BUFFER_DATA(buffer) = reinterpret_cast<guint8 *>(contents);
        PMF_BUFFER_MALLOCDATA(buffer) = reinterpret_cast<guint8 *>(contents);
        PMF_BUFFER_SIZE(buffer) = static_cast<guint>(size);
        // The buffer owns the memory now; the g_free below then does nothing.
        contents = nullptr;
      }
      g_free(contents);
      pmf_logoinsert_set_data(li, buffer);
      break;
    }
    case PROP_DATA: {
      // The duplicated reference is handed over to set_data. The location string stays as it was,
      // whichever property supplied the data last.
      auto *buffer = reinterpret_cast<PmfBuffer *>(pmf_value_dup_mini_object(value));
      pmf_logoinsert_set_data(li, buffer);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfLogoinsert *li = PMF_LOGOINSERT(object);
  switch (prop_id) {
    case PROP_LOCATION:
      // The setter frees the old string under this lock, so the copy has to be made under it too.
      PMF_OBJECT_LOCK(li);
      g_value_set_string(value, li->location);
      PMF_OBJECT_UNLOCK(li);
      break;
    case PROP_DATA:
      PMF_OBJECT_LOCK(li);
      pmf_value_set_mini_object(value, PMF_MINI_OBJECT_CAST(li->buffer));
      PMF_OBJECT_UNLOCK(li);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfLogoinsert *li = PMF_LOGOINSERT(object);
  g_free(li->location);
  if (li->buffer != nullptr)
    pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(li->buffer));
  clear_frame(&li->overlay_frame);
  clear_frame(&li->alpha_frame);
  clear_frame(&li->argb_frame);
  G_OBJECT_CLASS(pmf_logoinsert_parent_class)->finalize(object);
}

}  // namespace

static void pmf_logoinsert_class_init(PmfLogoinsertClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  PMF_DEBUG_CATEGORY_INIT(pmf_logoinsert_debug, "logoinsert", 0,
                          "debug category for logoinsert element");
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "location", "location of PNG file to overlay", "",
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_DATA,
      pmf_param_spec_mini_object(
          "data", "data", "Buffer containing PNG file to overlay", PMF_TYPE_BUFFER,
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Overlay image onto video",
                                       "Filter/Effect/Video", "Overlay image onto video",
                                       "Plumora developers <dev@plumora.invalid>");
  trans_class->start = PMF_DEBUG_FUNCPTR(pmf_logoinsert_start);
  trans_class->set_caps = PMF_DEBUG_FUNCPTR(pmf_logoinsert_set_caps);
  trans_class->transform_ip = PMF_DEBUG_FUNCPTR(pmf_logoinsert_transform_ip);
}

// GObject zero-fills the instance, so the element starts with no data, no frames and nothing
// pending.
static void pmf_logoinsert_init(PmfLogoinsert *) {}
