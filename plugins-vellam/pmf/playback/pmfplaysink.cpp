// PmfPlaySink: the player bins' sink stage.

#include "plugins-vellam/pmf/playback/pmfplaysink.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>

#include "plugins-vellam/pmf/playback/pmfplaysinkaudioconvert.h"
#include "plugins-vellam/pmf/playback/pmfplaysinkvideoconvert.h"
#include "plugins-vellam/pmf/playback/pmfstreamsynchronizer.h"

#include <array>
#include <string>
#include <vector>

// Builds and takes down the chains that render audio, video and text behind one shared stream
// synchronizer. A pad request picks the kind, takes a pair of synchronizer pads, builds the
// elements behind the source pad and exposes the sink pad as a ghost pad, so data passes the ghost
// pad, the synchronizer and then the chain. A Chain records what was made; a failed request, a pad
// release and the step down to READY all undo it through remove_chain_locked(). Sinks set as
// properties are read when a chain is built, and the overlay is used only if video was requested
// before text.
PMF_DEBUG_CATEGORY(pmf_play_sink_debug);
#define PMF_CAT_DEFAULT pmf_play_sink_debug

namespace {

using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

PmfStaticPadTemplate audio_template =
    PMF_STATIC_PAD_TEMPLATE("audio_sink", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate video_template =
    PMF_STATIC_PAD_TEMPLATE("video_sink", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate text_template =
    PMF_STATIC_PAD_TEMPLATE("text_sink", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));

// The values index kPadNames, kDefaultSinks, `sinks` and `chains`, so the order has to match in
// all of them; kKinds is the array size.
enum Kind { kAudio, kVideo, kText, kKinds };
constexpr const char *kPadNames[kKinds] = {"audio_sink", "video_sink", "text_sink"};
constexpr const char *kDefaultSinks[kKinds] = {"autoaudiosink", "autovideosink", "fakesink"};

// GObject reserves id 0, so PROP_0 is a placeholder and properties[0] stays NULL.
enum { PROP_0, PROP_AUDIO_SINK, PROP_VIDEO_SINK, PROP_TEXT_SINK, N_PROPERTIES };
GParamSpec *properties[N_PROPERTIES];

// One stream's way through the sink stage.
struct Chain {
  PmfPad *ghost = nullptr;      // our request pad (the element holds it)
  PmfPad *sync_sink = nullptr;  // the synchronizer's pads of the stream (it holds them)
  PmfPad *sync_src = nullptr;
  // Set once a media chain is linked; a text chain leaves it NULL. When an overlay is inserted,
  // the overlay's output feeds this pad in place of sync_src.
  PmfPad *head = nullptr;              // where the synchronizer's stream goes in (a reference)
  std::vector<PmfElement *> elements;  // what the chain added to the bin, in order
};

}  // namespace

struct _PmfPlaySinkPrivate {
  PmfElement *synchronizer = nullptr;  // made at instance set-up, held by the bin

  // Guards the fields below.
  pmf::Mutex lock;
  // An empty entry means that a default sink is made when the chain is built. The reference keeps
  // a set sink alive after its chain is removed, ready for the next one.
  std::array<ElementRef, kKinds> sinks PMF_GUARDED_BY(lock);  // set by the application
  // Indexed by Kind; a ghost that is not NULL marks the kind as in use.
  std::array<Chain, kKinds> chains PMF_GUARDED_BY(lock);
  PmfElement *overlay PMF_GUARDED_BY(lock) = nullptr;  // in the video chain, or NULL
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfPlaySink, pmf_play_sink, PMF_TYPE_BIN)
PMF_DEFINE_CXX_PRIVATE(PmfPlaySink, pmf_play_sink, PmfPlaySinkPrivate)

namespace {

bool link_pads(PmfPad *src, PmfPad *sink) {
  return PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link(src, sink));
}

// A missing pad counts as a failed link, so callers need a single check.
bool link_to(PmfPad *src, PmfElement *element, const char *pad_name) {
  PadRef sink(pmf::kAdopt, pmf_element_get_static_pad(element, pad_name));
  return sink && link_pads(src, sink.get());
}

// Links |src| to the sink the application gave: its pad "sink", or else its one sink pad (a
// bin's ghost pad may have been made without a name).
bool link_to_sink(PmfPad *src, PmfElement *sink) {
  PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(sink, "sink"));
  if (!pad) {
    // The object lock keeps the pad list still while it is read, and the reference is taken before
    // the lock is let go. With two or more sink pads there is no clear choice, so the link fails.
    pmf::MutexGuard guard(pmf::object_lock(sink));
    if (sink->numsinkpads == 1)
      pad = PadRef(pmf::kNewRef, PMF_PAD(sink->sinkpads->data));
  }
  return pad && link_pads(src, pad.get());
}

// Returns NULL after posting a missing-element message and a warning. Neither is an error, so the
// caller decides whether the request fails.
PmfElement *make_or_report(PmfPlaySink *self, const char *factory, const char *name) {
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (!element) {
    pmf_element_post_message(PMF_ELEMENT(self),
                             pmf_missing_element_message_new(PMF_ELEMENT(self), factory));
    PMF_ELEMENT_WARNING(self, CORE, MISSING_PLUGIN,
                        ("Missing element '%s' - check your Plumora installation.", factory),
                        (nullptr));
  }
  return element;
}

// Adds |element| (floating or not) to the bin as part of |chain|.
void add_to_chain(PmfPlaySink *self, Chain *chain, PmfElement *element) {
  pmf_bin_add(PMF_BIN(self), element);
  chain->elements.push_back(element);
}

// The sink of |kind|: the one set, or a new one of the default factory.
PmfElement *chain_sink_locked(PmfPlaySink *self, PmfPlaySinkPrivate *priv, Kind kind)
    PMF_REQUIRES(priv->lock) {
  // Borrowed from `sinks`; a default sink made below is new and is handed to the bin when the
  // caller adds it.
  if (priv->sinks[kind])
    return priv->sinks[kind].get();
  PmfElement *sink = make_or_report(self, kDefaultSinks[kind], nullptr);
  // Text comes now and then: its stand-in sink must not hold the preroll.
  if (sink && kind == kText)
    g_object_set(sink, "sync", TRUE, "async", FALSE, nullptr);
  return sink;
}

// Puts the converter bin of |kind| and the sink behind |chain->sync_src|.
bool build_media_chain_locked(PmfPlaySink *self, PmfPlaySinkPrivate *priv, Kind kind, Chain *chain)
    PMF_REQUIRES(priv->lock) {
  // Fetched first: without a sink nothing has been added yet and there is nothing to undo.
  PmfElement *sink = chain_sink_locked(self, priv, kind);
  if (!sink)
    return false;
  PmfElement *convert;
  if (kind == kAudio) {
    // Both properties are off by default in this bin. They are set one after the other and each
    // rebuilds its chain: first audioconvert ! audioresample, then the same with volume behind.
    convert = PMF_ELEMENT(g_object_new(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT, "name", "aconv",
                                       "use-converters", TRUE, "use-volume", TRUE, nullptr));
  } else {
    convert = PMF_ELEMENT(g_object_new(PMF_TYPE_PLAY_SINK_VIDEO_CONVERT, "name", "vconv", nullptr));
  }
  // The sink comes before the converter in `elements`, so sync_chain_states() brings it up before
  // the converter that pushes into it.
  add_to_chain(self, chain, sink);
  add_to_chain(self, chain, convert);
  PadRef convert_sink(pmf::kAdopt, pmf_element_get_static_pad(convert, "sink"));
  PadRef convert_src(pmf::kAdopt, pmf_element_get_static_pad(convert, "src"));
  // The synchronizer's pad is linked last, once the way to the sink is complete. On failure the
  // caller takes out whatever was added.
  if (!link_to_sink(convert_src.get(), sink) || !link_pads(chain->sync_src, convert_sink.get())) {
    PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr), ("cannot link the %s chain", kPadNames[kind]));
    return false;
  }
  // This reference keeps the pad valid for insert_overlay_locked(); remove_chain_locked() or
  // finalize() drops it.
  chain->head = PMF_PAD(pmf_object_ref(convert_sink.get()));
  return true;
}

// Puts the subtitle overlay in front of the video chain and feeds it the text. FALSE (and
// nothing changed) when there is no overlay to be had.
bool insert_overlay_locked(PmfPlaySink *self, PmfPlaySinkPrivate *priv, Chain *text)
    PMF_REQUIRES(priv->lock) {
  Chain &video = priv->chains[kVideo];
  PmfElement *overlay = pmf_element_factory_make("subtitleoverlay", "suboverlay");
  if (!overlay) {
    PMF_DEBUG_OBJECT(self, "no subtitle overlay: the text goes nowhere");
    return false;
  }
  // The overlay is listed in the text chain although video flows through it too.
  add_to_chain(self, text, overlay);
  // video.head is set here because the caller checked the video ghost, which is recorded only for
  // a fully built chain. The direct link has to go first, since a pad has one peer.
  pmf_pad_unlink(video.sync_src, video.head);
  if (!link_to(video.sync_src, overlay, "video_sink") ||
      !link_pads(PadRef(pmf::kAdopt, pmf_element_get_static_pad(overlay, "src")).get(),
                 video.head) ||
      !link_to(text->sync_src, overlay, "subtitle_sink")) {
    PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr), ("cannot link the subtitle overlay"));
    return false;
  }
  priv->overlay = overlay;
  return true;
}

// A text sink set by the application rules out the overlay. The overlay also needs a video chain
// that already exists: when text is requested before video, it ends in the default sink and stays
// there when video arrives.
bool build_text_chain_locked(PmfPlaySink *self, PmfPlaySinkPrivate *priv, Chain *chain)
    PMF_REQUIRES(priv->lock) {
  if (!priv->sinks[kText] && priv->chains[kVideo].ghost && insert_overlay_locked(self, priv, chain))
    return true;
  PmfElement *sink = chain_sink_locked(self, priv, kText);
  if (!sink)
    return false;
  add_to_chain(self, chain, sink);
  if (!link_to_sink(chain->sync_src, sink)) {
    PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr), ("cannot link the text sink"));
    return false;
  }
  return true;
}

// Brings newly added elements to the state the bin is in now, in list order, so that a chain made
// while the bin is already running can take data.
void sync_chain_states(Chain *chain) {
  for (PmfElement *element : chain->elements)
    pmf_element_sync_state_with_parent(element);
}

// Takes |chain| out of the bin. Lock held; the chain's elements are not streaming.
void remove_chain_locked(PmfPlaySink *self, PmfPlaySinkPrivate *priv, Chain *chain)
    PMF_REQUIRES(priv->lock) {
  // Each step below checks its field, so a half-built chain from a failed request can be undone
  // here as well.
  for (PmfElement *element : chain->elements) {
    // Shut down while still in the bin. A sink set by the application goes to NULL too, and starts
    // afresh when the next chain uses it.
    pmf_element_set_state(element, PMF_STATE_NULL);
    if (element == priv->overlay)
      priv->overlay = nullptr;
    pmf_bin_remove(PMF_BIN(self), element);
  }
  if (chain->head)
    pmf_object_unref(chain->head);
  if (chain->sync_sink)
    pmf_element_release_request_pad(priv->synchronizer, chain->sync_sink);
  if (chain->ghost) {
    pmf_pad_set_active(chain->ghost, FALSE);
    pmf_element_remove_pad(PMF_ELEMENT(self), chain->ghost);
  }
  *chain = Chain();
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  PmfPlaySink *self = PMF_PLAY_SINK(element);
  PmfPlaySinkPrivate *priv = self->priv;
  // The name the caller asked for is ignored: the template decides the kind, and the new pad is
  // named after it.
  const gchar *name = PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ);
  int found = -1;
  for (int k = 0; k < kKinds; ++k) {
    if (g_strcmp0(name, kPadNames[k]) == 0)
      found = k;
  }
  if (found < 0)
    return nullptr;
  const Kind kind = static_cast<Kind>(found);

  Chain chain;
  {
    pmf::MutexGuard guard(&priv->lock);
    // A second request for a kind fails until its first pad is released or the bin has gone down
    // to READY.
    if (priv->chains[kind].ghost) {
      PMF_WARNING_OBJECT(self, "there is a %s pad already", name);
      return nullptr;
    }
    chain.sync_sink = pmf_element_get_request_pad(priv->synchronizer, "sink_%d");
    if (!chain.sync_sink)
      return nullptr;
    pmf_object_unref(chain.sync_sink);  // the synchronizer holds it until it is released
    // The synchronizer's pads are paired by number, so the source pad's name follows from the sink
    // pad's: "sink_3" has its first four characters replaced and becomes "src_3".
    std::string src_name = PMF_OBJECT_NAME(chain.sync_sink);
    src_name.replace(0, 4, "src");
    chain.sync_src = pmf_element_get_static_pad(priv->synchronizer, src_name.c_str());
    if (chain.sync_src)
      pmf_object_unref(chain.sync_src);  // the synchronizer holds it
    const bool built =
        chain.sync_src && (kind == kText ? build_text_chain_locked(self, priv, &chain)
                                         : build_media_chain_locked(self, priv, kind, &chain));
    // The chain is still local and its ghost NULL, so this gives back the synchronizer pad without
    // touching the pads of this element.
    if (!built) {
      remove_chain_locked(self, priv, &chain);
      return nullptr;
    }
    // The ghost pad stands for the synchronizer's sink pad, so data is synchronized before it
    // reaches the chain.
    chain.ghost = pmf_ghost_pad_new(name, chain.sync_sink);
    priv->chains[kind] = chain;
  }
  // The lock is free from here on and the local copy is used, so a handler reacting to the new pad
  // can read the sink properties. The elements come up before the pad is activated, ready for the
  // first data.
  sync_chain_states(&chain);
  pmf_pad_set_active(chain.ghost, TRUE);
  pmf_element_add_pad(element, chain.ghost);
  PMF_DEBUG_OBJECT(self, "made the %s chain", name);
  return chain.ghost;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfPlaySink *self = PMF_PLAY_SINK(element);
  PmfPlaySinkPrivate *priv = self->priv;
  pmf::MutexGuard guard(&priv->lock);
  for (Chain &chain : priv->chains) {
    if (chain.ghost == pad)
      remove_chain_locked(self, priv, &chain);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfPlaySink *self = PMF_PLAY_SINK(element);
  // The parent goes first: its step down to READY stops the streaming, which remove_chain_locked()
  // relies on.
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_play_sink_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PmfPlaySinkPrivate *priv = self->priv;
    pmf::MutexGuard guard(&priv->lock);
    for (Chain &chain : priv->chains) {
      if (chain.ghost)
        remove_chain_locked(self, priv, &chain);
    }
  }
  return ret;
}

// Call only with one of the three sink ids; any other id would come out as kText.
Kind kind_of_property(guint prop_id) {
  return prop_id == PROP_AUDIO_SINK ? kAudio : prop_id == PROP_VIDEO_SINK ? kVideo : kText;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfPlaySinkPrivate *priv = PMF_PLAY_SINK(object)->priv;
  switch (prop_id) {
    case PROP_AUDIO_SINK:
    case PROP_VIDEO_SINK:
    case PROP_TEXT_SINK: {
      auto *sink = static_cast<PmfElement *>(g_value_get_object(value));
      // Declared before the guard and so destroyed after it: following the swap it holds the
      // previous sink, whose last reference may then go without the lock held. Setting NULL leaves
      // the entry empty, which brings back the default sink.
      ElementRef held;
      if (sink)
        held = ElementRef(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(sink)));
      pmf::MutexGuard guard(&priv->lock);
      // A chain that is already built keeps its sink; the new one is used when the next chain of
      // this kind is made.
      std::swap(priv->sinks[kind_of_property(prop_id)], held);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPlaySinkPrivate *priv = PMF_PLAY_SINK(object)->priv;
  switch (prop_id) {
    case PROP_AUDIO_SINK:
    case PROP_VIDEO_SINK:
    case PROP_TEXT_SINK: {
      // The value takes its own reference, and the lock keeps the sink from being swapped out
      // until it has.
      pmf::MutexGuard guard(&priv->lock);
      g_value_set_object(value, priv->sinks[kind_of_property(prop_id)].get());
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfPlaySinkPrivate *priv = PMF_PLAY_SINK(object)->priv;
  {
    // Chains still made when the bin goes without passing READY.
    pmf::MutexGuard guard(&priv->lock);
    for (Chain &chain : priv->chains) {
      // The head is a plain pointer with a counted reference, so deleting the private part would
      // not release it; the references in `sinks` release themselves.
      if (chain.head)
        pmf_object_unref(chain.head);
      chain.head = nullptr;
    }
  }
  pmf_play_sink_private_delete(PMF_PLAY_SINK(object));
  G_OBJECT_CLASS(pmf_play_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_play_sink_class_init(PmfPlaySinkClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_play_sink_debug, "playsink", 0, "play bin");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  properties[PROP_AUDIO_SINK] = g_param_spec_object(
      "audio-sink", "Audio Sink", "the audio output element to use (NULL = default sink)",
      PMF_TYPE_ELEMENT, flags);
  properties[PROP_VIDEO_SINK] = g_param_spec_object(
      "video-sink", "Video Sink", "the video output element to use (NULL = default sink)",
      PMF_TYPE_ELEMENT, flags);
  properties[PROP_TEXT_SINK] = g_param_spec_object(
      "text-sink", "Text plugin", "the text output element to use (NULL = default textoverlay)",
      PMF_TYPE_ELEMENT, flags);
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &audio_template);
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &text_template);
  pmf_element_class_set_details_simple(element_class, "Player Sink", "Generic/Bin/Sink",
                                       "Convenience sink for multiple streams",
                                       "Plumora developers");
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
}

static void pmf_play_sink_init(PmfPlaySink *self) {
  PmfPlaySinkPrivate *priv = pmf_play_sink_private_new(self);
  self->priv = priv;
  // Made once and kept while chains come and go behind it, so that all streams share the same
  // synchronizer.
  priv->synchronizer = PMF_ELEMENT(
      g_object_new(PMF_TYPE_STREAM_SYNCHRONIZER, "name", "streamsynchronizer", nullptr));
  pmf_bin_add(PMF_BIN(self), priv->synchronizer);
}

gboolean pmf_play_sink_plugin_init(PmfPlugin *plugin) {
  PMF_DEBUG_CATEGORY_INIT(pmf_play_sink_debug, "playsink", 0, "play bin");
  return pmf_element_register(plugin, "playsink", PMF_RANK_NONE, PMF_TYPE_PLAY_SINK);
}
