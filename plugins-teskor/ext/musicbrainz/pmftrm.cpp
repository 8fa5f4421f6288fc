// "trm": registered for what it was; it cannot run without the TRM library and service.
#include "plugins-teskor/ext/musicbrainz/pmftrm.h"

#include <pmf/cxx/lock.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_trm_debug);
#define PMF_CAT_DEFAULT pmf_trm_debug

namespace {

// Both pads share these caps: signed 8 or 16 bit integers in the host's byte order, mono or
// stereo.
#define TRM_CAPS                                                                              \
  "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (bool) TRUE, width = (int) { 8, " \
  "16 }, depth = (int) { 8, 16 }, rate = (int) [ 8000, 96000 ], channels = (int) [ 1, 2 ]"

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(TRM_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(TRM_CAPS));

// GObject property ids start at 1, so PROP_0 only takes up the zero.
enum { PROP_0, PROP_PROXY_ADDRESS, PROP_PROXY_PORT };

// Used twice, as the default in the property's description and as the initial field value, so that
// the two agree.
constexpr guint kDefaultProxyPort = 8080;

}  // namespace

// Stands outside the unnamed namespaces because pmf_trm_get_type, declared in the header, needs
// external linkage. It also defines pmf_trm_parent_class, so the functions that chain up have to
// follow it.
G_DEFINE_TYPE(PmfTRM, pmf_trm, PMF_TYPE_ELEMENT)

namespace {

using pmf::MutexGuard;

// Refuses NULL to READY before the parent class sees the transition, so the element never gets as
// far as READY. Any other transition goes straight to the parent.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    PMF_ELEMENT_ERROR(element, LIBRARY, INIT,
                      ("TRM identifiers cannot be computed: the TRM library and the MusicBrainz "
                       "TRM service no longer exist."),
                      (nullptr));
    return PMF_STATE_CHANGE_FAILURE;
  }
  return PMF_ELEMENT_CLASS(pmf_trm_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTRM *trm = PMF_TRM(object);
  // The object lock keeps a reader in another thread from copying the address while it is being
  // freed and replaced.
  MutexGuard guard(pmf::object_lock(trm));
  switch (prop_id) {
    case PROP_PROXY_ADDRESS:
      g_free(trm->proxy_address);
      // The element owns this copy. A null value gives a null address, which g_free accepts next
      // time.
      trm->proxy_address = g_value_dup_string(value);
      break;
    case PROP_PROXY_PORT:
      // No range check is needed here: GObject has already held the value against the 1 to 65535
      // of the property's description.
      trm->proxy_port = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTRM *trm = PMF_TRM(object);
  MutexGuard guard(pmf::object_lock(trm));
  switch (prop_id) {
    case PROP_PROXY_ADDRESS:
      // The value gets its own copy, so it stays good after the lock is gone and a later set frees
      // the field.
      g_value_set_string(value, trm->proxy_address);
      break;
    case PROP_PROXY_PORT:
      g_value_set_uint(value, trm->proxy_port);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Runs once the last reference is gone, so no lock is taken. The address goes before the parent's
// finalize, after which the object may not be touched.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_free(PMF_TRM(object)->proxy_address);
  G_OBJECT_CLASS(pmf_trm_parent_class)->finalize(object);
}

}  // namespace

static void pmf_trm_class_init(PmfTRMClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  // The names and descriptions are literals, so GObject may keep the pointers instead of copying
  // the strings.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_PROXY_ADDRESS,
      g_param_spec_string("proxy-address", "proxy address", "proxy address", nullptr, flags));
  g_object_class_install_property(object_class, PROP_PROXY_PORT,
                                  g_param_spec_uint("proxy-port", "proxy port", "proxy port", 1,
                                                    65535, kDefaultProxyPort, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "MusicBrainz TRM generator",
                                       "Filter/Analyzer/Audio",
                                       "Compute MusicBrainz TRM Id using libmusicbrainz",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_trm_init(PmfTRM *trm) PMF_NO_THREAD_SAFETY_ANALYSIS {
  trm->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_element_add_pad(PMF_ELEMENT(trm), trm->sinkpad);
  trm->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(trm), trm->srcpad);
  // Neither property is a construct property, so GObject does not apply the defaults by itself;
  // they are set here.
  trm->proxy_address = nullptr;
  trm->proxy_port = kDefaultProxyPort;
}
