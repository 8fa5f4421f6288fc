// "uridecodebin": a source for the URI, then decoding bins behind its pads.
//
// Threads: the source is set up in the application thread (READY to PAUSED). The type found
// for a network stream, the source's new pads, the decoding bins' new pads, their
// no-more-pads and the probes come in streaming threads. |lock| guards the counters, the
// stream records and the decoding-bin lists against them; pads are added, signals emitted and
// properties of children set after it is released, holding references to what they touch.
// The lock order is |lock|, then the object lock.

#include "plugins-vellam/pmf/playback/pmfuridecodebin.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>

#include <libintl.h>

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "plugins-vellam/pmf/playback/autoplug.h"
#include "plugins-vellam/pmf/playback/pmfdecodebin2.h"

// The logging macros below write to this category. The plugin init at the end creates it and tests
// the pointer first, so it is set up once.
PMF_DEBUG_CATEGORY_STATIC(uri_decode_bin_debug);
#define PMF_CAT_DEFAULT uri_decode_bin_debug

namespace {

// new_decoded_pad_cb looks this template up by its name string, so the two spellings have to stay
// the same. The pads are "sometimes" pads because they appear as streams turn up and go when a
// decoding bin removes its own.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// GObject property ids start at 1, so PROP_0 only takes up the zero.
enum {
  PROP_0,
  PROP_URI,
  PROP_SOURCE,
  PROP_CONNECTION_SPEED,
  PROP_CAPS,
  PROP_SUBTITLE_ENCODING,
  PROP_BUFFER_SIZE,
  PROP_BUFFER_DURATION,
  PROP_DOWNLOAD,
  PROP_USE_BUFFERING,
  PROP_EXPOSE_ALL_STREAMS,
  PROP_RING_BUFFER_MAX_SIZE,
};

// Indices into |signals|, which class init fills. N_SIGNALS has to stay last because it sizes the
// array.
enum {
  SIGNAL_UNKNOWN_TYPE,
  SIGNAL_AUTOPLUG_CONTINUE,
  SIGNAL_AUTOPLUG_FACTORIES,
  SIGNAL_AUTOPLUG_SORT,
  SIGNAL_AUTOPLUG_SELECT,
  SIGNAL_DRAINED,
  SIGNAL_SOURCE_SETUP,
  N_SIGNALS
};
guint signals[N_SIGNALS];

// Schemes compared as case-insensitive prefixes of the URI.
constexpr const char *kStreamUris[] = {"http://", "https://", "mms://", "mmsh://",
                                       "mmsu://", "mmst://",  "fd://",  "myth://",
                                       "ssh://",  "ftp://",   "sftp://"};
constexpr const char *kQueueUris[] = {"cdda://"};
// Containers that are better read from a file than streamed (media-type prefixes).
constexpr const char *kDownloadMedia[] = {"video/quicktime",   "video/mj2",   "audio/x-m4a",
                                          "application/x-3gp", "video/x-flv", "video/x-msvideo",
                                          "video/webm"};

// These two stand in for a -1 property when a decoding bin does the buffering itself
// (make_decoder). The queue2 of a network stream does not get them: type_found leaves that queue's
// own limits alone when a property is -1.
constexpr guint kDefaultBufferSize = 2 * 1024 * 1024;
constexpr guint64 kDefaultBufferDuration = 2 * PMF_SECOND;
constexpr guint kNoBufferSize = G_MAXUINT;          // "buffer-size" -1
constexpr guint64 kNoBufferDuration = G_MAXUINT64;  // "buffer-duration" -1

template <size_t N>
bool array_has_uri_value(const char *const (&values)[N], const gchar *uri) {
  return std::any_of(std::begin(values), std::end(values), [uri](const char *value) {
    return g_ascii_strncasecmp(uri, value, strlen(value)) == 0;
  });
}

// Unlike the URI test above, this one is case-sensitive. The text is a media type name taken from
// caps.
template <size_t N>
bool array_has_prefix(const char *const (&values)[N], const gchar *text) {
  return std::any_of(std::begin(values), std::end(values),
                     [text](const char *value) { return g_str_has_prefix(text, value); });
}

using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

// One exposed decoded pad.
struct Stream {
  // Goes back to 0 once the first bitrate has arrived and the probe has been taken off.
  gulong probe_id = 0;  // the tag probe on the pad
  // A single stream still at 0 keeps configure_stream_buffering from sizing the queue at all.
  guint bitrate = 0;    // bits per second, 0 while unknown
};

}  // namespace

// Has C++ members, so the instance init constructs it in place in the memory GObject hands out,
// and finalize runs the destructor by hand.
struct _PmfURIDecodeBinPrivate {
  // Guards |numpads|, |pending|, |streams| and the decoding-bin lists against the streaming
  // threads; also held while a new dynamic source pad is handled and while the decoding bins
  // get a new subtitle encoding.
  pmf::Mutex lock;
  // The decodable factories (with their own lock, never held together with |lock|).
  pmf::playback::FactoryCache factories;

  // The object lock guards these.
  pmf::GCharPtr uri;
  // The property speaks kbit/s; the setter multiplies by 1000, and the getter and
  // gen_source_element divide again.
  guint connection_speed = 0;  // bits per second
  pmf::CapsRef caps;
  pmf::GCharPtr encoding;

  // Worked out from the URI for each new source. It chooses between a type finder with a queue2
  // (true) and a decoding bin linked straight to the source (false), and so also who does the
  // buffering.
  bool is_stream = false;
  // Decided by type_found for each network stream, not a copy of the "download" property, which is
  // only one of its conditions.
  bool is_download = false;
  // When true, a raw source pad is exposed through a queue2 instead of directly.
  bool need_queue = false;
  guint64 buffer_duration = kNoBufferDuration;
  guint buffer_size = kNoBufferSize;
  bool download = false;
  bool use_buffering = false;
  bool expose_allstreams = true;
  guint64 ring_buffer_max_size = 0;

  // The application thread sets these up and tears them down; |queue| is also read by the
  // tag probe under |lock|.
  PmfElement *source = nullptr;    // owned by the bin
  // Set by type_found for a network stream, or by analyse_source for a raw pad whose scheme is in
  // kQueueUris. remove_source clears it under |lock| before it stops the element, so a late tag
  // probe finds either a queue it can take a reference to, or none.
  PmfElement *queue = nullptr;     // owned by the bin
  // Set only after it has been added and linked, so remove_source does not take out one that
  // setup_streaming has already removed on failure.
  PmfElement *typefind = nullptr;  // owned by the bin
  gulong have_type_id = 0;
  // This and the next are non-zero only while a dynamic source may still make pads. Whoever
  // disconnects the handler also zeroes the id, so it is not disconnected twice.
  gulong src_np_sig_id = 0;
  gulong src_nmp_sig_id = 0;

  // Each entry holds a reference besides the bin's own, so a decoding bin outlives pmf_bin_remove
  // and can be parked.
  std::vector<ElementRef> decodebins PMF_GUARDED_BY(lock);          // in use, newest first
  // These are not children of the bin while parked, so the bin's state changes do not reach them.
  // remove_decoders leaves them in READY and, with force, takes them to NULL itself.
  std::vector<ElementRef> pending_decodebins PMF_GUARDED_BY(lock);  // parked for reuse
  // Keyed by the decoded pad, not its ghost, because that is the pad the tag probe is called with.
  // The key serves for lookup only and holds no reference.
  std::unordered_map<PmfPad *, Stream> streams PMF_GUARDED_BY(lock);
  // Number for the next "src%d" name. It is not set back between runs, so a restarted bin goes on
  // counting instead of using a name twice.
  gint numpads PMF_GUARDED_BY(lock) = 0;
  // Dynamic children that still owe a no-more-pads; each carries kPendingKey while it is counted.
  // A dynamic source with two pads that need decoding gives 1 + 1 + 1 = 3.
  gint pending PMF_GUARDED_BY(lock) = 0;
  // An async-start was sent and its async-done is still owed.
  bool async_pending = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfURIDecodeBin, pmf_uri_decode_bin, PMF_TYPE_BIN)

namespace {

using Priv = PmfURIDecodeBinPrivate;

// Stored on a decoded pad: its ghost pad, as a plain pointer, so that pad_removed_cb can find what
// to take off the bin.
constexpr const char *kGhostKey = "uridecodebin.ghostpad";
// Stored on the source or a decoding bin while it is counted in |pending|.
constexpr const char *kPendingKey = "pending";

Priv *priv_of(gpointer bin) {
  return PMF_URI_DECODE_BIN(bin)->priv;
}

// The bin counts as a source again once the children that made it one (or not) are gone; the
// flags are written under the object lock, where the state changes read them.
void set_is_source(PmfURIDecodeBin *bin) {
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
  PMF_OBJECT_FLAG_SET(bin, PMF_ELEMENT_IS_SOURCE);
}

// Gives the caller a reference of its own, so the caps stay valid after the object lock is
// released even if the "caps" property is replaced meanwhile.
pmf::CapsRef bin_caps(PmfURIDecodeBin *bin) {
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
  if (bin->priv->caps)
    return bin->priv->caps;
  return pmf::CapsRef(pmf::kAdopt, pmf::playback::default_raw_caps());
}

// The missing-element message goes out before the error, so an application that wants to offer an
// installation already has the details when the error arrives.
void post_missing_plugin_error(PmfURIDecodeBin *bin, const gchar *name) {
  pmf_element_post_message(PMF_ELEMENT(bin),
                           pmf_missing_element_message_new(PMF_ELEMENT(bin), name));
  PMF_ELEMENT_ERROR(bin, CORE, MISSING_PLUGIN,
                    ("Missing element '%s' - check your Plumora installation.", name), (nullptr));
}

// Whether |pad| has caps to judge by; if so, |all_raw| tells whether all of them are raw.
bool has_all_raw_caps(PmfPad *pad, PmfCaps *rawcaps, bool *all_raw) {
  // Empty caps and ANY say nothing about the format, so they count as "no caps to judge by" and
  // leave |all_raw| untouched. Callers have to test the return value first.
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_caps_reffed(pad));
  if (!caps || pmf_caps_is_empty(caps.get()) || pmf_caps_is_any(caps.get()))
    return false;
  // Compares how many structures survive the intersection. Caps with one raw and one encoded
  // structure give 1 against 2, so they are not all raw and the pad goes to a decoding bin.
  pmf::CapsRef intersection(pmf::kAdopt, pmf_caps_intersect(caps.get(), rawcaps));
  *all_raw = !pmf_caps_is_empty(intersection.get()) &&
             pmf_caps_get_size(intersection.get()) == pmf_caps_get_size(caps.get());
  return true;
}

// --- async ------------------------------------------------------------------------------------

void do_async_start(PmfURIDecodeBin *bin) {
  // The message is fed to the parent class as if a child had posted it. That keeps the bin's
  // change to PAUSED asynchronous while the stream's type is unknown and no decoded pad exists
  // yet.
  bin->priv->async_pending = true;
  PMF_BIN_CLASS(pmf_uri_decode_bin_parent_class)
      ->handle_message(PMF_BIN(bin), pmf_message_new_async_start(PMF_OBJECT(bin), FALSE));
}

// Does nothing unless an async-start is outstanding, so both type_found and the way down to READY
// can call it: whichever comes first sends the message and the other finds the flag cleared.
void do_async_done(PmfURIDecodeBin *bin) {
  if (!bin->priv->async_pending)
    return;
  PMF_DEBUG_OBJECT(bin, "posting async-done");
  PMF_BIN_CLASS(pmf_uri_decode_bin_parent_class)
      ->handle_message(PMF_BIN(bin), pmf_message_new_async_done(PMF_OBJECT(bin)));
  bin->priv->async_pending = false;
}

// --- decoded pads -----------------------------------------------------------------------------

// The bitrates of the streams size the queue: as many bytes as its time holds at their sum.
void configure_stream_buffering(PmfURIDecodeBin *bin) {
  Priv *priv = bin->priv;
  // A "buffer-size" given by the application wins over whatever the bitrates suggest.
  if (priv->buffer_size != kNoBufferSize)
    return;
  ElementRef queue;
  gint64 sum = 0;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Takes a reference of its own under |lock|, because remove_source may drop the queue while
    // the properties below are read and written without the lock.
    if (priv->queue)
      queue = ElementRef(pmf::kNewRef, priv->queue);
    for (auto &[pad, stream] : priv->streams) {
      // A sum over only some of the streams would be too small, so one unknown bitrate gives up
      // until the remaining tags arrive. The probe of each stream calls this function again.
      if (stream.bitrate == 0) {
        sum = -1;
        break;
      }
      sum += stream.bitrate;
    }
  }
  // A sum of 0 means there are no streams at all; -1 means that one is still unknown.
  if (!queue || sum <= 0)
    return;
  guint64 time = 0;
  g_object_get(queue.get(), "max-size-time", &time, NULL);
  // Without a time limit on the queue there is nothing to turn into bytes.
  if (time == 0)
    return;
  // Nanoseconds times bits per second, divided by 8 bits and by the nanoseconds in a second. With
  // a 2 s queue and streams adding up to 8,000,000 bits/s this gives 2,000,000 bytes.
  const guint bytes = static_cast<guint>(pmf_util_uint64_scale(time, guint64(sum), 8 * PMF_SECOND));
  PMF_DEBUG_OBJECT(bin, "queue of %u bytes for %" G_GINT64_FORMAT " bits/s", bytes, sum);
  g_object_set(queue.get(), "max-size-bytes", bytes, NULL);
}

// Streaming thread: the first bitrate tag of a decoded stream.
gboolean decoded_pad_event_probe(PmfPad *pad, PmfEvent *event, gpointer data) noexcept {
  // The probe only watches: it returns TRUE on each path, so events go on downstream whatever it
  // makes of them.
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_TAG)
    return TRUE;
  auto *bin = PMF_URI_DECODE_BIN(data);
  Priv *priv = bin->priv;
  PmfTagList *tags = nullptr;
  pmf_event_parse_tag(event, &tags);
  guint bitrate = 0;
  // The nominal bitrate is preferred; the plain one is asked for only when the nominal tag is
  // absent. A bitrate of 0 carries no information and leaves the probe in place for a later tag.
  if (!tags ||
      (!pmf_tag_list_get_uint(tags, PMF_TAG_NOMINAL_BITRATE, &bitrate) &&
       !pmf_tag_list_get_uint(tags, PMF_TAG_BITRATE, &bitrate)) ||
      bitrate == 0)
    return TRUE;
  {
    pmf::MutexGuard guard(&priv->lock);
    auto it = priv->streams.find(pad);
    // The records are cleared when the source is replaced or removed, and a tag may still be on
    // its way then.
    if (it == priv->streams.end())
      return TRUE;
    it->second.bitrate = bitrate;
    // One bitrate per stream is enough. Removing the probe here means later tags neither change
    // the record nor resize the queue.
    pmf_pad_remove_event_probe(pad, static_cast<guint>(it->second.probe_id));
    it->second.probe_id = 0;
  }
  // Called after |lock| is released, because configure_stream_buffering takes it again.
  configure_stream_buffering(bin);
  return TRUE;
}

// Streaming thread: a decoding bin has a new decoded pad; exposed as "src%d".
void new_decoded_pad_cb(PmfElement *, PmfPad *pad, gboolean, gpointer data) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(data);
  Priv *priv = bin->priv;
  gchar *name;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Numbered under |lock| because several decoding bins can expose pads from different streaming
    // threads at the same time.
    name = g_strdup_printf("src%d", priv->numpads++);
  }
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(bin), "src%d");
  PmfPad *ghost = pmf_ghost_pad_new_from_template(name, pad, templ);
  g_free(name);
  g_object_set_data(G_OBJECT(pad), kGhostKey, ghost);

  // The probe goes on the inner pad and comes before the record, which stores the probe's id.
  gulong probe = pmf_pad_add_event_probe(pad, G_CALLBACK(decoded_pad_event_probe), bin);
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->streams[pad] = Stream{probe, 0};
  }
  // The ghost is activated before it is added: the bin may already be running, and adding the pad
  // announces it to the application, which may link it and expect data at once.
  pmf_pad_set_active(ghost, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(bin), ghost);
}

// End of stream on a raw source pad: the bin is drained.
gboolean source_pad_event_probe(PmfPad *, PmfEvent *event, gpointer data) noexcept {
  // A raw source has no decoding bin whose "drained" could be passed on by proxy_drained_signal,
  // so the end of stream on the pad stands in for it.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    g_signal_emit(data, signals[SIGNAL_DRAINED], 0);
  return TRUE;
}

// For pads that need no decoding. It adds the end-of-stream probe and then follows the same path
// as a decoded pad, so raw and decoded streams share naming, ghost pads and bitrate records.
void expose_decoded_pad(PmfURIDecodeBin *bin, PmfElement *element, PmfPad *pad) {
  pmf_pad_add_event_probe(pad, G_CALLBACK(source_pad_event_probe), bin);
  new_decoded_pad_cb(element, pad, FALSE, bin);
}

// Undoes new_decoded_pad_cb for a decoding bin's pad, using the ghost stored on it. The signal
// also comes for sink pads, which have no ghost and are passed over.
void pad_removed_cb(PmfElement *, PmfPad *pad, gpointer data) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(data);
  if (PMF_PAD_DIRECTION(pad) != PMF_PAD_SRC)
    return;
  auto *ghost = static_cast<PmfPad *>(g_object_get_data(G_OBJECT(pad), kGhostKey));
  if (!ghost) {
    PMF_DEBUG_OBJECT(bin, "no ghost pad found");
    return;
  }
  // Cleared first, so a second removal of the same pad finds no ghost and stops above.
  g_object_set_data(G_OBJECT(pad), kGhostKey, nullptr);
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(ghost), nullptr);
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(PMF_ELEMENT(bin), ghost);
}

// A dynamic child (the source or a decoding bin) gave its no-more-pads; the bin gives its
// own once every child did.
void no_more_pads_full(PmfURIDecodeBin *bin, PmfElement *element) {
  Priv *priv = bin->priv;
  bool emit = false;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Nothing is being waited for, so the signal is passed straight on.
    if (priv->pending == 0) {
      emit = true;
    } else if (g_object_get_data(G_OBJECT(element), kPendingKey)) {
      // The mark is removed together with the count, so a child that reports twice is counted
      // once. With a source and two decoding bins the count goes 3, 2, 1, 0, and only the step to
      // 0 emits.
      g_object_set_data(G_OBJECT(element), kPendingKey, nullptr);
      emit = --priv->pending == 0;
    }
  }
  if (emit) {
    PMF_DEBUG_OBJECT(bin, "every child is done: no more pads");
    pmf_element_no_more_pads(PMF_ELEMENT(bin));
  }
}

void no_more_pads(PmfElement *element, gpointer data) noexcept {
  no_more_pads_full(PMF_URI_DECODE_BIN(data), element);
}

// A warning rather than an error, because the other streams of the same source may still be
// playable. make_decoder connects this next to the proxy that passes the signal on.
void unknown_type_cb(PmfElement *, PmfPad *, PmfCaps *caps, gpointer data) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(data);
  gchar *text = pmf_caps_to_string(caps);
  PMF_ELEMENT_WARNING(
      bin, STREAM, CODEC_NOT_FOUND,
      (dgettext("pmf-plugins-vellam-0.10", "No decoder available for type '%s'."), text),
      (nullptr));
  g_free(text);
}

// --- signal proxies ---------------------------------------------------------------------------

void proxy_unknown_type_signal(PmfElement *, PmfPad *pad, PmfCaps *caps, gpointer data) noexcept {
  g_signal_emit(data, signals[SIGNAL_UNKNOWN_TYPE], 0, pad, caps);
}

gboolean proxy_autoplug_continue_signal(PmfElement *, PmfPad *pad, PmfCaps *caps,
                                        gpointer data) noexcept {
  // The value returned if the emission supplies none: carry on plugging.
  gboolean result = TRUE;
  g_signal_emit(data, signals[SIGNAL_AUTOPLUG_CONTINUE], 0, pad, caps, &result);
  return result;
}

GValueArray *proxy_autoplug_factories_signal(PmfElement *, PmfPad *pad, PmfCaps *caps,
                                             gpointer data) noexcept {
  GValueArray *result = nullptr;
  g_signal_emit(data, signals[SIGNAL_AUTOPLUG_FACTORIES], 0, pad, caps, &result);
  return result;
}

GValueArray *proxy_autoplug_sort_signal(PmfElement *, PmfPad *pad, PmfCaps *caps,
                                        GValueArray *factories, gpointer data) noexcept {
  GValueArray *result = nullptr;
  g_signal_emit(data, signals[SIGNAL_AUTOPLUG_SORT], 0, pad, caps, factories, &result);
  return result;
}

PmfAutoplugSelectResult proxy_autoplug_select_signal(PmfElement *, PmfPad *pad, PmfCaps *caps,
                                                     PmfElementFactory *factory,
                                                     gpointer data) noexcept {
  // As above, trying the factory is the answer when nobody supplies one.
  PmfAutoplugSelectResult result = PMF_AUTOPLUG_SELECT_TRY;
  g_signal_emit(data, signals[SIGNAL_AUTOPLUG_SELECT], 0, pad, caps, factory, &result);
  return result;
}

void proxy_drained_signal(PmfElement *, gpointer data) noexcept {
  g_signal_emit(data, signals[SIGNAL_DRAINED], 0);
}

// --- decoding bins ----------------------------------------------------------------------------

// A decoding bin added to the bin and configured (reused when one is parked), or none after
// posting an error.
PmfElement *make_decoder(PmfURIDecodeBin *bin) {
  Priv *priv = bin->priv;
  PmfElement *decoder = nullptr;
  {
    // A parked decoding bin is preferred over a new one. It still has its signal handlers, which
    // is why they are connected only in the branch that creates one.
    pmf::MutexGuard guard(&priv->lock);
    if (!priv->pending_decodebins.empty()) {
      // release() hands over the list's reference without dropping it; |decodebins| adopts it
      // again at the end. A newly made bin gets the matching reference from pmf_object_ref_sink,
      // so both paths arrive there owning one.
      decoder = priv->pending_decodebins.front().release();
      priv->pending_decodebins.erase(priv->pending_decodebins.begin());
    }
  }
  if (!decoder) {
    decoder = pmf_element_factory_make("decodebin2", nullptr);
    if (!decoder) {
      post_missing_plugin_error(bin, "decodebin2");
      PMF_ELEMENT_ERROR(bin, CORE, MISSING_PLUGIN, (nullptr),
                        ("No decodebin2 element, check your installation"));
      return nullptr;
    }
    // Without a sink pad there would be nothing to link the source or the queue to, so the element
    // is given up before any handler is connected.
    if (!PMF_ELEMENT(decoder)->numsinkpads) {
      pmf_object_sink(decoder);
      PMF_ELEMENT_ERROR(bin, CORE, MISSING_PLUGIN, (nullptr),
                        ("No typefind element, decodebin2 is unusable, check your installation"));
      return nullptr;
    }
    g_signal_connect(decoder, "unknown-type", G_CALLBACK(proxy_unknown_type_signal), bin);
    g_signal_connect(decoder, "autoplug-continue", G_CALLBACK(proxy_autoplug_continue_signal), bin);
    g_signal_connect(decoder, "autoplug-factories", G_CALLBACK(proxy_autoplug_factories_signal),
                     bin);
    g_signal_connect(decoder, "autoplug-sort", G_CALLBACK(proxy_autoplug_sort_signal), bin);
    g_signal_connect(decoder, "autoplug-select", G_CALLBACK(proxy_autoplug_select_signal), bin);
    g_signal_connect(decoder, "drained", G_CALLBACK(proxy_drained_signal), bin);
    g_signal_connect(decoder, "new-decoded-pad", G_CALLBACK(new_decoded_pad_cb), bin);
    g_signal_connect(decoder, "pad-removed", G_CALLBACK(pad_removed_cb), bin);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(no_more_pads), bin);
    // A second handler on this signal. GObject runs handlers in the order of connection, so the
    // bin's own "unknown-type" is emitted before the warning is posted.
    g_signal_connect(decoder, "unknown-type", G_CALLBACK(unknown_type_cb), bin);
    // Held by the bin from now on; the parked list keeps its own reference.
    pmf_object_ref_sink(decoder);
  }

  pmf::CapsRef caps;
  gchar *encoding;
  {
    // Both values are copied out so that the child's properties can be set without holding the
    // object lock.
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
    caps = priv->caps;
    encoding = g_strdup(priv->encoding.get());
  }
  // With no caps set the decoding bin keeps what it has. For a reused one that is the default raw
  // caps, which remove_decoders put back when parking it, not the caps of the previous run.
  if (caps)
    g_object_set(decoder, "caps", caps.get(), NULL);
  g_object_set(decoder, "expose-all-streams", gboolean(priv->expose_allstreams), NULL);
  // A network stream is buffered by the queue2 that type_found puts in front of the decoding bin,
  // so only other sources let the decoding bin do it.
  if (!priv->is_stream) {
    g_object_set(decoder, "use-buffering", gboolean(priv->use_buffering), NULL);
    if (priv->use_buffering) {
      // With both properties at -1 this gives 2 MiB and 2 seconds. A buffer count of 0 switches
      // that limit off, leaving bytes and time to decide.
      g_object_set(decoder, "max-size-bytes",
                   priv->buffer_size == kNoBufferSize ? kDefaultBufferSize : priv->buffer_size,
                   "max-size-buffers", 0u, "max-size-time",
                   priv->buffer_duration == kNoBufferDuration ? kDefaultBufferDuration
                                                              : priv->buffer_duration,
                   NULL);
    }
  }
  // Set on each use: no_more_pads_full cleared it when a reused decoding bin finished its last
  // run, and without the mark the count below would not come down again.
  g_object_set_data(G_OBJECT(decoder), kPendingKey, GINT_TO_POINTER(1));
  g_object_set(decoder, "subtitle-encoding", encoding, NULL);
  g_free(encoding);

  {
    // Counted before the decoding bin joins the bin and is linked or started, so its no-more-pads
    // cannot come ahead of its count.
    pmf::MutexGuard guard(&priv->lock);
    priv->pending++;
  }
  pmf_bin_add(PMF_BIN(bin), decoder);
  {
    pmf::MutexGuard guard(&priv->lock);
    // The list takes over the reference made above.
    priv->decodebins.insert(priv->decodebins.begin(), ElementRef(pmf::kAdopt, decoder));
  }
  return decoder;
}

// Takes the decoding bins out: parked for reuse, or destroyed with |force|.
void remove_decoders(PmfURIDecodeBin *bin, bool force) {
  Priv *priv = bin->priv;
  std::vector<ElementRef> decoders;
  {
    // The list is emptied under |lock| but the work is done without it: a state change can wait
    // for streaming threads, and those take |lock| in the callbacks above.
    pmf::MutexGuard guard(&priv->lock);
    decoders = std::move(priv->decodebins);
    priv->decodebins.clear();
  }
  pmf::CapsRef raw(pmf::kAdopt, pmf::playback::default_raw_caps());
  std::vector<ElementRef> parked;
  for (ElementRef &decoder : decoders) {
    if (force) {
      pmf_element_set_state(decoder.get(), PMF_STATE_NULL);
      pmf_bin_remove(PMF_BIN(bin), decoder.get());
    } else {
      pmf_element_set_state(decoder.get(), PMF_STATE_READY);
      pmf_bin_remove(PMF_BIN(bin), decoder.get());
      // The first nullptr is the value of "sink-caps", not the end of the argument list. Both
      // resets keep the type found for one stream and the caps of one run from leaking into the
      // next.
      g_object_set(decoder.get(), "sink-caps", nullptr, "caps", raw.get(), NULL);
      parked.push_back(std::move(decoder));
    }
  }
  std::vector<ElementRef> destroyed;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Each is put in at the front, which turns the order round: [C, B, A], newest first, is parked
    // as [A, B, C], and make_decoder then takes A, the oldest.
    for (ElementRef &decoder : parked)
      priv->pending_decodebins.insert(priv->pending_decodebins.begin(), std::move(decoder));
    if (force) {
      // With force nothing was parked just now, so these are bins left over from earlier runs.
      // They are moved out so that their state change and last unref happen without |lock|.
      destroyed = std::move(priv->pending_decodebins);
      priv->pending_decodebins.clear();
    }
  }
  for (ElementRef &decoder : destroyed)
    pmf_element_set_state(decoder.get(), PMF_STATE_NULL);
  set_is_source(bin);
}

// --- the source -------------------------------------------------------------------------------

void remove_source(PmfURIDecodeBin *bin) {
  Priv *priv = bin->priv;
  // Taking each pointer out as it is used makes a second call harmless. That matters because
  // change_state calls this on the way to READY and again on the way to NULL.
  if (PmfElement *source = std::exchange(priv->source, nullptr)) {
    pmf_element_set_state(source, PMF_STATE_NULL);
    if (priv->src_np_sig_id)
      g_signal_handler_disconnect(source, std::exchange(priv->src_np_sig_id, 0));
    if (priv->src_nmp_sig_id)
      g_signal_handler_disconnect(source, std::exchange(priv->src_nmp_sig_id, 0));
    pmf_bin_remove(PMF_BIN(bin), source);
  }
  PmfElement *queue;
  {
    pmf::MutexGuard guard(&priv->lock);
    queue = std::exchange(priv->queue, nullptr);
  }
  if (queue) {
    pmf_element_set_state(queue, PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(bin), queue);
  }
  if (PmfElement *typefind = std::exchange(priv->typefind, nullptr)) {
    pmf_element_set_state(typefind, PMF_STATE_NULL);
    // The "have-type" handler is not disconnected by hand, since it goes away with the element;
    // only its id is forgotten.
    pmf_bin_remove(PMF_BIN(bin), typefind);
    priv->have_type_id = 0;
  }
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->streams.clear();
  }
  set_is_source(bin);
}

// Source's streaming thread: a pad appeared on a dynamic source. Raw pads are exposed,
// others get a decoding bin each.
void source_new_pad(PmfElement *element, PmfPad *pad, gpointer data) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(data);
  // "Raw" here means whatever the "caps" property says decoding should stop at, so a pad already
  // in such a format is exposed untouched even if the application chose an encoded one.
  pmf::CapsRef rawcaps = bin_caps(bin);
  bool all_raw = false;
  // A pad without usable caps takes the other path: a decoding bin has to find out what it
  // carries.
  if (has_all_raw_caps(pad, rawcaps.get(), &all_raw) && all_raw) {
    expose_decoded_pad(bin, element, pad);
    return;
  }
  PmfElement *decoder = make_decoder(bin);
  if (!decoder)
    return;
  if (pmf_element_link_pads(element, PMF_OBJECT_NAME(pad), decoder, "sink")) {
    // The pad may appear long after the bin's own state change has gone through its children, so
    // the new decoding bin is started here. Linking comes first so that it does not start without
    // input.
    pmf_element_set_state(decoder, PMF_STATE_PLAYING);
  } else {
    PMF_ELEMENT_ERROR(bin, CORE, NEGOTIATION, (nullptr), ("Can't link source to decoder element"));
  }
}

void source_no_more_pads(PmfElement *element, gpointer data) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(data);
  Priv *priv = bin->priv;
  // After its no-more-pads the source is no longer listened to. The zeroed ids tell remove_source
  // that there is nothing left to disconnect.
  if (priv->src_np_sig_id)
    g_signal_handler_disconnect(element, std::exchange(priv->src_np_sig_id, 0));
  if (priv->src_nmp_sig_id)
    g_signal_handler_disconnect(element, std::exchange(priv->src_nmp_sig_id, 0));
  no_more_pads_full(bin, element);
}

// A source element for the URI, configured, or none after posting the error.
PmfElement *gen_source_element(PmfURIDecodeBin *bin) {
  Priv *priv = bin->priv;
  pmf::GCharPtr uri;
  guint speed;
  pmf::GCharPtr encoding;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
    uri.reset(g_strdup(priv->uri.get()));
    speed = priv->connection_speed;
    encoding.reset(g_strdup(priv->encoding.get()));
  }
  if (!uri) {
    PMF_ELEMENT_ERROR(bin, RESOURCE, NOT_FOUND,
                      (dgettext("pmf-plugins-vellam-0.10", "No URI specified to play from.")),
                      (nullptr));
    return nullptr;
  }
  // Shared by two failures: a string that is no URI, and one for which no element could be made
  // and no protocol can be read either.
  auto invalid_uri = [&] {
    PMF_ELEMENT_ERROR(bin, RESOURCE, NOT_FOUND,
                      (dgettext("pmf-plugins-vellam-0.10", "Invalid URI \"%s\"."), uri.get()),
                      (nullptr));
    return nullptr;
  };
  if (!pmf_uri_is_valid(uri.get()))
    return invalid_uri();
  PmfElement *source = pmf_element_make_from_uri(PMF_URI_SRC, uri.get(), "source");
  if (!source) {
    // The URI is well formed but nothing handles it, so the protocol is named in a missing-plugin
    // message, followed by the error, as in post_missing_plugin_error.
    pmf::GCharPtr protocol(pmf_uri_get_protocol(uri.get()));
    if (!protocol)
      return invalid_uri();
    pmf_element_post_message(PMF_ELEMENT(bin),
                             pmf_missing_uri_source_message_new(PMF_ELEMENT(bin), protocol.get()));
    PMF_ELEMENT_ERROR(
        bin, CORE, MISSING_PLUGIN,
        (dgettext("pmf-plugins-vellam-0.10", "No URI handler implemented for \"%s\"."),
         protocol.get()),
        (nullptr));
    return nullptr;
  }
  priv->is_stream = array_has_uri_value(kStreamUris, uri.get());
  priv->need_queue = array_has_uri_value(kQueueUris, uri.get());
  PMF_LOG_OBJECT(bin, "%s is a stream: %d, needs a queue: %d", uri.get(), priv->is_stream,
                 priv->need_queue);
  // Sources differ in the properties they have, and g_object_set warns about an unknown one, so
  // the class is asked first.
  GObjectClass *klass = G_OBJECT_GET_CLASS(source);
  if (strncmp(uri.get(), "http://", 7) == 0 && g_object_class_find_property(klass, "iradio-mode"))
    g_object_set(source, "iradio-mode", TRUE, NULL);
  // Back to the property's own unit: 1,500,000 bits/s kept here goes out as 1500.
  if (g_object_class_find_property(klass, "connection-speed"))
    g_object_set(source, "connection-speed", speed / 1000, NULL);
  if (g_object_class_find_property(klass, "subtitle-encoding"))
    g_object_set(source, "subtitle-encoding", encoding.get(), NULL);
  return source;
}

// The type finder in front of a network stream's decoding bin found the type.
void type_found(PmfElement *typefind, guint, PmfCaps *caps, gpointer data) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(data);
  Priv *priv = bin->priv;
  const gchar *media = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  priv->is_download = false;
  // Downloading needs three things: a container from the list, the "download" property, and a
  // length known in bytes. If the length query fails, is answered in another format or gives -1,
  // the stream is buffered as usual.
  if (array_has_prefix(kDownloadMedia, media) && priv->download) {
    PmfFormat format = PMF_FORMAT_BYTES;
    gint64 duration = -1;
    priv->is_download = pmf_element_query_duration(typefind, &format, &duration) &&
                        format == PMF_FORMAT_BYTES && duration != -1;
  }
  PmfElement *decoder = make_decoder(bin);
  if (!decoder)
    return;
  PmfElement *queue = pmf_element_factory_make("queue2", nullptr);
  if (!queue) {
    post_missing_plugin_error(bin, "queue2");
    return;
  }
  g_object_set(queue, "use-buffering", TRUE, "ring-buffer-max-size", priv->ring_buffer_max_size,
               NULL);
  if (priv->is_download) {
    // Having a file template is what turns the queue2 into a download. The six X's are the usual
    // placeholder that is replaced to make the file name unique.
    const gchar *program = g_get_prgname();
    gchar *name = g_strdup_printf("%s-XXXXXX", program ? program : "Plumora");
    gchar *temp_template = g_build_filename(g_get_tmp_dir(), name, NULL);
    PMF_DEBUG_OBJECT(bin, "downloading to %s", temp_template);
    g_object_set(queue, "temp-template", temp_template, NULL);
    g_free(temp_template);
    g_free(name);
  }
  // No limit by number of buffers; bytes and time decide. For either of those, a property left at
  // -1 keeps the queue's own default.
  g_object_set(queue, "max-size-buffers", 0u, NULL);
  if (priv->buffer_size != kNoBufferSize)
    g_object_set(queue, "max-size-bytes", priv->buffer_size, NULL);
  if (priv->buffer_duration != kNoBufferDuration)
    g_object_set(queue, "max-size-time", priv->buffer_duration, NULL);
  pmf_bin_add(PMF_BIN(bin), queue);
  // The queue is the bin's: the bitrates size it and the source's removal takes it out.
  {
    // Stored before anything behind the queue runs, so the first bitrate tag of a decoded stream
    // already finds the queue to size.
    pmf::MutexGuard guard(&priv->lock);
    priv->queue = queue;
  }
  // Passes on the type that was just found. remove_decoders clears it again before the decoding
  // bin is parked.
  g_object_set(decoder, "sink-caps", caps, NULL);
  if (!pmf_element_link_pads(typefind, "src", queue, "sink") ||
      !pmf_element_link_pads(queue, "src", decoder, "sink")) {
    PMF_ELEMENT_ERROR(bin, CORE, NEGOTIATION, (nullptr),
                      ("Can't link typefind to decodebin2 element"));
    return;
  }
  // The decoding bin is brought up before the queue in front of it, so that it can take data as
  // soon as the queue starts pushing.
  pmf_element_set_state(decoder, PMF_STATE_PAUSED);
  pmf_element_set_state(decoder, PMF_STATE_PLAYING);
  pmf_element_set_state(queue, PMF_STATE_PLAYING);
  // Last, because it ends the asynchronous state change begun in setup_streaming, which should not
  // finish before the decoding bin and queue are in place.
  do_async_done(bin);
}

bool setup_streaming(PmfURIDecodeBin *bin) {
  Priv *priv = bin->priv;
  PmfElement *typefind = pmf_element_factory_make("typefind", nullptr);
  if (!typefind) {
    post_missing_plugin_error(bin, "typefind");
    PMF_ELEMENT_ERROR(bin, CORE, MISSING_PLUGIN, (nullptr),
                      ("No typefind element, check your installation"));
    return false;
  }
  pmf_bin_add(PMF_BIN(bin), typefind);
  // A null pad name lets the link use whichever source pad fits.
  if (!pmf_element_link_pads(priv->source, nullptr, typefind, "sink")) {
    PMF_ELEMENT_ERROR(bin, CORE, NEGOTIATION, (nullptr), ("Can't link source to typefind element"));
    pmf_bin_remove(PMF_BIN(bin), typefind);
    set_is_source(bin);
    return false;
  }
  // Recorded only once linked; on the failure path above the element has already left the bin.
  priv->typefind = typefind;
  priv->have_type_id = g_signal_connect(typefind, "have-type", G_CALLBACK(type_found), bin);
  // The type arrives later in a streaming thread, so the bin's state change is held open here and
  // closed by type_found, or on the way back to READY if no type is ever found.
  do_async_start(bin);
  return true;
}

// Looks at the source's pads: exposes the raw ones. FALSE when the pads cannot be walked or
// a raw pad's queue is missing.
bool analyse_source(PmfURIDecodeBin *bin, bool *is_raw, bool *have_out, bool *is_dynamic) {
  Priv *priv = bin->priv;
  pmf::CapsRef rawcaps = bin_caps(bin);
  *is_raw = false;
  *have_out = false;
  *is_dynamic = false;
  PmfIterator *it = pmf_element_iterate_src_pads(priv->source);
  bool ok = true;
  for (bool done = false; !done;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK: {
        // The iterator hands over a reference with each pad; adopting it drops it at the end of
        // the round.
        PadRef pad(pmf::kAdopt, PMF_PAD(item));
        bool all_raw = false;
        if (has_all_raw_caps(pad.get(), rawcaps.get(), &all_raw)) {
          *is_raw = all_raw;
          if (all_raw) {
            // The queue2 goes between the source's pad and the exposed one, so reading and playing
            // run in different threads.
            if (priv->need_queue) {
              PmfElement *queue = pmf_element_factory_make("queue2", nullptr);
              if (!queue) {
                post_missing_plugin_error(bin, "queue2");
                ok = false;
                done = true;
                // Leaves only the switch; |done| is what ends the walk.
                break;
              }
              pmf_bin_add(PMF_BIN(bin), queue);
              PadRef sinkpad(pmf::kAdopt, pmf_element_get_static_pad(queue, "sink"));
              pmf_pad_link(pad.get(), sinkpad.get());
              {
                pmf::MutexGuard guard(&priv->lock);
                priv->queue = queue;
              }
              PadRef srcpad(pmf::kAdopt, pmf_element_get_static_pad(queue, "src"));
              // The queue's source pad is exposed instead of the source's own, so the ghost and
              // the tag probe sit behind the queue.
              expose_decoded_pad(bin, queue, srcpad.get());
            } else {
              expose_decoded_pad(bin, priv->source, pad.get());
            }
          }
        }
        *have_out = true;
        break;
      }
      case PMF_ITERATOR_RESYNC:
        *is_raw = false;
        *have_out = false;
        pmf_iterator_resync(it);
        break;
      case PMF_ITERATOR_ERROR:
        ok = false;
        done = true;
        break;
      case PMF_ITERATOR_DONE:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  // A source without pads either makes them later or has none to offer. Its first source pad
  // template tells which: "sometimes" means that setup_source has to wait for "pad-added".
  if (ok && PMF_ELEMENT(priv->source)->numsrcpads == 0) {
    for (GList *l = pmf_element_class_get_pad_template_list(PMF_ELEMENT_GET_CLASS(priv->source)); l;
         l = l->next) {
      auto *templ = PMF_PAD_TEMPLATE(l->data);
      if (PMF_PAD_TEMPLATE_DIRECTION(templ) == PMF_PAD_SRC) {
        *is_dynamic = PMF_PAD_TEMPLATE_PRESENCE(templ) == PMF_PAD_SOMETIMES;
        break;
      }
    }
  }
  return ok;
}

bool setup_source(PmfURIDecodeBin *bin) {
  Priv *priv = bin->priv;
  // A failed start can leave an old source and a count behind, so each start clears both first.
  remove_source(bin);
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->pending = 0;
  }
  PmfElement *source = gen_source_element(bin);
  if (!source)
    return false;
  priv->source = source;
  pmf_bin_add(PMF_BIN(bin), source);
  g_object_notify(G_OBJECT(bin), "source");
  // Emitted before the pads are looked at and before the source leaves its initial state, so the
  // application can still set properties that affect what the source offers.
  g_signal_emit(bin, signals[SIGNAL_SOURCE_SETUP], 0, source);

  // The decoding bins of the last run are parked first, so make_decoder below can use them again.
  remove_decoders(bin, false);
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->streams.clear();
  }

  bool is_raw, have_out, is_dynamic;
  if (!analyse_source(bin, &is_raw, &have_out, &is_dynamic)) {
    PMF_ELEMENT_ERROR(bin, CORE, FAILED,
                      (dgettext("pmf-plugins-vellam-0.10", "Source element is invalid.")),
                      (nullptr));
    return false;
  }
  if (is_raw) {
    PMF_DEBUG_OBJECT(bin, "the source is raw");
    // Every pad is already exposed and no child is being waited for, so the signal is given right
    // here.
    pmf_element_no_more_pads(PMF_ELEMENT(bin));
  } else if (have_out) {
    if (priv->is_stream) {
      if (!setup_streaming(bin))
        return false;
    } else {
      PmfElement *decoder = make_decoder(bin);
      if (!decoder)
        return false;
      if (!pmf_element_link_pads(source, nullptr, decoder, "sink")) {
        PMF_ELEMENT_ERROR(bin, CORE, NEGOTIATION, (nullptr),
                          ("Can't link source to decoder element"));
        return false;
      }
    }
  } else if (is_dynamic) {
    PMF_DEBUG_OBJECT(bin, "the source makes its pads later");
    // The source is not running yet, because change_state chains up only after this function
    // returns. The handlers, the mark and the count are therefore in place before the first pad
    // can appear.
    priv->src_np_sig_id = g_signal_connect(source, "pad-added", G_CALLBACK(source_new_pad), bin);
    priv->src_nmp_sig_id =
        g_signal_connect(source, "no-more-pads", G_CALLBACK(source_no_more_pads), bin);
    g_object_set_data(G_OBJECT(source), kPendingKey, GINT_TO_POINTER(1));
    pmf::MutexGuard guard(&priv->lock);
    priv->pending++;
  } else {
    g_warning("add element stream");
  }
  return true;
}

// --- messages and queries ---------------------------------------------------------------------

// Lists a redirect's locations: those whose minimum bitrate suits the connection first, then
// those without one, then those asking too much.
PmfMessage *handle_redirect_message(PmfURIDecodeBin *bin, PmfMessage *message) {
  // Takes over |message| and returns the one to pass on: the same one when there is nothing to
  // order by (no speed, no list, or a single location), otherwise a new one.
  guint speed;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
    speed = bin->priv->connection_speed;
  }
  const PmfStructure *structure = pmf_message_get_structure(message);
  if (speed == 0 || !structure)
    return message;
  const GValue *locations = pmf_structure_get_value(structure, "locations");
  if (!locations || !PMF_VALUE_HOLDS_LIST(locations) || pmf_value_list_get_size(locations) <= 1)
    return message;
  // With a speed of 1,000,000, minimum bitrates of 2,000,000, none and 300,000 come out as
  // 300,000, none, 2,000,000. Within a group the original order stays. The pointers are borrowed
  // from the message.
  std::vector<const GValue *> ok, none, high;
  for (guint i = 0; i < pmf_value_list_get_size(locations); ++i) {
    const GValue *entry = pmf_value_list_get_value(locations, i);
    const PmfStructure *s = pmf_value_get_structure(entry);
    gint bitrate = 0;
    if (!s || !pmf_structure_get_int(s, "minimum-bitrate", &bitrate) || bitrate <= 0)
      none.push_back(entry);
    else if (guint(bitrate) <= speed)
      ok.push_back(entry);
    else
      high.push_back(entry);
  }
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  const GValue *first = nullptr;
  for (auto *part : {&ok, &none, &high}) {
    for (const GValue *entry : *part) {
      if (!first)
        first = entry;
      pmf_value_list_append_value(&list, entry);
    }
  }
  // The best location's own fields become the message's top level, so a receiver that ignores
  // "locations" still gets the first choice.
  PmfStructure *new_structure = pmf_structure_copy(pmf_value_get_structure(first));
  pmf_structure_set_value(new_structure, "locations", &list);
  g_value_unset(&list);
  // Keeps the original sender, so the redirect still appears to come from the element that posted
  // it.
  PmfMessage *reordered = pmf_message_new_element(PMF_MESSAGE_SRC(message), new_structure);
  // Only now, because the entries and the structure used above belong to the old message.
  pmf_message_unref(message);
  return reordered;
}

void handle_message(PmfBin *bin, PmfMessage *message) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT) {
    const PmfStructure *structure = pmf_message_get_structure(message);
    if (structure && pmf_structure_has_name(structure, "redirect"))
      message = handle_redirect_message(PMF_URI_DECODE_BIN(bin), message);
  }
  PMF_BIN_CLASS(pmf_uri_decode_bin_parent_class)->handle_message(bin, message);
}

// Folds the answers of the exposed pads into one.
struct QueryFold {
  // -1 means unknown, so any pad that knows a position or duration wins, and the longest stream
  // speaks for the bin.
  gint64 max = -1;
  // The minimum is the largest of the pads' minimums, since all have to be waited for, and the
  // maximum is the smallest of their maximums, with NONE as "no limit". Pads giving (10 ms, none)
  // and (20 ms, 100 ms) fold into (20 ms, 100 ms).
  PmfClockTime min_latency = 0;
  PmfClockTime max_latency = PMF_CLOCK_TIME_NONE;
  // One live pad makes the whole bin live, while one pad that cannot seek makes it unseekable.
  gboolean live = FALSE;
  gboolean seekable = TRUE;
  bool answered = false;
};

// Whether to go on with the next pad.
bool fold_pad(PmfPad *pad, PmfQuery *query, QueryFold &fold) {
  // A pad that does not answer is passed over and does not spoil the answers of the others.
  if (!pmf_pad_query(pad, query))
    return true;
  fold.answered = true;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      gint64 position = -1;
      pmf_query_parse_position(query, nullptr, &position);
      fold.max = std::max(fold.max, position);
      return true;
    }
    case PMF_QUERY_DURATION: {
      gint64 duration = -1;
      pmf_query_parse_duration(query, nullptr, &duration);
      fold.max = std::max(fold.max, duration);
      return true;
    }
    case PMF_QUERY_LATENCY: {
      gboolean live = FALSE;
      PmfClockTime min = 0, max = PMF_CLOCK_TIME_NONE;
      pmf_query_parse_latency(query, &live, &min, &max);
      fold.min_latency = std::max(fold.min_latency, min);
      if (fold.max_latency == PMF_CLOCK_TIME_NONE)
        fold.max_latency = max;
      else
        fold.max_latency = std::min(fold.max_latency, max);
      fold.live = fold.live || live;
      return true;
    }
    case PMF_QUERY_SEEKING: {
      gboolean seekable = FALSE;
      pmf_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
      fold.seekable = fold.seekable && seekable;
      return true;
    }
    // Other queries are not combined: the first pad that answers has already written its answer
    // into |query|, so the walk stops there.
    default:
      return false;
  }
}

gboolean query(PmfElement *element, PmfQuery *query) noexcept {
  PmfIterator *it = pmf_element_iterate_src_pads(element);
  // The same query object goes to each pad and is overwritten each time, so the answers are
  // gathered in |fold| and written back after the walk.
  QueryFold fold;
  bool failed = false;
  for (bool done = false; !done;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK: {
        PadRef pad(pmf::kAdopt, PMF_PAD(item));
        if (!fold_pad(pad.get(), query, fold))
          done = true;
        break;
      }
      case PMF_ITERATOR_RESYNC:
        // The set of pads changed during the walk; it starts over, so answers from pads that may
        // be gone are dropped.
        fold = QueryFold();
        pmf_iterator_resync(it);
        break;
      case PMF_ITERATOR_ERROR:
        failed = true;
        done = true;
        break;
      case PMF_ITERATOR_DONE:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  // No exposed pad, or none that answered, means the bin cannot answer either.
  if (failed || !fold.answered)
    return FALSE;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      pmf_query_set_position(query, format, fold.max);
      break;
    }
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      pmf_query_set_duration(query, format, fold.max);
      break;
    }
    case PMF_QUERY_LATENCY:
      pmf_query_set_latency(query, fold.live, fold.min_latency, fold.max_latency);
      break;
    case PMF_QUERY_SEEKING: {
      PmfFormat format;
      pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      // The pads' own ranges are not combined; the answer says from 0 to an unknown end (-1).
      pmf_query_set_seeking(query, format, fold.seekable, 0, -1);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

// --- class ------------------------------------------------------------------------------------

GValueArray *default_autoplug_factories(PmfElement *element, PmfPad *, PmfCaps *caps) noexcept {
  // The class handler of "autoplug-factories": offers those cached factories that fit the caps.
  return priv_of(element)->factories.filter(caps);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(element);
  // The source goes in before chaining up, so that the parent class takes it and the other new
  // children to PAUSED along with the bin. On failure whatever was added is taken out again.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !setup_source(bin)) {
    remove_source(bin);
    return PMF_STATE_CHANGE_FAILURE;
  }
  // On the way down the parent class runs first and stops the children, so the clean-up below does
  // not take elements apart while they stream.
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_uri_decode_bin_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // Decoding bins are parked for the next start; only the step to NULL destroys them.
      remove_decoders(bin, false);
      remove_source(bin);
      // If the type was never found, the async-done is still owed and is sent here.
      do_async_done(bin);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      remove_decoders(bin, true);
      remove_source(bin);
      break;
    default:
      break;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(object);
  Priv *priv = bin->priv;
  switch (prop_id) {
    case PROP_URI: {
      // Only stored: the URI is read when the next source is made, so a running bin carries on
      // with the old one.
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      priv->uri.reset(g_value_dup_string(value));
      break;
    }
    case PROP_CONNECTION_SPEED: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      // The property's maximum is G_MAXUINT / 1000, so the product cannot overflow: 4,294,967
      // becomes 4,294,967,000, just under the 32-bit limit.
      priv->connection_speed = g_value_get_uint(value) * 1000;
      break;
    }
    case PROP_CAPS: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      priv->caps = pmf::CapsRef(pmf::kNewRef, static_cast<PmfCaps *>(g_value_get_boxed(value)));
      break;
    }
    case PROP_SUBTITLE_ENCODING: {
      // |lock| first, then the object lock, as the lock order demands. |lock| stays held over the
      // loop so the list cannot change while the running decoding bins get the new value.
      pmf::MutexGuard lock(&priv->lock);
      {
        pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
        priv->encoding.reset(g_value_dup_string(value));
      }
      for (ElementRef &decoder : priv->decodebins)
        g_object_set(decoder.get(), "subtitle-encoding", g_value_get_string(value), NULL);
      break;
    }
    case PROP_BUFFER_SIZE:
      // -1 turns into G_MAXUINT, which is kNoBufferSize, so the property's default needs no
      // special case. The duration below works the same way in 64 bits, and the getter casts both
      // back to -1.
      priv->buffer_size = static_cast<guint>(g_value_get_int(value));
      break;
    case PROP_BUFFER_DURATION:
      priv->buffer_duration = static_cast<guint64>(g_value_get_int64(value));
      break;
    case PROP_DOWNLOAD:
      priv->download = g_value_get_boolean(value);
      break;
    case PROP_USE_BUFFERING:
      priv->use_buffering = g_value_get_boolean(value);
      break;
    case PROP_EXPOSE_ALL_STREAMS:
      priv->expose_allstreams = g_value_get_boolean(value);
      break;
    case PROP_RING_BUFFER_MAX_SIZE:
      priv->ring_buffer_max_size = g_value_get_uint64(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *bin = PMF_URI_DECODE_BIN(object);
  Priv *priv = bin->priv;
  switch (prop_id) {
    case PROP_URI: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      g_value_set_string(value, priv->uri.get());
      break;
    }
    case PROP_SOURCE:
      // Null while the bin has no source; setup_source notifies this property each time it puts a
      // new one in.
      g_value_set_object(value, priv->source);
      break;
    case PROP_CONNECTION_SPEED: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      g_value_set_uint(value, priv->connection_speed / 1000);
      break;
    }
    case PROP_CAPS: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      g_value_set_boxed(value, priv->caps.get());
      break;
    }
    case PROP_SUBTITLE_ENCODING: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      g_value_set_string(value, priv->encoding.get());
      break;
    }
    case PROP_BUFFER_SIZE: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      g_value_set_int(value, static_cast<gint>(priv->buffer_size));
      break;
    }
    case PROP_BUFFER_DURATION: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(bin));
      g_value_set_int64(value, static_cast<gint64>(priv->buffer_duration));
      break;
    }
    case PROP_DOWNLOAD:
      g_value_set_boolean(value, priv->download);
      break;
    case PROP_USE_BUFFERING:
      g_value_set_boolean(value, priv->use_buffering);
      break;
    case PROP_EXPOSE_ALL_STREAMS:
      g_value_set_boolean(value, priv->expose_allstreams);
      break;
    case PROP_RING_BUFFER_MAX_SIZE:
      g_value_set_uint64(value, priv->ring_buffer_max_size);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void dispose(GObject *object) noexcept {
  // Parked decoding bins are not children, so the parent class would not stop them. GObject may
  // run dispose more than once; the second time the lists are empty.
  remove_decoders(PMF_URI_DECODE_BIN(object), true);
  G_OBJECT_CLASS(pmf_uri_decode_bin_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  Priv *priv = priv_of(object);
  // GObject frees the memory but knows nothing of the C++ members, so their destructors are run
  // here.
  priv->~Priv();
  G_OBJECT_CLASS(pmf_uri_decode_bin_parent_class)->finalize(object);
}

}  // namespace

static void pmf_uri_decode_bin_class_init(PmfURIDecodeBinClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfBinClass *bin_class = PMF_BIN_CLASS(klass);

  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  const GParamFlags rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_URI,
                                  g_param_spec_string("uri", "URI", "URI to decode", nullptr, rw));
  g_object_class_install_property(
      gobject_class, PROP_SOURCE,
      g_param_spec_object("source", "Source", "Source object used", PMF_TYPE_ELEMENT,
                          GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_CONNECTION_SPEED,
      g_param_spec_uint("connection-speed", "Connection Speed",
                        "Network connection speed in kbps (0 = unknown)", 0, G_MAXUINT / 1000, 0,
                        rw));
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Caps", "The caps on which to stop decoding. (NULL = default)",
                         PMF_TYPE_CAPS, rw));
  g_object_class_install_property(gobject_class, PROP_SUBTITLE_ENCODING,
                                  pmf::playback::subtitle_encoding_param_spec());
  g_object_class_install_property(
      gobject_class, PROP_BUFFER_SIZE,
      g_param_spec_int("buffer-size", "Buffer size (bytes)",
                       "Buffer size when buffering streams (-1 default value)", -1, G_MAXINT, -1,
                       rw));
  g_object_class_install_property(
      gobject_class, PROP_BUFFER_DURATION,
      g_param_spec_int64("buffer-duration", "Buffer duration (ns)",
                         "Buffer duration when buffering streams (-1 default value)", -1,
                         G_MAXINT64, -1, rw));
  g_object_class_install_property(
      gobject_class, PROP_DOWNLOAD,
      g_param_spec_boolean("download", "Download",
                           "Attempt download buffering when buffering network streams", FALSE, rw));
  g_object_class_install_property(
      gobject_class, PROP_USE_BUFFERING,
      g_param_spec_boolean("use-buffering", "Use Buffering",
                           "Perform buffering on demuxed/parsed media", FALSE, rw));
  g_object_class_install_property(gobject_class, PROP_EXPOSE_ALL_STREAMS,
                                  pmf::playback::expose_all_streams_param_spec());
  g_object_class_install_property(
      gobject_class, PROP_RING_BUFFER_MAX_SIZE,
      g_param_spec_uint64("ring-buffer-max-size", "Max. ring buffer size (bytes)",
                          "Max. amount of data in the ring buffer (bytes, 0 = ring buffer "
                          "disabled)",
                          0, G_MAXUINT, 0, rw));

  const GType type = G_TYPE_FROM_CLASS(klass);
  // The offsets tie each signal to a slot in the class structure. The slots filled below are
  // therefore the default handlers, and a subclass can override them.
  const pmf::playback::AutoplugSignals ids = pmf::playback::install_autoplug_signals(
      type, {G_STRUCT_OFFSET(PmfURIDecodeBinClass, unknown_type),
             G_STRUCT_OFFSET(PmfURIDecodeBinClass, autoplug_continue),
             G_STRUCT_OFFSET(PmfURIDecodeBinClass, autoplug_factories),
             G_STRUCT_OFFSET(PmfURIDecodeBinClass, autoplug_sort),
             G_STRUCT_OFFSET(PmfURIDecodeBinClass, autoplug_select),
             G_STRUCT_OFFSET(PmfURIDecodeBinClass, drained)});
  signals[SIGNAL_UNKNOWN_TYPE] = ids.unknown_type;
  signals[SIGNAL_AUTOPLUG_CONTINUE] = ids.autoplug_continue;
  signals[SIGNAL_AUTOPLUG_FACTORIES] = ids.autoplug_factories;
  signals[SIGNAL_AUTOPLUG_SORT] = ids.autoplug_sort;
  signals[SIGNAL_AUTOPLUG_SELECT] = ids.autoplug_select;
  signals[SIGNAL_DRAINED] = ids.drained;
  // Has no class slot (offset 0): only connected handlers see it.
  signals[SIGNAL_SOURCE_SETUP] = g_signal_new("source-setup", type, G_SIGNAL_RUN_LAST, 0, nullptr,
                                              nullptr, nullptr, G_TYPE_NONE, 1, PMF_TYPE_ELEMENT);

  klass->autoplug_continue = pmf::playback::autoplug_continue_default;
  klass->autoplug_factories = default_autoplug_factories;
  klass->autoplug_sort = pmf::playback::autoplug_sort_default;
  klass->autoplug_select = pmf::playback::autoplug_select_default;

  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "URI Decoder", "Generic/Bin/Decoder",
                                       "Autoplug and decode an URI to raw media",
                                       "Plumora developers");
  element_class->change_state = change_state;
  element_class->query = query;
  bin_class->handle_message = handle_message;
}

static void pmf_uri_decode_bin_init(PmfURIDecodeBin *bin) {
  bin->priv = static_cast<Priv *>(pmf_uri_decode_bin_get_instance_private(bin));
  // The private memory comes as plain bytes, so the mutexes, vectors and defaults need the
  // constructor before anything uses them.
  Priv *priv = new (bin->priv) Priv();
  // The property starts out with the default raw caps, so reading it gives real caps until the
  // application sets something else.
  priv->caps = pmf::CapsRef(pmf::kAdopt, pmf::playback::default_raw_caps());
  set_is_source(bin);
}

// The module: the decoding bins, then the URI decode bin.
gboolean pmf_uri_decode_bin_plugin_init(PmfPlugin *plugin) {
  // The decoding bins come first because make_decoder asks for "decodebin2" by name; if they fail
  // to register, this element is not registered either.
  if (!pmf_decode_bin_plugin_init(plugin))
    return FALSE;
  if (!uri_decode_bin_debug)
    PMF_DEBUG_CATEGORY_INIT(uri_decode_bin_debug, "uridecodebin", 0, "URI decoder element");
  PMF_DEBUG("binding text domain %s to locale dir %s", "pmf-plugins-vellam-0.10",
            "/usr/share/locale");
  // The messages above are translated through dgettext with this same domain name, which has to be
  // bound to a directory first. UTF-8 is what GLib strings use.
  bindtextdomain("pmf-plugins-vellam-0.10", "/usr/share/locale");
  bind_textdomain_codeset("pmf-plugins-vellam-0.10", "UTF-8");
  // At this rank automatic plugging does not pick the element; it has to be asked for by name.
  return pmf_element_register(plugin, "uridecodebin", PMF_RANK_NONE, PMF_TYPE_URI_DECODE_BIN);
}
