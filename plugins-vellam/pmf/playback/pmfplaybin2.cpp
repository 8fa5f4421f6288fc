// PmfPlayBin2: plays a URI, and the URIs set in "about-to-finish" after it.

#include "plugins-vellam/pmf/playback/pmfplaybin2.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>

#include "plugins-vellam/pmf/playback/pmfplaysink.h"
#include "plugins-vellam/pmf/playback/pmfstreaminfo.h"
#include "plugins-vellam/pmf/playback/pmfstreamselector.h"

#include <array>
#include <string>
#include <vector>

PMF_DEBUG_CATEGORY(pmf_play_bin2_debug);
#define PMF_CAT_DEFAULT pmf_play_bin2_debug

namespace {

using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

// The values index kPlaySinkPads and the per-kind arrays below, so their order must match the pad
// names. no_more_pads_cb walks them upwards and relies on kText coming last.
enum Kind { kAudio, kVideo, kText, kKinds };
constexpr const char *kPlaySinkPads[kKinds] = {"audio_sink", "video_sink", "text_sink"};

enum {
  PROP_0,
  PROP_URI,
  PROP_SOURCE,
  PROP_AUDIO_SINK,
  PROP_VIDEO_SINK,
  PROP_TEXT_SINK,
  N_PROPERTIES
};
GParamSpec *properties[N_PROPERTIES];

enum { SIGNAL_ABOUT_TO_FINISH, N_SIGNALS };
guint signals[N_SIGNALS];

// The streams of one URI.
struct Group {
  // Ties the group to its URI decode bin, which carries the same number under kGroupKey, and to
  // its pads on the selectors.
  guint number = 0;
  PmfElement *uridecodebin = nullptr;  // held by the bin while the group exists
  std::array<bool, kKinds> has{};      // a stream of that kind came
};

// Subpictures count as text and share its selector. When the answer is false, |kind| is left unset
// and must not be read.
bool kind_of_caps(const PmfCaps *caps, Kind *kind) {
  switch (pmf_stream_info_type_of_caps(caps)) {
    case PMF_STREAM_TYPE_AUDIO:
      *kind = kAudio;
      return true;
    case PMF_STREAM_TYPE_VIDEO:
      *kind = kVideo;
      return true;
    case PMF_STREAM_TYPE_TEXT:
    case PMF_STREAM_TYPE_SUBPICTURE:
      *kind = kText;
      return true;
    default:
      return false;
  }
}

// Whether |caps| are decoded audio or video.
bool is_raw(const PmfCaps *caps) {
  // The first structure alone decides, so |caps| must have one. "audio/x-raw-int" passes,
  // "audio/mpeg" does not. Text would fail too, which is why pad_added_cb asks this for audio and
  // video only.
  const gchar *name = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  return g_str_has_prefix(name, "audio/x-raw-") || g_str_has_prefix(name, "video/x-raw-");
}

}  // namespace

struct _PmfPlayBin2Private {
  PmfElement *playsink = nullptr;  // made at instance set-up, held by the bin

  // Guards everything below.
  pmf::Mutex lock;
  std::string uri PMF_GUARDED_BY(lock);
  // Tells a newly set URI from the one already playing, so setting the same URI again in
  // "about-to-finish" plays it once more.
  bool uri_pending PMF_GUARDED_BY(lock) = false;   // set since the last group took it
  std::vector<Group> groups PMF_GUARDED_BY(lock);  // the current one last
  // handle_message lets the preroll messages of this group through and drops those of the others.
  guint first_group PMF_GUARDED_BY(lock) = 0;      // the number of the group that prerolled
  // Counts on across stops and restarts, so a number is not used again for a later playback.
  guint next_group PMF_GUARDED_BY(lock) = 0;
  // One per kind, shared by successive groups: the play sink stays linked to the same selector
  // while the URI decode bins behind it change. teardown resets them.
  std::array<PmfElement *, kKinds> selectors PMF_GUARDED_BY(lock){};  // held by the bin
  std::array<bool, kKinds> linked PMF_GUARDED_BY(lock){};             // to the play sink
  // Emptied when a group is added, then filled again as pads are linked.
  std::vector<pmf::ObjectRef<PmfStreamInfo>> stream_info PMF_GUARDED_BY(lock);

  // The pointer is good only while the lock is held: adding or erasing a group moves the elements
  // of the vector.
  Group *find_group_locked(guint number) PMF_REQUIRES(lock) {
    for (Group &g : groups) {
      if (g.number == number)
        return &g;
    }
    return nullptr;
  }
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfPlayBin2, pmf_play_bin2, PMF_TYPE_PIPELINE)
PMF_DEFINE_CXX_PRIVATE(PmfPlayBin2, pmf_play_bin2, PmfPlayBin2Private)

namespace {

constexpr const char *kGroupKey = "pmf-playbin2-group";

guint group_of(PmfElement *uridecodebin) {
  // add_group stores the number before it connects the signals, so the callbacks can rely on it.
  // Group 0 is stored as a null pointer, which reads back as 0.
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(uridecodebin), kGroupKey));
}

// Nothing here waits for a block or unblock to take effect, so there is nothing to do when it
// does.
void block_callback(PmfPad *, gboolean, gpointer) noexcept {}

// The selector of |kind|, made (its source pad blocked until the play sink takes it) when
// there is none yet.
PmfElement *get_selector(PmfPlayBin2 *self, Kind kind) {
  PmfPlayBin2Private *priv = self->priv;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->selectors[kind])
      return priv->selectors[kind];
  }
  // The element is made and started without the lock, because messages that arise on the way may
  // reach handle_message, which takes it.
  auto *selector = PMF_ELEMENT(g_object_new(PMF_TYPE_STREAM_SELECTOR, nullptr));
  PadRef src(pmf::kAdopt, pmf_element_get_static_pad(selector, "src"));
  // Blocked before the selector can run: data pushed while "src" has no peer would fail as not
  // linked. no_more_pads_cb lifts the block after linking.
  pmf_pad_set_blocked_async(src.get(), TRUE, block_callback, nullptr);
  pmf_bin_add(PMF_BIN(self), selector);
  // The bin may already be on its way to PAUSED or PLAYING, and a new child does not catch up by
  // itself.
  pmf_element_sync_state_with_parent(selector);
  pmf::MutexGuard guard(&priv->lock);
  priv->selectors[kind] = selector;
  return selector;
}

void pad_added_cb(PmfElement *uridecodebin, PmfPad *pad, gpointer data) noexcept {
  auto *self = PMF_PLAY_BIN2(data);
  PmfPlayBin2Private *priv = self->priv;
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_caps_reffed(pad));
  Kind kind;
  if (!kind_of_caps(caps.get(), &kind)) {
    PMF_DEBUG_OBJECT(self, "ignoring pad %" PMF_PTR_FORMAT " of caps %P", pad, caps.get());
    return;
  }
  // Audio or video that nothing decoded (the decoding bin posted the missing plug-in): the
  // sinks cannot take it, the other streams play without it.
  if (kind != kText && !is_raw(caps.get())) {
    PMF_DEBUG_OBJECT(self, "leaving out the undecoded stream of pad %" PMF_PTR_FORMAT " (%P)", pad,
                     caps.get());
    return;
  }
  // Read from the element rather than taken from the newest group, so a pad is counted for the URI
  // it came from.
  const guint group = group_of(uridecodebin);
  PmfElement *selector = get_selector(self, kind);
  PmfPad *sinkpad = pmf_stream_selector_request_group_pad(PMF_STREAM_SELECTOR(selector), group);
  if (!PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link(pad, sinkpad))) {
    PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr),
                      ("cannot link pad %s to the selector", PMF_OBJECT_NAME(pad)));
    return;
  }
  const PmfStreamType type = pmf_stream_info_type_of_caps(caps.get());
  pmf::MutexGuard guard(&priv->lock);
  // Marks the kind as present, so that no_more_pads_cb does not end this selector's stream for the
  // group. The group is looked up again because it may have been removed.
  if (Group *g = priv->find_group_locked(group))
    g->has[kind] = true;
  // Reached only after a successful link, so ignored, undecoded and unlinkable streams do not show
  // up in the stream info.
  priv->stream_info.emplace_back(pmf::kAdopt,
                                 pmf_stream_info_new(PMF_OBJECT(pad), type, caps.get()));
  PMF_DEBUG_OBJECT(self, "group %u: pad %" PMF_PTR_FORMAT " feeds the %s selector", group, pad,
                   kPlaySinkPads[kind]);
}

// All streams of a group are known: the selectors not yet rendered get their play sink pads
// (text last, so that the play sink knows whether there is video for an overlay), and the
// selectors that the group has no stream for end their stream.
void no_more_pads_cb(PmfElement *uridecodebin, gpointer data) noexcept {
  auto *self = PMF_PLAY_BIN2(data);
  PmfPlayBin2Private *priv = self->priv;
  const guint group = group_of(uridecodebin);
  // Say group 0 has audio and video, and group 1 has audio only. For group 0 both selectors get
  // linked and neither is ended. For group 1 both are linked already, and video gets an end of
  // stream, so that its sink does not wait for data that will not come. A kind that first appears
  // in group 1 is linked then.
  for (int k = 0; k < kKinds; ++k) {
    PmfElement *selector;
    bool link = false, ends = false;
    {
      pmf::MutexGuard guard(&priv->lock);
      selector = priv->selectors[k];
      Group *g = priv->find_group_locked(group);
      if (!selector || !g)
        continue;
      link = !priv->linked[k];
      ends = !g->has[k];
      // Set under the lock, ahead of the linking done outside it, so that a later group does not
      // request a second pad. It stays set until teardown, even if the linking fails.
      priv->linked[k] = true;
    }
    if (link) {
      // The request pad comes with a reference, given back below once the link holds the two pads
      // together.
      PmfPad *sinkpad = pmf_element_get_request_pad(priv->playsink, kPlaySinkPads[k]);
      PadRef src(pmf::kAdopt, pmf_element_get_static_pad(selector, "src"));
      if (!sinkpad || !PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link(src.get(), sinkpad))) {
        PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr),
                          ("cannot render the %s stream", kPlaySinkPads[k]));
      }
      if (sinkpad)
        pmf_object_unref(sinkpad);
      // Comes after the link, so the first buffer finds its peer. It also runs when linking
      // failed, so that the streaming thread is not left waiting on the block.
      pmf_pad_set_blocked_async(src.get(), FALSE, block_callback, nullptr);
    }
    if (ends)
      pmf_stream_selector_forward_eos(PMF_STREAM_SELECTOR(selector));
  }
}

// Declared early because add_group connects it, while drained_cb itself calls add_group for the
// next URI.
void drained_cb(PmfElement *uridecodebin, gpointer data) noexcept;

// Makes the group of |uri| (lock not held) and adds its URI decode bin to the bin; FALSE
// after an error message when the decode bin cannot be made.
bool add_group(PmfPlayBin2 *self, const std::string &uri, bool sync_state) {
  PmfPlayBin2Private *priv = self->priv;
  PmfElement *uridecodebin = pmf_element_factory_make("uridecodebin", nullptr);
  if (!uridecodebin) {
    // Two messages: the first tells the application which element is missing, the second reports
    // that playback fails.
    pmf_element_post_message(PMF_ELEMENT(self),
                             pmf_missing_element_message_new(PMF_ELEMENT(self), "uridecodebin"));
    PMF_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, ("Could not create \"uridecodebin\" element."),
                      (nullptr));
    return false;
  }
  guint number;
  {
    pmf::MutexGuard guard(&priv->lock);
    // The group is entered before its decode bin can emit anything, so the callbacks find it by
    // number. From here on it is the current group, and the stream info starts empty for it.
    number = priv->next_group++;
    Group group;
    group.number = number;
    group.uridecodebin = uridecodebin;
    priv->groups.push_back(group);
    priv->stream_info.clear();
  }
  // The number, the URI and the handlers must be in place before the element is added and started,
  // since pads can appear from its streaming thread right after.
  g_object_set_data(G_OBJECT(uridecodebin), kGroupKey, GUINT_TO_POINTER(number));
  g_object_set(uridecodebin, "uri", uri.c_str(), nullptr);
  g_signal_connect(uridecodebin, "pad-added", G_CALLBACK(pad_added_cb), self);
  g_signal_connect(uridecodebin, "no-more-pads", G_CALLBACK(no_more_pads_cb), self);
  g_signal_connect(uridecodebin, "drained", G_CALLBACK(drained_cb), self);
  PMF_DEBUG_OBJECT(self, "group %u plays %s", number, uri.c_str());
  pmf_bin_add(PMF_BIN(self), uridecodebin);
  // change_state passes false, as the bin's own transition then takes the new child along.
  // drained_cb passes true, because the bin is already running and no transition is due.
  if (sync_state)
    pmf_element_sync_state_with_parent(uridecodebin);
  return true;
}

// Takes the groups before |keep_from| out of the bin; none of them is streaming any more.
void remove_groups_before(PmfPlayBin2 *self, guint keep_from) {
  PmfPlayBin2Private *priv = self->priv;
  // Gathered under the lock but shut down without it: going to NULL can wait for a streaming
  // thread, and that thread may be in a callback that needs the lock.
  std::vector<PmfElement *> gone;
  {
    pmf::MutexGuard guard(&priv->lock);
    for (auto it = priv->groups.begin(); it != priv->groups.end();) {
      // When group 0 drains, nothing is older and group 1 is added; when group 1 drains, group 0
      // goes and group 2 comes. The draining group itself stays, since its own signal is still
      // being emitted.
      if (it->number < keep_from) {
        gone.push_back(it->uridecodebin);
        it = priv->groups.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (PmfElement *uridecodebin : gone) {
    // Locked, so that a state change of the bin going on in another thread leaves it alone.
    ElementRef held(pmf::kNewRef, uridecodebin);
    // Disconnected first, so that stopping the element cannot start callbacks for a group that is
    // no longer listed.
    g_signal_handlers_disconnect_by_data(uridecodebin, self);
    pmf_element_set_locked_state(uridecodebin, TRUE);
    // An element must be in NULL before it is let go. |held| keeps it alive past the removal,
    // which drops the bin's reference.
    pmf_element_set_state(uridecodebin, PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(self), uridecodebin);
  }
}

// The current URI is consumed: the application may give the next one now.
void drained_cb(PmfElement *uridecodebin, gpointer data) noexcept {
  auto *self = PMF_PLAY_BIN2(data);
  PmfPlayBin2Private *priv = self->priv;
  const guint group = group_of(uridecodebin);
  {
    pmf::MutexGuard guard(&priv->lock);
    // Only the newest group may ask for a next URI. A signal from an older one, or one that comes
    // after teardown, would otherwise start a second successor.
    if (priv->groups.empty() || priv->groups.back().number != group)
      return;
  }
  PMF_DEBUG_OBJECT(self, "group %u drained", group);
  // Emitted without the lock, because a handler is expected to set "uri" and the setter takes it.
  // Handlers run before this call returns, so their URI can be picked up right below.
  g_signal_emit(self, signals[SIGNAL_ABOUT_TO_FINISH], 0);

  std::string next;
  std::array<PmfElement *, kKinds> selectors;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Taking the URI clears the mark but keeps the string, so "uri" still reads back and a later
    // restart plays it.
    if (priv->uri_pending) {
      next = priv->uri;
      priv->uri_pending = false;
    }
    selectors = priv->selectors;
  }
  // With no new URI, or an empty one, playback ends here: the selectors pass on the end of stream
  // that they held back between groups.
  if (next.empty()) {
    for (PmfElement *selector : selectors) {
      if (selector)
        pmf_stream_selector_forward_eos(PMF_STREAM_SELECTOR(selector));
    }
    return;
  }
  // The group before this one finished playing long ago.
  remove_groups_before(self, group);
  // The finished group has nothing more to give, so without a successor the streams are ended just
  // as if no URI had been set.
  if (!add_group(self, next, true)) {
    for (PmfElement *selector : selectors) {
      if (selector)
        pmf_stream_selector_forward_eos(PMF_STREAM_SELECTOR(selector));
    }
  }
}

// Takes every group and selector out (the bin is in READY).
void teardown(PmfPlayBin2 *self) {
  PmfPlayBin2Private *priv = self->priv;
  // As group numbers are below G_MAXUINT, this takes them all. The groups go before the selectors,
  // so that no decode bin still feeds a selector, or asks for a new one, while these are removed.
  remove_groups_before(self, G_MAXUINT);
  std::array<PmfElement *, kKinds> selectors;
  {
    pmf::MutexGuard guard(&priv->lock);
    selectors = priv->selectors;
    // With these cleared, the next playback makes new selectors and links them to the play sink
    // again.
    priv->selectors = {};
    priv->linked = {};
    priv->stream_info.clear();
  }
  for (PmfElement *selector : selectors) {
    if (!selector)
      continue;
    pmf_element_set_state(selector, PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(self), selector);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *self = PMF_PLAY_BIN2(element);
  PmfPlayBin2Private *priv = self->priv;
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    std::string uri;
    {
      pmf::MutexGuard guard(&priv->lock);
      uri = priv->uri;
      // The first group uses up this URI; left pending, it would be played a second time when that
      // group drains.
      priv->uri_pending = false;
      // Must precede add_group, which takes this very number: after groups 0 to 2, |next_group| is
      // 3, so group 3 becomes the one whose preroll counts.
      priv->first_group = priv->next_group;
    }
    if (uri.empty()) {
      PMF_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No URI specified to play from."), (nullptr));
      return PMF_STATE_CHANGE_FAILURE;
    }
    // The play sink's chains are made while the URI decode bin goes to PAUSED, and may be
    // fed at once: they must not be left behind in READY.
    if (pmf_element_set_state(priv->playsink, PMF_STATE_PAUSED) == PMF_STATE_CHANGE_FAILURE ||
        !add_group(self, uri, false))
      return PMF_STATE_CHANGE_FAILURE;
  }
  // Going up, the parent starts the decode bin added above. Going down, it stops the children
  // first, and only then does teardown take them out.
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_play_bin2_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE && transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    // The group added above must not survive a failed start, or the next attempt would add another
    // beside it.
    teardown(self);
  } else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    teardown(self);
  }
  return ret;
}

// The URI decode bins of later groups come and go while the bin plays: their preroll is not
// the bin's.
void handle_message(PmfBin *bin, PmfMessage *message) noexcept {
  auto *self = PMF_PLAY_BIN2(bin);
  PmfPlayBin2Private *priv = self->priv;
  const PmfMessageType type = PMF_MESSAGE_TYPE(message);
  if ((type == PMF_MESSAGE_ASYNC_START || type == PMF_MESSAGE_ASYNC_DONE) &&
      PMF_MESSAGE_SRC(message)) {
    PmfObject *src = PMF_MESSAGE_SRC(message);
    bool later = false;
    {
      pmf::MutexGuard guard(&priv->lock);
      // With |first_group| 0, messages from group 0 pass and those from group 1 are dropped. The
      // ancestor check catches elements nested inside a decode bin. Messages from the play sink
      // and the selectors match no group and go on to the parent.
      for (const Group &g : priv->groups) {
        if (g.number != priv->first_group &&
            (src == PMF_OBJECT(g.uridecodebin) ||
             pmf_object_has_ancestor(src, PMF_OBJECT(g.uridecodebin))))
          later = true;
      }
    }
    if (later) {
      PMF_DEBUG_OBJECT(self, "dropping %s of a later group", PMF_MESSAGE_TYPE_NAME(message));
      // The handler owns the message: a dropped one is released here, one passed on is left to the
      // parent.
      pmf_message_unref(message);
      return;
    }
  }
  PMF_BIN_CLASS(pmf_play_bin2_parent_class)->handle_message(bin, message);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_PLAY_BIN2(object);
  PmfPlayBin2Private *priv = self->priv;
  switch (prop_id) {
    case PROP_URI: {
      const gchar *uri = g_value_get_string(value);
      pmf::MutexGuard guard(&priv->lock);
      // NULL is stored as an empty string and is not pending, so it also withdraws a URI set
      // earlier but not yet taken. If several are set before a group drains, the last one counts.
      priv->uri = uri ? uri : "";
      priv->uri_pending = uri != nullptr;
      break;
    }
    case PROP_AUDIO_SINK:
      // The play sink keeps the sink elements. Its pointer is set once, at instance set-up, so it
      // is read without the lock.
      g_object_set_property(G_OBJECT(priv->playsink), "audio-sink", value);
      break;
    case PROP_VIDEO_SINK:
      g_object_set_property(G_OBJECT(priv->playsink), "video-sink", value);
      break;
    case PROP_TEXT_SINK:
      g_object_set_property(G_OBJECT(priv->playsink), "text-sink", value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_PLAY_BIN2(object);
  PmfPlayBin2Private *priv = self->priv;
  switch (prop_id) {
    case PROP_URI: {
      pmf::MutexGuard guard(&priv->lock);
      g_value_set_string(value, priv->uri.empty() ? nullptr : priv->uri.c_str());
      break;
    }
    case PROP_SOURCE: {
      // The reference is taken under the lock and used outside it, because drained_cb may remove
      // the group while the property is read. Without a group, |value| stays as it came in.
      ElementRef current;
      {
        pmf::MutexGuard guard(&priv->lock);
        if (!priv->groups.empty())
          current = ElementRef(pmf::kNewRef, priv->groups.back().uridecodebin);
      }
      if (current)
        g_object_get_property(G_OBJECT(current.get()), "source", value);
      break;
    }
    case PROP_AUDIO_SINK:
      g_object_get_property(G_OBJECT(priv->playsink), "audio-sink", value);
      break;
    case PROP_VIDEO_SINK:
      g_object_get_property(G_OBJECT(priv->playsink), "video-sink", value);
      break;
    case PROP_TEXT_SINK:
      g_object_get_property(G_OBJECT(priv->playsink), "text-sink", value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Must come before the parent's finalize, after which the instance and its |priv| pointer may
  // not be touched.
  pmf_play_bin2_private_delete(PMF_PLAY_BIN2(object));
  G_OBJECT_CLASS(pmf_play_bin2_parent_class)->finalize(object);
}

}  // namespace

GPtrArray *pmf_play_bin2_get_stream_info(PmfPlayBin2 *playbin) {
  g_return_val_if_fail(PMF_IS_PLAY_BIN2(playbin), nullptr);
  PmfPlayBin2Private *priv = playbin->priv;
  // Each entry has its own reference, released with the array, so the list stays valid when a
  // later group empties the bin's. The caller owns the array, which is empty when there are no
  // streams.
  GPtrArray *out = g_ptr_array_new_with_free_func(g_object_unref);
  pmf::MutexGuard guard(&priv->lock);
  for (const auto &info : priv->stream_info)
    g_ptr_array_add(out, g_object_ref(info.get()));
  return out;
}

static void pmf_play_bin2_class_init(PmfPlayBin2Class *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_play_bin2_debug, "playbin2", 0, "play bin");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  properties[PROP_URI] = g_param_spec_string("uri", "URI", "URI of the media to play", nullptr, rw);
  properties[PROP_SOURCE] =
      g_param_spec_object("source", "Source", "Source element", PMF_TYPE_ELEMENT,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  properties[PROP_AUDIO_SINK] = g_param_spec_object(
      "audio-sink", "Audio Sink", "the audio output element to use (NULL = default sink)",
      PMF_TYPE_ELEMENT, rw);
  properties[PROP_VIDEO_SINK] = g_param_spec_object(
      "video-sink", "Video Sink", "the video output element to use (NULL = default sink)",
      PMF_TYPE_ELEMENT, rw);
  properties[PROP_TEXT_SINK] = g_param_spec_object(
      "text-sink", "Text plugin", "the text output element to use (NULL = default textoverlay)",
      PMF_TYPE_ELEMENT, rw);
  // GObject expects slot 0 of the array to be unused, which PROP_0 sees to.
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);

  // The signal returns nothing: a handler answers by setting "uri", which drained_cb checks after
  // the emission.
  signals[SIGNAL_ABOUT_TO_FINISH] =
      g_signal_new("about-to-finish", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfPlayBin2Class, about_to_finish), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 0);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_set_details_simple(element_class, "Player Bin 2", "Generic/Bin/Player",
                                       "Autoplug and play media from an uri", "Plumora developers");
  element_class->change_state = change_state;
  PMF_BIN_CLASS(klass)->handle_message = handle_message;
}

static void pmf_play_bin2_init(PmfPlayBin2 *self) {
  PmfPlayBin2Private *priv = pmf_play_bin2_private_new(self);
  self->priv = priv;
  // Made with the instance, so that the sink properties have somewhere to go before any URI is
  // set. The bin owns it from the next line on, and teardown leaves it in place for the next
  // playback.
  priv->playsink = PMF_ELEMENT(g_object_new(PMF_TYPE_PLAY_SINK, "name", "playsink", nullptr));
  pmf_bin_add(PMF_BIN(self), priv->playsink);
}

gboolean pmf_play_bin2_plugin_init(PmfPlugin *plugin) {
  // Also set up here, so that the category exists before the class is first used.
  PMF_DEBUG_CATEGORY_INIT(pmf_play_bin2_debug, "playbin2", 0, "play bin");
  return pmf_element_register(plugin, "playbin2", PMF_RANK_NONE, PMF_TYPE_PLAY_BIN2);
}
