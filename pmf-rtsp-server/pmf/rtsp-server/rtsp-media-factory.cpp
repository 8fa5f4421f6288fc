// PmfRTSPMediaFactory: a launch description for the media of a path.

#include <pmf/rtsp-server/rtsp-media-factory.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

// Turns a stored launch string into a new media for each call. Setter and getter, which also serve
// the "launch" property, copy the string under the instance's lock. Construction works on such a
// copy, so parsing runs unlocked and a concurrent change affects only later media; the parsed
// element then goes to pmf_rtsp_media_new(), which looks for the payloaders. A missing string or a
// failed parse is logged and gives null.
PMF_DEBUG_CATEGORY_STATIC(rtsp_media_factory_debug);
#define PMF_CAT_DEFAULT rtsp_media_factory_debug

G_DEFINE_TYPE(PmfRTSPMediaFactory, pmf_rtsp_media_factory, G_TYPE_OBJECT)

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_LAUNCH };

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_LAUNCH:
      pmf_rtsp_media_factory_set_launch(PMF_RTSP_MEDIA_FACTORY(object), g_value_get_string(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_LAUNCH:
      // The getter already returns a copy, which the value takes over without a second one.
      g_value_take_string(value, pmf_rtsp_media_factory_get_launch(PMF_RTSP_MEDIA_FACTORY(object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfRTSPMediaFactory *factory = PMF_RTSP_MEDIA_FACTORY(object);
  g_free(factory->launch);
  // Cleared before its memory is freed; both steps pair with the allocation in the instance's
  // init.
  g_mutex_clear(factory->lock);
  g_free(factory->lock);
  G_OBJECT_CLASS(pmf_rtsp_media_factory_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtsp_media_factory_class_init(PmfRTSPMediaFactoryClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LAUNCH,
      g_param_spec_string("launch", "Launch", "A launch description of the pipeline", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PMF_DEBUG_CATEGORY_INIT(rtsp_media_factory_debug, "rtspmediafactory", 0, "PmfRTSPMediaFactory");
}

static void pmf_rtsp_media_factory_init(PmfRTSPMediaFactory *factory) {
  factory->lock = g_new(GMutex, 1);
  g_mutex_init(factory->lock);
  factory->launch = nullptr;
}

PmfRTSPMediaFactory *pmf_rtsp_media_factory_new(void) {
  return PMF_RTSP_MEDIA_FACTORY(g_object_new(PMF_TYPE_RTSP_MEDIA_FACTORY, NULL));
}

void pmf_rtsp_media_factory_set_launch(PmfRTSPMediaFactory *factory, const gchar *launch) {
  g_return_if_fail(PMF_IS_RTSP_MEDIA_FACTORY(factory));
  pmf::MutexGuard guard(factory->lock);
  // The old string goes first, so |launch| must not point into it. Null is accepted and leaves the
  // factory without a description.
  g_free(factory->launch);
  factory->launch = g_strdup(launch);
}

gchar *pmf_rtsp_media_factory_get_launch(PmfRTSPMediaFactory *factory) {
  g_return_val_if_fail(PMF_IS_RTSP_MEDIA_FACTORY(factory), nullptr);
  pmf::MutexGuard guard(factory->lock);
  // Copied while the lock is held, as a concurrent set would free the original.
  return g_strdup(factory->launch);
}

PmfRTSPMedia *pmf_rtsp_media_factory_construct(PmfRTSPMediaFactory *factory,
                                               const PmfRTSPUrl *url) {
  g_return_val_if_fail(PMF_IS_RTSP_MEDIA_FACTORY(factory), nullptr);
  g_return_val_if_fail(url != NULL, nullptr);
  pmf::GCharPtr launch(pmf_rtsp_media_factory_get_launch(factory));
  if (!launch) {
    PMF_WARNING_OBJECT(factory, "no launch description for %s", url->abspath);
    return nullptr;
  }
  GError *error = nullptr;
  // The flag makes a description that parses only in part fail as a whole instead of giving an
  // incomplete pipeline.
  PmfElement *element =
      pmf_parse_launch_full(launch.get(), nullptr, PMF_PARSE_FLAG_FATAL_ERRORS, &error);
  if (!element) {
    PMF_WARNING_OBJECT(factory, "cannot make the media of %s from \"%s\": %s", url->abspath,
                       launch.get(), error ? error->message : "?");
    g_clear_error(&error);
    return nullptr;
  }
  g_clear_error(&error);
  // The media takes over the new element; null comes back when its payloaders cannot be found or
  // linked.
  return pmf_rtsp_media_new(element);
}
