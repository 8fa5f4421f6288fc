/* PmfV4l2Object: the Video4Linux2 device record that the elements of the video4linux2 module
 * embed (v4l2src, v4l2radio). It holds the device path and descriptor, the capability block,
 * the lists made when the device opens (inputs as tuner channels, standards as tuner norms,
 * controls as colour-balance channels, pixel formats), the settings applied when the device
 * starts, the X overlay state and three callbacks into the owning element.
 *
 * Threads: the record has no lock of its own. Property calls come from the application thread
 * and device calls from state changes; the owning element's state lock and object lock
 * serialise them. */
#pragma once

#include <linux/videodev2.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>
#include <pmf/pmfpoll.h>

G_BEGIN_DECLS

/* The orientation controls; newer kernel headers lost the centring ones. */
#ifndef V4L2_CID_HCENTER
#define V4L2_CID_HCENTER 0x980916
#endif
#ifndef V4L2_CID_VCENTER
#define V4L2_CID_VCENTER 0x980917
#endif

typedef struct _PmfV4l2Object PmfV4l2Object;
typedef struct _PmfV4l2Xv PmfV4l2Xv;

typedef gboolean (*PmfV4l2GetInOutFunction)(PmfV4l2Object *v4l2object, gint *input);
typedef gboolean (*PmfV4l2SetInOutFunction)(PmfV4l2Object *v4l2object, gint input);
typedef gboolean (*PmfV4l2UpdateFpsFunction)(PmfV4l2Object *v4l2object);

struct _PmfV4l2Object {
  PmfElement *element; /* the owner, not referenced */

  gchar *videodev; /* device path */
  gint video_fd;   /* -1 while closed; open only while greater than 0 */
  PmfPoll *poll;   /* the descriptor is watched for reading while open */
  gboolean can_poll_device;

  /* Non-NULL while the capture element streams: the device may then be neither opened,
   * closed nor given a new format. */
  guint8 **buffer;

  enum v4l2_buf_type type;
  struct v4l2_capability vcap;
  struct v4l2_window vwin;
  struct v4l2_input vinput;

  GSList *formats; /* owned struct v4l2_fmtdesc records, highest rank first */
  GList *colors;   /* PmfV4l2ColorBalanceChannel, one reference each */
  GList *norms;    /* PmfV4l2TunerNorm */
  GList *channels; /* PmfV4l2TunerChannel */

  v4l2_std_id tv_norm; /* wanted or current standard, 0: none */
  gchar *channel;      /* wanted or current input label, NULL: none */
  gulong frequency;    /* wanted or current tuner frequency in Hz, 0: none */
  /* Picture controls (brightness, contrast, saturation, hue, in that order) set while the
   * device was closed, applied when it opens; bit i of |controls_set| says control i is. */
  gint control_values[4];
  guint controls_set;

  PmfV4l2Xv *xv;
  gulong xwindow_id;

  PmfV4l2GetInOutFunction get_in_out_func;
  PmfV4l2SetInOutFunction set_in_out_func;
  PmfV4l2UpdateFpsFunction update_fps_func;

  /*< private >*/
  PmfPollFD pollfd; /* the descriptor's entry in |poll| */
};

/* The common properties, identifiers 1 to 9; elements install theirs after them. */
enum {
  PMF_V4L2_PROP_0,
  PMF_V4L2_PROP_DEVICE,
  PMF_V4L2_PROP_DEVICE_NAME,
  PMF_V4L2_PROP_DEVICE_FD,
  PMF_V4L2_PROP_FLAGS,
  PMF_V4L2_PROP_BRIGHTNESS,
  PMF_V4L2_PROP_CONTRAST,
  PMF_V4L2_PROP_SATURATION,
  PMF_V4L2_PROP_HUE,
  PMF_V4L2_PROP_NORM,
  PMF_V4L2_PROP_LAST_COMMON = PMF_V4L2_PROP_NORM
};

#define PMF_V4L2_IS_OPEN(v4l2object) ((v4l2object)->video_fd > 0)
#define PMF_V4L2_IS_ACTIVE(v4l2object) ((v4l2object)->buffer != NULL)
#define PMF_V4L2_IS_OVERLAY(v4l2object) ((v4l2object)->vcap.capabilities & V4L2_CAP_VIDEO_OVERLAY)

GType pmf_v4l2_device_type_flags_get_type(void);
GType pmf_v4l2_tv_norm_get_type(void);

PmfV4l2Object *pmf_v4l2_object_new(PmfElement *element, enum v4l2_buf_type type,
                                   const char *default_device,
                                   PmfV4l2GetInOutFunction get_in_out_func,
                                   PmfV4l2SetInOutFunction set_in_out_func,
                                   PmfV4l2UpdateFpsFunction update_fps_func);
void pmf_v4l2_object_destroy(PmfV4l2Object *v4l2object);

void pmf_v4l2_object_install_properties_helper(GObjectClass *object_class,
                                               const char *default_device);
gboolean pmf_v4l2_object_set_property_helper(PmfV4l2Object *v4l2object, guint prop_id,
                                             const GValue *value, GParamSpec *pspec);
gboolean pmf_v4l2_object_get_property_helper(PmfV4l2Object *v4l2object, guint prop_id,
                                             GValue *value, GParamSpec *pspec);
gint pmf_v4l2_object_prop_to_cid(guint prop_id);

gboolean pmf_v4l2_object_start(PmfV4l2Object *v4l2object);
gboolean pmf_v4l2_object_stop(PmfV4l2Object *v4l2object);

/* Device scan behind the property-probe interface; |klass_devices| is the class's list field. */
const GList *pmf_v4l2_probe_get_properties(gpointer probe);
gboolean pmf_v4l2_class_probe_devices(gpointer klass, gboolean check, GList **klass_devices);
void pmf_v4l2_probe_probe_property(gpointer probe, guint prop_id, const GParamSpec *pspec,
                                   GList **klass_devices);
gboolean pmf_v4l2_probe_needs_probe(gpointer probe, guint prop_id, const GParamSpec *pspec,
                                    GList **klass_devices);
GValueArray *pmf_v4l2_probe_get_values(gpointer probe, guint prop_id, const GParamSpec *pspec,
                                       GList **klass_devices);

/* Formats and caps. */
GSList *pmf_v4l2_object_get_format_list(PmfV4l2Object *v4l2object);
guint pmf_v4l2_object_format_get_rank(const struct v4l2_fmtdesc *fmt);
PmfStructure *pmf_v4l2_object_v4l2fourcc_to_structure(guint32 fourcc);
PmfCaps *pmf_v4l2_object_get_all_caps(void);
gboolean pmf_v4l2_object_get_caps_info(PmfV4l2Object *v4l2object, PmfCaps *caps,
                                       struct v4l2_fmtdesc **format, gint *w, gint *h,
                                       gboolean *interlaced, guint *fps_n, guint *fps_d,
                                       guint *size);
struct v4l2_fmtdesc *pmf_v4l2_object_get_format_from_fourcc(PmfV4l2Object *v4l2object,
                                                            guint32 fourcc);

/* Frame sizes, intervals and setting the format. */
PmfCaps *pmf_v4l2_object_probe_caps_for_format(PmfV4l2Object *v4l2object, guint32 pixelformat,
                                               const PmfStructure *template_s);
PmfStructure *pmf_v4l2_object_probe_caps_for_format_and_size(PmfV4l2Object *v4l2object,
                                                             guint32 pixelformat, guint32 width,
                                                             guint32 height,
                                                             const PmfStructure *template_s);
gboolean pmf_v4l2_object_get_nearest_size(PmfV4l2Object *v4l2object, guint32 pixelformat,
                                          gint *width, gint *height, gboolean *interlaced);
gboolean pmf_v4l2_object_set_format(PmfV4l2Object *v4l2object, guint32 pixelformat, guint32 width,
                                    guint32 height, gboolean interlaced);
gboolean pmf_v4l2_object_start_streaming(PmfV4l2Object *v4l2object);
gboolean pmf_v4l2_object_stop_streaming(PmfV4l2Object *v4l2object);
gint sort_by_frame_size(const PmfStructure *a, const PmfStructure *b);

/* The shared log category "v4l2" of the device record, its calls and the buffer pool;
 * pmf_v4l2_debug_init creates it when it does not exist. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_v4l2_debug);
void pmf_v4l2_debug_init(void);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::v4l2 {

// Fills an element's property-probe interface with the device scan; the element's class record
// |Class| keeps the devices found in its v4l2_class_devices list (the video source and the
// radio share this).
template <typename Class>
void install_property_probe(PmfPropertyProbeInterface *iface) {
  static constexpr auto devices_of = [](PmfPropertyProbe *probe) {
    return &reinterpret_cast<Class *>(G_OBJECT_GET_CLASS(probe))->v4l2_class_devices;
  };
  iface->get_properties = [](PmfPropertyProbe *probe) noexcept {
    return pmf_v4l2_probe_get_properties(probe);
  };
  iface->probe_property = [](PmfPropertyProbe *probe, guint prop_id,
                             const GParamSpec *pspec) noexcept {
    pmf_v4l2_probe_probe_property(probe, prop_id, pspec, devices_of(probe));
  };
  iface->needs_probe = [](PmfPropertyProbe *probe, guint prop_id,
                          const GParamSpec *pspec) noexcept {
    return pmf_v4l2_probe_needs_probe(probe, prop_id, pspec, devices_of(probe));
  };
  iface->get_values = [](PmfPropertyProbe *probe, guint prop_id, const GParamSpec *pspec) noexcept {
    return pmf_v4l2_probe_get_values(probe, prop_id, pspec, devices_of(probe));
  };
}

}  // namespace pmf::v4l2
#endif
