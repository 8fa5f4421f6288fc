// "oggmux": Ogg over libavformat.
#include "plugins-vellam/ext/ogg/pmfoggmux.h"

#include <vector>

#include "plugins-vellam/ext/ogg/oggcommentpages.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

// Configures the generic libavformat muxer base to write Ogg: class set-up names the format and
// installs two hooks, and the base drives them. Before the header is written, configure turns the
// two delay properties into muxer options; once it is written, rewrite_header swaps the comment
// headers in its bytes. The two delays are the only state kept here. The application may set them
// while the streaming thread reads them, so the property functions and configure take the object
// lock. A value set after configure has run waits for the next time it runs.
PMF_DEBUG_CATEGORY(pmf_ogg_mux_debug);
#define PMF_CAT_DEFAULT pmf_ogg_mux_debug

namespace {

// GObject reserves property id 0, so PROP_0 holds that place and the real ids start at 1.
enum { PROP_0, PROP_MAX_DELAY, PROP_MAX_PAGE_DELAY };

// Each default is used twice, in the property's spec and in the instance set-up, and the two must
// agree or the advertised default would differ from the real one.
constexpr guint64 kDefaultMaxDelay = 500 * PMF_MSECOND;
constexpr guint64 kDefaultMaxPageDelay = 500 * PMF_MSECOND;

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/ogg; audio/ogg; video/ogg"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/x-theora; audio/x-vorbis; audio/x-flac; audio/x-speex; "
                    "audio/x-opus; video/x-vp8"));

}  // namespace

// The macro declares the class and instance set-up functions as static at global scope, so their
// definitions below stand outside the anonymous namespace.
G_DEFINE_TYPE(PmfOggMux, pmf_ogg_mux, PMF_TYPE_AV_MUX)

namespace {

// Streaming thread, before the header: the delays in libavformat's microseconds.
gboolean configure(PmfAVMux *mux, AVDictionary **options, gboolean) noexcept {
  // Both delays are copied in one locked section, and the lock is released before the dictionary
  // calls allocate memory.
  PmfOggMux *ogg = PMF_OGG_MUX(mux);
  pmf::object_lock(ogg)->lock();
  const guint64 max_delay = ogg->max_delay;
  const guint64 max_page_delay = ogg->max_page_delay;
  pmf::object_lock(ogg)->unlock();
  // The division turns nanoseconds into whole microseconds, so the default 500000000 becomes
  // 500000 and anything under 1000 becomes 0. Even the largest guint64 fits a gint64 once divided
  // by 1000.
  av_dict_set_int(options, "max_interleave_delta", gint64(max_delay / PMF_USECOND), 0);
  av_dict_set_int(options, "page_duration", gint64(max_page_delay / PMF_USECOND), 0);
  return FALSE;
}

// Streaming thread, once the header is written: the streams' own comment headers go in
// place of libavformat's.
gboolean rewrite_header(PmfAVMux *, const AVFormatContext *format, PmfCaps *const *caps,
                        const guint8 *header, gsize size, GByteArray *out) noexcept {
  // The array must hold one entry for each of the format's streams, in stream order. The vector
  // copies just the pointers and takes no references, so the caps stay the caller's.
  const std::vector<const PmfCaps *> by_stream(caps, caps + format->nb_streams);
  return pmf::ogg::restore_comment_headers(header, size, by_stream, out);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfOggMux *mux = PMF_OGG_MUX(object);
  pmf::object_lock(mux)->lock();
  switch (prop_id) {
    case PROP_MAX_DELAY:
      mux->max_delay = g_value_get_uint64(value);
      break;
    case PROP_MAX_PAGE_DELAY:
      mux->max_page_delay = g_value_get_uint64(value);
      break;
    // An unknown id only warns and breaks, so it still reaches the unlock below.
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mux)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfOggMux *mux = PMF_OGG_MUX(object);
  pmf::object_lock(mux)->lock();
  switch (prop_id) {
    case PROP_MAX_DELAY:
      g_value_set_uint64(value, mux->max_delay);
      break;
    case PROP_MAX_PAGE_DELAY:
      g_value_set_uint64(value, mux->max_page_delay);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mux)->unlock();
}

}  // namespace

static void pmf_ogg_mux_class_init(PmfOggMuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  // The handlers are set before the properties are installed because GObject checks for them when
  // it installs a readable or writable property.
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_MAX_DELAY,
      g_param_spec_uint64("max-delay", "Max delay", "Maximum delay in multiplexing streams", 0,
                          G_MAXUINT64, kDefaultMaxDelay,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_MAX_PAGE_DELAY,
      g_param_spec_uint64("max-page-delay", "Max page delay",
                          "Maximum delay for sending out a page", 0, G_MAXUINT64,
                          kDefaultMaxPageDelay,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Ogg muxer", "Codec/Muxer",
                                       "mux ogg streams (info about ogg: http://xiph.org)",
                                       "Plumora developers");
  PmfAVMuxClass *mux_class = PMF_AV_MUX_CLASS(klass);
  mux_class->format_name = "ogg";
  mux_class->flush_after_empty_end = TRUE;
  mux_class->configure = configure;
  mux_class->rewrite_header = rewrite_header;
}

// No other thread can know the instance yet, so the guarded fields are set without the lock and
// the thread-safety analysis is switched off for this function.
static void pmf_ogg_mux_init(PmfOggMux *mux) PMF_NO_THREAD_SAFETY_ANALYSIS {
  mux->max_delay = kDefaultMaxDelay;
  mux->max_page_delay = kDefaultMaxPageDelay;
}

gboolean pmf_ogg_mux_plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_ogg_mux_debug, "oggmux", 0, "ogg muxer");
  return pmf_element_register(plugin, "oggmux", PMF_RANK_PRIMARY, PMF_TYPE_OGG_MUX);
}
