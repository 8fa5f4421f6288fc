// PmfPlaySinkConvertBin: the ghost pads, their targets (the conversion chain or the
// identity), the switch between them with the input blocked, and the caps the bin offers.

#include "plugins-vellam/pmf/playback/pmfplaysinkconvertbin.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>

#include "plugins-vellam/pmf/playback/flushpastblock.h"
#include "plugins-vellam/pmf/playback/playsinkconvert_private.h"

#include <utility>

PMF_DEBUG_CATEGORY(pmf_play_sink_convert_bin_debug);
#define PMF_CAT_DEFAULT pmf_play_sink_convert_bin_debug

namespace {

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::kNewRef;
using pmf::ObjectRef;

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

}  // namespace

G_DEFINE_TYPE(PmfPlaySinkConvertBin, pmf_play_sink_convert_bin, PMF_TYPE_BIN)

namespace {

PmfPlaySinkConvertBin *bin_of(PmfPad *pad) {
  return PMF_PLAY_SINK_CONVERT_BIN_CAST(pmf_object_get_parent(PMF_OBJECT(pad)));
}

pmf::Mutex *lock_of(PmfPlaySinkConvertBin *self) PMF_RETURN_CAPABILITY(self->lock) {
  return &self->lock;
}
pmf::Mutex *switch_lock_of(PmfPlaySinkConvertBin *self) PMF_RETURN_CAPABILITY(self->switch_lock) {
  return &self->switch_lock;
}

const char *raw_prefix(const PmfPlaySinkConvertBin *self) {
  return self->audio ? "audio/x-raw-" : "video/x-raw-";
}

bool structure_is_raw(const PmfPlaySinkConvertBin *self, const PmfCaps *caps, guint index) {
  return g_str_has_prefix(pmf_structure_get_name(pmf_caps_get_structure(caps, index)),
                          raw_prefix(self));
}

// Whether every structure of |caps| is raw media of the bin's kind; ANY and empty caps say
// nothing about the media and are not raw.
bool is_raw_caps(const PmfPlaySinkConvertBin *self, const PmfCaps *caps) {
  if (!caps || pmf_caps_is_any(caps) || pmf_caps_is_empty(caps))
    return false;
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    if (!structure_is_raw(self, caps, i))
      return false;
  }
  return true;
}

void post_missing_element(PmfPlaySinkConvertBin *self, const gchar *factory) {
  pmf_element_post_message(PMF_ELEMENT(self),
                           pmf_missing_element_message_new(PMF_ELEMENT(self), factory));
  PMF_ELEMENT_WARNING(self, CORE, MISSING_PLUGIN,
                      ("Missing element '%s' - check your Plumora installation.", factory),
                      ("%s rendering might fail", self->audio ? "audio" : "video"));
}

void unref_bin(gpointer data) noexcept {
  g_object_unref(data);
}

void pad_blocked_cb(PmfPad *, gboolean blocked, gpointer user_data) noexcept;

// Blocks or unblocks the sink pad's internal pad. A block carries a reference to the bin,
// released when the block is replaced. An unblock carries none: the pad keeps the last
// request's data until the next one, and a reference held there would keep the bin (which
// holds the pad) alive for ever. Its callback runs at once or when the held thread goes on,
// while the bin is in use; an unblock's takes `lock`.
void set_blocked(PmfPlaySinkConvertBin *self, gboolean blocked) PMF_EXCLUDES(lock_of(self)) {
  if (blocked)
    pmf_pad_set_blocked_async_full(self->sink_proxypad, TRUE, pad_blocked_cb, g_object_ref(self),
                                   unref_bin);
  else
    pmf_pad_set_blocked_async_full(self->sink_proxypad, FALSE, pad_blocked_cb, self, nullptr);
}

// The chain and the identity as a holder of `switch_lock` reads them: every change of them
// is made with both locks held, so switch_lock alone keeps them still (the analysis knows
// one guard per field: `lock` for the identity).
GList *chain_of(PmfPlaySinkConvertBin *self) PMF_REQUIRES(switch_lock_of(self)) {
  return self->conversion_elements;
}
PmfElement *identity_of(PmfPlaySinkConvertBin *self)
    PMF_REQUIRES(switch_lock_of(self)) PMF_NO_THREAD_SAFETY_ANALYSIS {
  return self->identity;
}

// Points the ghost pads at the chain (|passthrough| FALSE and a chain exists) or at the
// identity.
void set_targets(PmfPlaySinkConvertBin *self, bool passthrough) PMF_REQUIRES(switch_lock_of(self))
    PMF_EXCLUDES(lock_of(self)) {
  PmfElement *head = nullptr;
  PmfElement *tail = nullptr;
  if (GList *chain = chain_of(self); !passthrough && chain) {
    head = PMF_ELEMENT(chain->data);
    tail = PMF_ELEMENT(g_list_last(chain)->data);
  } else {
    if (!passthrough)
      PMF_WARNING_OBJECT(self, "Doing passthrough as no converter elements were added");
    head = tail = identity_of(self);
  }
  // Without an identity (its factory missing) and a chain, the targets stay as they are.
  if (!head || !tail) {
    PMF_DEBUG_OBJECT(self, "no element to point the ghost pads at");
    return;
  }
  ObjectRef<PmfPad> sink(kAdopt, pmf_element_get_static_pad(head, "sink"));
  ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(tail, "src"));
  if (sink)
    pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->sinkpad), sink.get());
  if (src)
    pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->srcpad), src.get());
}

void clear_targets(PmfPlaySinkConvertBin *self) PMF_REQUIRES(switch_lock_of(self))
    PMF_EXCLUDES(lock_of(self)) {
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->sinkpad), nullptr);
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->srcpad), nullptr);
}

// Brings |element| in line with the bin's state and gives it a fresh start: a flush, then
// the segment seen on "sink" (preceded, when running time has passed, by a segment covering
// it).
void on_element_added(PmfPlaySinkConvertBin *self, PmfElement *element)
    PMF_REQUIRES(switch_lock_of(self)) PMF_EXCLUDES(lock_of(self)) {
  pmf_element_sync_state_with_parent(element);
  ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(element, "sink"));
  if (!pad)
    return;
  pmf_pad_send_event(pad.get(), pmf_event_new_flush_start());
  pmf_pad_send_event(pad.get(), pmf_event_new_flush_stop());
  PmfSegment segment;
  {
    pmf::MutexGuard guard(lock_of(self));
    segment = self->segment;
  }
  if (segment.format == PMF_FORMAT_UNDEFINED)
    return;
  if (segment.accum != 0) {
    pmf_pad_send_event(pad.get(),
                       pmf_event_new_new_segment_full(FALSE, segment.rate, segment.applied_rate,
                                                      segment.format, 0, segment.accum, 0));
  }
  pmf_pad_send_event(pad.get(), pmf_event_new_new_segment_full(
                                    FALSE, segment.rate, segment.applied_rate, segment.format,
                                    segment.start, segment.stop, segment.time));
}

// Points the ghost pads at what |raw| calls for, preparing those elements first.
void switch_targets(PmfPlaySinkConvertBin *self, bool raw) PMF_REQUIRES(switch_lock_of(self))
    PMF_EXCLUDES(lock_of(self)) {
  if (raw) {
    PMF_DEBUG_OBJECT(self, "Switching to raw conversion pipeline");
    for (GList *l = chain_of(self); l; l = l->next)
      on_element_added(self, PMF_ELEMENT(l->data));
  } else if (PmfElement *identity = identity_of(self)) {
    PMF_DEBUG_OBJECT(self, "Switch to passthrough pipeline");
    on_element_added(self, identity);
  }
  set_targets(self, !raw);
}

// Streaming thread that reached the block (or, for an unblock, the application thread at
// once). The switch is made with `switch_lock` held, `lock` taken only to read and write.
void pad_blocked_cb(PmfPad *, gboolean blocked, gpointer user_data) noexcept {
  auto *self = PMF_PLAY_SINK_CONVERT_BIN_CAST(user_data);
  PMF_DEBUG_OBJECT(self, "Pad blocked: %d", blocked);
  if (!blocked) {
    pmf::MutexGuard guard(lock_of(self));
    self->sink_proxypad_blocked = FALSE;
    return;
  }
  pmf::MutexGuard switching(switch_lock_of(self));
  {
    pmf::MutexGuard guard(lock_of(self));
    self->sink_proxypad_blocked = TRUE;
  }

  // The caps of what arrives: the negotiated ones of the upstream peer, else its caps.
  ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(self->sinkpad));
  CapsRef caps;
  if (peer) {
    caps.reset(pmf_pad_get_negotiated_caps(peer.get()));
    if (!caps)
      caps.reset(pmf_pad_get_caps_reffed(peer.get()));
  }
  const bool raw = caps && is_raw_caps(self, caps.get());
  PMF_DEBUG_OBJECT(self, "Caps %P are raw: %d", caps.get(), raw);
  bool change;
  {
    pmf::MutexGuard guard(lock_of(self));
    change = raw != static_cast<bool>(self->raw);
    self->raw = raw;
  }
  if (change) {
    clear_targets(self);
    switch_targets(self, raw);
  } else if (ObjectRef<PmfPad> target(kAdopt,
                                      pmf_ghost_pad_get_target(PMF_GHOST_PAD(self->sinkpad)));
             !target) {
    // Setcaps judged by the first structure alone and took the targets away for a switch
    // that the full caps do not call for: the elements in use get them back.
    PMF_DEBUG_OBJECT(self, "No switch needed, restoring the targets");
    set_targets(self, !raw);
  }
  set_blocked(self, FALSE);
}

// Upstream streaming thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  ObjectRef<PmfPlaySinkConvertBin> self(kAdopt, bin_of(pad));
  if (!self)
    return FALSE;
  {
    pmf::MutexGuard switching(switch_lock_of(self.get()));
    const bool raw = pmf_caps_get_size(caps) > 0 && structure_is_raw(self.get(), caps, 0);
    bool blocked, chain_raw;
    {
      pmf::MutexGuard guard(lock_of(self.get()));
      blocked = self->sink_proxypad_blocked;
      chain_raw = self->raw;
    }
    if (!blocked) {
      bool reconfigure = false;
      if (raw && chain_raw) {
        ObjectRef<PmfPad> target(kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(pad)));
        if (target && !pmf_pad_accept_caps(target.get(), caps)) {
          PMF_DEBUG_OBJECT(self.get(), "Changing caps in an incompatible way");
          reconfigure = true;
        }
      } else if (raw) {
        PMF_DEBUG_OBJECT(self.get(), "Changing caps from non-raw to raw");
        reconfigure = true;
      } else if (chain_raw) {
        PMF_DEBUG_OBJECT(self.get(), "Changing caps from raw to non-raw");
        reconfigure = true;
      }
      if (reconfigure) {
        set_blocked(self.get(), TRUE);
        clear_targets(self.get());
      }
    }
  }
  return pmf_ghost_pad_setcaps_default(pad, caps);
}

// Upstream streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  ObjectRef<PmfPlaySinkConvertBin> self(kAdopt, bin_of(pad));
  pmf::MiniObjectRef<PmfEvent> keep(kNewRef, event);
  const gboolean ret = pmf::playback::proxy_event_past_block(pad, event);
  if (!self)
    return ret;
  if (PMF_EVENT_TYPE(keep.get()) == PMF_EVENT_NEWSEGMENT) {
    gboolean update;
    gdouble rate, applied_rate;
    PmfFormat format;
    gint64 start, stop, position;
    pmf_event_parse_new_segment_full(keep.get(), &update, &rate, &applied_rate, &format, &start,
                                     &stop, &position);
    pmf::MutexGuard guard(lock_of(self.get()));
    PMF_DEBUG_OBJECT(self.get(), "Segment before %Q", &self->segment);
    pmf_segment_set_newsegment_full(&self->segment, update, rate, applied_rate, format, start, stop,
                                    position);
    PMF_DEBUG_OBJECT(self.get(), "Segment after %Q", &self->segment);
  } else if (PMF_EVENT_TYPE(keep.get()) == PMF_EVENT_FLUSH_STOP) {
    pmf::MutexGuard guard(lock_of(self.get()));
    PMF_DEBUG_OBJECT(self.get(), "Resetting segment");
    pmf_segment_init(&self->segment, PMF_FORMAT_UNDEFINED);
  }
  return ret;
}

// Any thread. The peer's caps of the other ghost pad, with the chain's caps merged in when
// they are raw; without a peer the chain's caps, else ANY.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  ObjectRef<PmfPlaySinkConvertBin> self(kAdopt, bin_of(pad));
  if (!self)
    return pmf_caps_new_any();
  PmfPad *other_pad = nullptr;
  CapsRef converter_caps;
  {
    pmf::MutexGuard guard(lock_of(self.get()));
    if (pad == self->srcpad) {
      other_pad = self->sinkpad;
    } else if (pad == self->sinkpad) {
      other_pad = self->srcpad;
    } else {
      PMF_ERROR_OBJECT(pad, "Not one of our pads");
      return pmf_caps_new_any();
    }
    converter_caps = CapsRef(kNewRef, self->converter_caps);
  }
  ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(other_pad));
  if (!peer)
    return converter_caps ? converter_caps.release() : pmf_caps_new_any();
  CapsRef caps(kAdopt, pmf_pad_get_caps(peer.get()));
  if (!caps)
    return pmf_caps_new_any();
  if (converter_caps && is_raw_caps(self.get(), caps.get())) {
    caps.reset(pmf_caps_make_writable(caps.release()));
    pmf_caps_merge(caps.get(), pmf_caps_copy(converter_caps.get()));
  }
  PMF_DEBUG_OBJECT(pad, "Returning caps %P", caps.get());
  return caps.release();
}

// Any thread.
gboolean acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  CapsRef allowed(kAdopt, getcaps(pad));
  const gboolean ret = pmf_caps_can_intersect(allowed.get(), caps);
  PMF_DEBUG_OBJECT(pad, "Accept caps %P: %d", caps, ret);
  return ret;
}

// Back to the identity, forgetting the segment: the chain is prepared again at the next switch
// to it.
void reset_to_identity(PmfPlaySinkConvertBin *self) PMF_EXCLUDES(lock_of(self)) {
  pmf::MutexGuard switching(switch_lock_of(self));
  {
    pmf::MutexGuard guard(lock_of(self));
    pmf_segment_init(&self->segment, PMF_FORMAT_UNDEFINED);
    self->raw = FALSE;
  }
  set_targets(self, true);
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfPlaySinkConvertBin *self = PMF_PLAY_SINK_CONVERT_BIN_CAST(element);
  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // With no thread held at the block, the unblock callback runs at once, in this thread.
      if (pmf_pad_is_blocked(self->sink_proxypad))
        set_blocked(self, FALSE);
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      reset_to_identity(self);
      break;
    default:
      break;
  }

  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_play_sink_convert_bin_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;

  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      reset_to_identity(self);
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      pmf::MutexGuard switching(switch_lock_of(self));
      if (!pmf_pad_is_blocked(self->sink_proxypad))
        set_blocked(self, TRUE);
      break;
    }
    default:
      break;
  }
  return ret;
}

void dispose(GObject *object) noexcept {
  PmfPlaySinkConvertBin *self = PMF_PLAY_SINK_CONVERT_BIN_CAST(object);
  {
    pmf::MutexGuard switching(switch_lock_of(self));
    pmf_play_sink_convert_bin_remove_elements(self);
  }
  G_OBJECT_CLASS(pmf_play_sink_convert_bin_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfPlaySinkConvertBin *self = PMF_PLAY_SINK_CONVERT_BIN_CAST(object);
  pmf_object_unref(self->sink_proxypad);
  self->lock.~Mutex();
  self->switch_lock.~Mutex();
  G_OBJECT_CLASS(pmf_play_sink_convert_bin_parent_class)->finalize(object);
}

}  // namespace

void pmf_play_sink_convert_bin_add_conversion_element(PmfPlaySinkConvertBin *self,
                                                      PmfElement *element) {
  g_return_if_fail(PMF_IS_PLAY_SINK_CONVERT_BIN(self));
  g_return_if_fail(PMF_IS_ELEMENT(element));
  {
    pmf::MutexGuard guard(lock_of(self));
    self->conversion_elements = g_list_append(self->conversion_elements, pmf_object_ref(element));
  }
  pmf_bin_add(PMF_BIN(self), element);
}

PmfElement *pmf_play_sink_convert_bin_add_conversion_element_factory(PmfPlaySinkConvertBin *self,
                                                                     const gchar *factory,
                                                                     const gchar *name) {
  g_return_val_if_fail(PMF_IS_PLAY_SINK_CONVERT_BIN(self), nullptr);
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (!element) {
    post_missing_element(self, factory);
    return nullptr;
  }
  pmf_play_sink_convert_bin_add_conversion_element(self, element);
  return element;
}

void pmf_play_sink_convert_bin_add_identity(PmfPlaySinkConvertBin *self) {
  g_return_if_fail(PMF_IS_PLAY_SINK_CONVERT_BIN(self));
  {
    pmf::MutexGuard guard(lock_of(self));
    if (self->identity)
      return;
  }
  PmfElement *identity = pmf_element_factory_make("identity", "identity");
  if (!identity) {
    post_missing_element(self, "identity");
    return;
  }
  g_object_set(identity, "silent", TRUE, "signal-handoffs", FALSE, nullptr);
  {
    pmf::MutexGuard guard(lock_of(self));
    self->identity = identity;
  }
  pmf_bin_add(PMF_BIN(self), identity);
}

void pmf_play_sink_convert_bin_remove_elements(PmfPlaySinkConvertBin *self) {
  g_return_if_fail(PMF_IS_PLAY_SINK_CONVERT_BIN(self));
  GList *elements;
  CapsRef converter_caps;
  {
    pmf::MutexGuard guard(lock_of(self));
    elements = std::exchange(self->conversion_elements, nullptr);
    converter_caps.reset(std::exchange(self->converter_caps, nullptr));
  }
  for (GList *l = elements; l; l = l->next) {
    auto *element = PMF_ELEMENT(l->data);
    pmf_element_set_state(element, PMF_STATE_NULL);
    // An element that comes back (the audio bin's volume) has forgotten its format in NULL;
    // its pads forget their caps too, so that the first buffer configures it again.
    for (const char *name : {"sink", "src"}) {
      if (ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(element, name)); pad)
        pmf_pad_set_caps(pad.get(), nullptr);
    }
    pmf_bin_remove(PMF_BIN(self), element);
  }
  g_list_free_full(elements, pmf_object_unref);
}

void pmf_play_sink_convert_bin_cache_converter_caps(PmfPlaySinkConvertBin *self) {
  g_return_if_fail(PMF_IS_PLAY_SINK_CONVERT_BIN(self));
  ObjectRef<PmfElement> head;
  CapsRef old;
  {
    pmf::MutexGuard guard(lock_of(self));
    old.reset(std::exchange(self->converter_caps, nullptr));
    if (self->conversion_elements)
      head = ObjectRef<PmfElement>(kNewRef, PMF_ELEMENT(self->conversion_elements->data));
  }
  if (!head) {
    PMF_WARNING_OBJECT(self, "No conversion elements");
    return;
  }
  ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(head.get(), "sink"));
  if (!pad) {
    PMF_WARNING_OBJECT(self, "No sink pad found");
    return;
  }
  CapsRef caps(kAdopt, pmf_pad_get_caps(pad.get()));
  PMF_INFO_OBJECT(self, "Converter caps: %P", caps.get());
  pmf::MutexGuard guard(lock_of(self));
  self->converter_caps = caps.release();
}

void pmf_play_sink_convert_bin_retarget_chain(PmfPlaySinkConvertBin *self)
    PMF_REQUIRES(switch_lock_of(self)) {
  g_return_if_fail(PMF_IS_PLAY_SINK_CONVERT_BIN(self));
  bool blocked;
  {
    pmf::MutexGuard guard(lock_of(self));
    if (!self->raw)
      return;
    self->raw = FALSE;
    blocked = self->sink_proxypad_blocked;
  }
  PMF_DEBUG_OBJECT(self, "Chain rebuilt while in use, switching at the next data");
  clear_targets(self);
  if (!blocked && !pmf_pad_is_blocked(self->sink_proxypad))
    set_blocked(self, TRUE);
}

namespace pmf::playback {

bool link_template_caps(PmfElement *src, PmfElement *sink) {
  ObjectRef<PmfPad> srcpad(kAdopt, pmf_element_get_static_pad(src, "src"));
  ObjectRef<PmfPad> sinkpad(kAdopt, pmf_element_get_static_pad(sink, "sink"));
  return srcpad && sinkpad &&
         PMF_PAD_LINK_SUCCESSFUL(
             pmf_pad_link_full(srcpad.get(), sinkpad.get(), PMF_PAD_LINK_CHECK_TEMPLATE_CAPS));
}

}  // namespace pmf::playback

static void pmf_play_sink_convert_bin_class_init(PmfPlaySinkConvertBinClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_play_sink_convert_bin_debug, "playsinkconvertbin", 0, "play bin");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Player Sink Converter Bin", "Bin/Converter",
                                       "Convenience bin for audio/video conversion",
                                       "Plumora developers <dev@plumora.invalid>");
  element_class->change_state = change_state;
}

static void pmf_play_sink_convert_bin_init(PmfPlaySinkConvertBin *self) {
  new (&self->lock) pmf::Mutex();
  new (&self->switch_lock) pmf::Mutex();
  pmf_segment_init(&self->segment, PMF_FORMAT_UNDEFINED);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(self);
  self->sinkpad = pmf_ghost_pad_new_no_target_from_template(
      "sink", pmf_element_class_get_pad_template(klass, "sink"));
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(self->sinkpad, sink_setcaps);
  pmf_pad_set_getcaps_function(self->sinkpad, getcaps);
  pmf_pad_set_acceptcaps_function(self->sinkpad, acceptcaps);
  self->sink_proxypad = PMF_PAD_CAST(pmf_proxy_pad_get_internal(PMF_PROXY_PAD(self->sinkpad)));
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_ghost_pad_new_no_target_from_template(
      "src", pmf_element_class_get_pad_template(klass, "src"));
  pmf_pad_set_getcaps_function(self->srcpad, getcaps);
  pmf_pad_set_acceptcaps_function(self->srcpad, acceptcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);

  pmf_play_sink_convert_bin_add_identity(self);
}
