// PmfSubtitleOverlay: the choice of subtitle renderers and parsers from the registry, the
// shapes built from them under pad blocking, and the bin's pads, properties and states.

#include "plugins-vellam/pmf/playback/pmfsubtitleoverlay.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>
#include <pmf/video/video.h>

#include "plugins-vellam/pmf/playback/flushpastblock.h"

#include <cstring>
#include <new>

// Draws subtitles onto video with a renderer, or a parser and a renderer, chosen from the registry
// for the current subtitle caps, and passes the video alone when none works or subtitles are
// silenced. Changed caps, errors and flushes do not rebuild the bin directly: they record their
// state under `lock` and call request_reconfiguration, which blocks both inputs. The thread that
// reaches a block runs pad_blocked_cb, which decides, swaps the children, replays the stored
// segments, unblocks the inputs and posts its messages last. `rebuild_lock` is taken before
// `lock`, and `lock` is let go around calls that may reach other elements.
PMF_DEBUG_CATEGORY(pmf_subtitle_overlay_debug);
#define PMF_CAT_DEFAULT pmf_subtitle_overlay_debug

namespace {

PmfStaticPadTemplate srctemplate =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate video_sinktemplate =
    PMF_STATIC_PAD_TEMPLATE("video_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate subtitle_sinktemplate =
    PMF_STATIC_PAD_TEMPLATE("subtitle_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_SILENT, PROP_FONT_DESC, PROP_SUBTITLE_ENCODING };

// The accepted names of a renderer's subtitle input, in order of preference.
constexpr const char *kSubPadNames[] = {"subpicture", "subpicture_sink", "text",
                                        "text_sink",  "subtitle_sink",   "subtitle"};

// Boolean properties that silence a renderer, looked up in this order; "enable" means "show".
struct SilencingProperty {
  const char *name;
  // TRUE when the property means the opposite of silent, so that silent TRUE is written to it as
  // FALSE.
  gboolean invert;
};
constexpr SilencingProperty kSilencingProperties[] = {{"silent", FALSE}, {"enable", TRUE}};

// Marks events the bin made, and subtitle events that must not leave it.
GQuark event_marker_quark = 0;

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::ObjectRef;

}  // namespace

G_DEFINE_TYPE(PmfSubtitleOverlay, pmf_subtitle_overlay, PMF_TYPE_BIN)

namespace {

PmfSubtitleOverlay *self_of(gpointer object) {
  return PMF_SUBTITLE_OVERLAY_CAST(object);
}

// The annotation tells the thread-safety analysis that lock_of(self) is self->lock, so a function
// that requires the one may touch the fields guarded by the other. The two accessors below do the
// same for their locks.
pmf::Mutex *lock_of(PmfSubtitleOverlay *self) PMF_RETURN_CAPABILITY(self->lock) {
  return &self->lock;
}
pmf::Mutex *rebuild_lock_of(PmfSubtitleOverlay *self) PMF_RETURN_CAPABILITY(self->rebuild_lock) {
  return &self->rebuild_lock;
}
pmf::Mutex *factories_lock_of(PmfSubtitleOverlay *self)
    PMF_RETURN_CAPABILITY(self->factories_lock) {
  return &self->factories_lock;
}

// --- factory selection -------------------------------------------------------------------------

bool klass_has(PmfElementFactory *factory, const char *what) {
  // A substring match: a klass with more parts before or after |what| matches too, and a factory
  // without a klass matches nothing.
  const gchar *klass = pmf_element_factory_get_klass(factory);
  return klass && strstr(klass, what);
}

bool is_renderer(PmfElementFactory *factory) {
  // "textoverlay" counts as a renderer by its name, whatever its klass says. A factory that
  // matches both kinds is treated as a renderer, since factory_filter and build_shape ask this
  // question first.
  return klass_has(factory, "Overlay/Subtitle") || klass_has(factory, "Overlay/SubPicture") ||
         strcmp(PMF_PLUGIN_FEATURE_NAME(factory), "textoverlay") == 0;
}

bool is_parser(PmfElementFactory *factory) {
  return klass_has(factory, "Parser/Subtitle");
}

bool is_sub_pad_name(const char *name) {
  for (const char *n : kSubPadNames)
    if (strcmp(n, name) == 0)
      return true;
  return false;
}

// The caps of the factory's subtitle input (transfer full), or NULL.
PmfCaps *get_sub_caps(PmfElementFactory *factory) {
  const bool parser = is_parser(factory);
  for (const GList *l = pmf_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
    // Only pads that are there from the start count, as the children are linked right after they
    // are made and no pad is requested from them.
    if (templ->direction != PMF_PAD_SINK || templ->presence != PMF_PAD_ALWAYS)
      continue;
    // A parser has a single kind of input, so its first such sink template is taken whatever its
    // name. A renderer also has a video input, so there the name must tell them apart.
    if (parser || is_sub_pad_name(templ->name_template))
      return pmf_static_pad_template_get_caps(templ);
  }
  return nullptr;
}

bool has_video_sink_template(PmfElementFactory *factory) {
  // Looks for the same two names as get_video_pad, so that a factory passing this test can later
  // give its pad for linking.
  for (const GList *l = pmf_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
    if (templ->direction == PMF_PAD_SINK && templ->presence == PMF_PAD_ALWAYS &&
        (strcmp(templ->name_template, "video") == 0 ||
         strcmp(templ->name_template, "video_sink") == 0))
      return true;
  }
  return false;
}

// Registry filter: renderers and parsers that can be used; their subtitle caps are merged
// into the caps that |data| points to.
gboolean factory_filter(PmfPluginFeature *feature, gpointer data) noexcept {
  if (!PMF_IS_ELEMENT_FACTORY(feature))
    return FALSE;
  auto *factory = PMF_ELEMENT_FACTORY(feature);
  // Factories ranked below 64 are left out of the choice; "textoverlay" is let in at any rank.
  if (pmf_plugin_feature_get_rank(feature) < 64 &&
      strcmp(PMF_PLUGIN_FEATURE_NAME(feature), "textoverlay") != 0)
    return FALSE;
  PmfCaps *subcaps = nullptr;
  if (is_renderer(factory)) {
    // A renderer without a video input under a known name could not be linked by link_renderer, so
    // it is refused before its caps are merged.
    if (!pmf_element_factory_get_static_pad_templates(factory) || !has_video_sink_template(factory))
      return FALSE;
    subcaps = get_sub_caps(factory);
  } else if (is_parser(factory)) {
    subcaps = get_sub_caps(factory);
  }
  // Reached with NULL by factories that are neither kind and by those without a usable subtitle
  // input.
  if (!subcaps)
    return FALSE;
  // The merge takes over |subcaps|, so nothing is unreffed here. The sum of these caps over all
  // accepted factories becomes what the subtitle input offers.
  pmf_caps_merge(*static_cast<PmfCaps **>(data), subcaps);
  PMF_DEBUG("Found factory %s", PMF_PLUGIN_FEATURE_NAME(feature));
  return TRUE;
}

// Higher rank first, then names in byte order.
gint sort_by_ranks(gconstpointer a, gconstpointer b) {
  auto *fa = PMF_PLUGIN_FEATURE(const_cast<gpointer>(a));
  auto *fb = PMF_PLUGIN_FEATURE(const_cast<gpointer>(b));
  // A positive result puts b first: with a ranked 64 and b ranked 256 the difference is 192, so b
  // comes before a. Equal ranks fall through to the names, which makes the order the same in every
  // run.
  const gint diff = gint(pmf_plugin_feature_get_rank(fb)) - gint(pmf_plugin_feature_get_rank(fa));
  return diff ? diff : strcmp(PMF_PLUGIN_FEATURE_NAME(fa), PMF_PLUGIN_FEATURE_NAME(fb));
}

// Whether the element has a usable factory; rebuilds the list when the registry changed.
gboolean update_factory_list(PmfSubtitleOverlay *self) PMF_REQUIRES(factories_lock_of(self)) {
  PmfRegistry *registry = pmf_registry_get_default();
  const guint32 cookie = pmf_registry_get_feature_list_cookie(registry);
  // The cookie changes with the registry's feature list, so an equal one means the cached list
  // still holds. An empty list is not taken as cached, and the registry is searched again on the
  // next call.
  if (self->factories && self->factories_cookie == cookie)
    return TRUE;
  PmfCaps *caps = pmf_caps_new_empty();
  // FALSE asks for every match and not just the first. The filter merges into `caps` as it goes,
  // so list and caps come from the same pass and are replaced together below.
  GList *factories = pmf_registry_feature_filter(registry, factory_filter, FALSE, &caps);
  PMF_DEBUG_OBJECT(self, "Created factory caps: %" PMF_PTR_FORMAT, caps);
  if (self->factory_caps)
    pmf_caps_unref(self->factory_caps);
  self->factory_caps = caps;
  pmf_plugin_feature_list_free(self->factories);
  self->factories = factories;
  self->factories_cookie = cookie;
  return factories != nullptr;
}

// The factories of |list| whose subtitle caps meet |caps|, in reverse order, each with a
// reference of its own.
GList *get_factories_for_caps(const GList *list, const PmfCaps *caps) {
  GList *result = nullptr;
  for (const GList *l = list; l; l = l->next) {
    auto *factory = PMF_ELEMENT_FACTORY(l->data);
    CapsRef subcaps(kAdopt, get_sub_caps(factory));
    // An overlap of the caps is enough here; whether a candidate really works is found out by
    // linking it.
    if (subcaps && pmf_caps_can_intersect(subcaps.get(), caps))
      result = g_list_prepend(result, pmf_object_ref(factory));
  }
  return result;
}

// A cache shared by the whole process for pmf_subtitle_overlay_create_factory_caps, apart from the
// list each element keeps under its own factories_lock.
pmf::StaticMutex factory_caps_mutex;
PmfCaps *factory_caps PMF_GUARDED_BY(factory_caps_mutex) = nullptr;
guint32 factory_caps_cookie PMF_GUARDED_BY(factory_caps_mutex) = 0;

// --- children ----------------------------------------------------------------------------------

// Sets a child slot; the object lock lets handle_message read the slots without `lock`.
void set_slot(PmfSubtitleOverlay *self, PmfElement **slot, PmfElement *element)
    PMF_REQUIRES(rebuild_lock_of(self)) PMF_EXCLUDES(lock_of(self)) {
  // Slots are written under three locks: the caller's rebuild_lock, `lock` and the object lock. A
  // reader therefore needs just one of them, which is why the build functions read the slots under
  // rebuild_lock alone.
  pmf::MutexGuard guard(lock_of(self));
  pmf::MutexGuard object(pmf::object_lock(self));
  *slot = element;
}

// A new reference to the child in |slot|, or NULL; with `lock` held.
ObjectRef<PmfElement> child_ref(PmfElement *const *slot) {
  // The reference lets the caller go on using the child after `lock` is let go, even if a rebuild
  // removes it meanwhile.
  return ObjectRef<PmfElement>(pmf::kNewRef, *slot);
}

gboolean create_element(PmfSubtitleOverlay *self, PmfElement **slot, const gchar *factory_name,
                        PmfElementFactory *factory, const gchar *element_name, gboolean mandatory)
    PMF_REQUIRES(rebuild_lock_of(self)) PMF_EXCLUDES(lock_of(self)) {
  // The child is made either by name, for the fixed helpers, or from a factory, for a candidate.
  // Exactly one of the two is given, and the name is filled in from the factory afterwards for the
  // messages.
  g_assert(!factory || !factory_name);
  PmfElement *element = factory_name ? pmf_element_factory_make(factory_name, element_name)
                                     : pmf_element_factory_create(factory, element_name);
  if (factory)
    factory_name = PMF_PLUGIN_FEATURE_NAME(factory);
  if (!element) {
    // Only a child asked for by name can be missing as a plugin, so only then is the
    // missing-element message posted, ahead of the error or warning. A candidate's factory exists,
    // and its failure is an instantiation failure.
    if (!factory) {
      pmf_element_post_message(PMF_ELEMENT_CAST(self), pmf_missing_element_message_new(
                                                           PMF_ELEMENT_CAST(self), factory_name));
      if (mandatory)
        PMF_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, (nullptr),
                          ("no '%s' plugin found", factory_name));
      else
        PMF_ELEMENT_WARNING(self, CORE, MISSING_PLUGIN, (nullptr),
                            ("no '%s' plugin found", factory_name));
    } else if (mandatory) {
      PMF_ELEMENT_ERROR(self, CORE, FAILED, (nullptr), ("can't instantiate '%s'", factory_name));
    } else {
      PMF_ELEMENT_WARNING(self, CORE, FAILED, (nullptr), ("can't instantiate '%s'", factory_name));
    }
    return FALSE;
  }
  // READY is tried before the element joins the bin, so that a candidate which cannot open its
  // resources never becomes a child.
  if (pmf_element_set_state(element, PMF_STATE_READY) != PMF_STATE_CHANGE_SUCCESS) {
    pmf_element_set_state(element, PMF_STATE_NULL);
    // The new element still has its floating reference; sinking it and then dropping it frees the
    // element.
    pmf_object_unref(pmf_object_ref_sink(element));
    if (mandatory)
      PMF_ELEMENT_ERROR(self, CORE, STATE_CHANGE, (nullptr),
                        ("failed to set '%s' to READY", factory_name));
    else
      PMF_WARNING_OBJECT(self, "Failed to set '%s' to READY", factory_name);
    return FALSE;
  }
  // The bin takes over the floating reference and the extra one made here stays with the slot. The
  // slot's child thus stays alive through pmf_bin_remove until remove_element drops that
  // reference.
  if (!pmf_bin_add(PMF_BIN_CAST(self), PMF_ELEMENT(pmf_object_ref(element)))) {
    pmf_element_set_state(element, PMF_STATE_NULL);
    pmf_object_unref(element);
    pmf_object_unref(pmf_object_ref_sink(element));
    if (mandatory)
      PMF_ELEMENT_ERROR(self, CORE, FAILED, (nullptr),
                        ("failed to add '%s' to subtitleoverlay", factory_name));
    else
      PMF_WARNING_OBJECT(self, "Failed to add '%s' to subtitleoverlay", factory_name);
    return FALSE;
  }
  // The bin may already be in PAUSED or PLAYING, and a child added late has to be brought to the
  // same state.
  pmf_element_sync_state_with_parent(element);
  set_slot(self, slot, element);
  return TRUE;
}

void remove_element(PmfSubtitleOverlay *self, PmfElement **slot) PMF_REQUIRES(rebuild_lock_of(self))
    PMF_EXCLUDES(lock_of(self)) {
  PmfElement *element = *slot;
  if (!element)
    return;
  // The slot is emptied first, so that property setters and handle_message no longer find a child
  // that is on its way out. The slot's own reference keeps the element valid through its removal
  // and its change to NULL.
  set_slot(self, slot, nullptr);
  pmf_bin_remove(PMF_BIN_CAST(self), element);
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_object_unref(element);
}

// The children, in the order they go.
void remove_children(PmfSubtitleOverlay *self) PMF_REQUIRES(rebuild_lock_of(self))
    PMF_EXCLUDES(lock_of(self)) {
  remove_element(self, &self->post_colorspace);
  remove_element(self, &self->overlay);
  remove_element(self, &self->parser);
  remove_element(self, &self->renderer);
  remove_element(self, &self->pre_colorspace);
  remove_element(self, &self->passthrough_identity);
}

void clear_targets(PmfSubtitleOverlay *self) {
  // Done before children are removed, so that no ghost pad still points at a pad of an element
  // being taken apart.
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->srcpad), nullptr);
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->video_sinkpad), nullptr);
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->subtitle_sinkpad), nullptr);
}

// --- blocking ----------------------------------------------------------------------------------

void pad_blocked_cb(PmfPad *pad, gboolean blocked, gpointer user_data) noexcept;

// The inputs' blocks: a block's callback comes when a thread reaches it; an unblock's may come
// at once, in this thread, and takes no lock.
void block_video(PmfSubtitleOverlay *self) {
  pmf_pad_set_blocked_async_full(self->video_block_pad, TRUE, pad_blocked_cb, self, nullptr);
}
void block_subtitle(PmfSubtitleOverlay *self) {
  pmf_pad_set_blocked_async_full(self->subtitle_block_pad, TRUE, pad_blocked_cb, self, nullptr);
}
void unblock_video(PmfSubtitleOverlay *self) {
  pmf_pad_set_blocked_async_full(self->video_block_pad, FALSE, pad_blocked_cb, self, nullptr);
}
void unblock_subtitle(PmfSubtitleOverlay *self) {
  pmf_pad_set_blocked_async_full(self->subtitle_block_pad, FALSE, pad_blocked_cb, self, nullptr);
}

// Asks for a rebuild: blocks the subtitle input, then the video input.
void request_reconfiguration(PmfSubtitleOverlay *self) PMF_REQUIRES(lock_of(self)) {
  // Counts the requests. A rebuild remembers the value it started with, and set_subtitle_error
  // compares it to tell whether something newer was asked for.
  self->reconfigure_cookie++;
  block_subtitle(self);
  block_video(self);
}

// The rebuild decided with |cookie| failed: the bin stays in passthrough until reset, unless
// a rebuild was asked for meanwhile (which may have cleared the error it answers).
void set_subtitle_error(PmfSubtitleOverlay *self, guint cookie) PMF_EXCLUDES(lock_of(self)) {
  pmf::MutexGuard guard(lock_of(self));
  // Example: a rebuild starts at cookie 4 and fails after new caps raised it to 5. The error
  // belongs to the old caps, so it is not recorded, and the blocks set by the newer request bring
  // another attempt.
  if (self->reconfigure_cookie == cookie)
    self->subtitle_error = TRUE;
}

// Forgets the renderer's silencing property (its renderer goes).
void clear_silent_property(PmfSubtitleOverlay *self) PMF_EXCLUDES(lock_of(self)) {
  pmf::MutexGuard guard(lock_of(self));
  // A NULL property tells set_property and rebuild_after_block that subtitles can be silenced only
  // by passthrough.
  self->silent_property = nullptr;
  self->silent_property_invert = FALSE;
}

// What the block callback posts once it has let go of `lock`, in this order: the missing
// decoder message, the warning, then the owed async-done.
enum class Warning { kNone, kNoSubtitleCaps, kNoPlugin, kNoUsableFactory };
// Collected during a rebuild and posted by pad_blocked_cb after all locks are free, because a
// message may be handled in this same thread by code that calls back into the bin.
struct Posts {
  CapsRef missing_decoder;
  Warning warning = Warning::kNone;
  bool async_done = false;
};

// Takes the owed async-done into |posts|.
void do_async_done(PmfSubtitleOverlay *self, Posts &posts) PMF_EXCLUDES(lock_of(self)) {
  pmf::MutexGuard guard(lock_of(self));
  // The flag is cleared as the async-done is taken, so each async-start is answered once,
  // whichever of the rebuild and the state change comes first.
  if (!self->do_async)
    return;
  posts.async_done = true;
  self->do_async = FALSE;
}

void post(PmfSubtitleOverlay *self, Posts &posts) PMF_EXCLUDES(lock_of(self)) {
  if (posts.missing_decoder)
    pmf_element_post_message(
        PMF_ELEMENT_CAST(self),
        pmf_missing_decoder_message_new(PMF_ELEMENT_CAST(self), posts.missing_decoder.get()));
  switch (posts.warning) {
    case Warning::kNone:
      break;
    case Warning::kNoSubtitleCaps:
      PMF_ELEMENT_WARNING(self, CORE, NEGOTIATION, (nullptr),
                          ("Subtitle sink is blocked but we have no subtitle caps"));
      break;
    case Warning::kNoPlugin:
      PMF_ELEMENT_WARNING(self, CORE, MISSING_PLUGIN, (nullptr),
                          ("no suitable subtitle plugin found"));
      break;
    case Warning::kNoUsableFactory:
      PMF_ELEMENT_WARNING(self, CORE, FAILED, (nullptr), ("Failed to find any usable factories"));
      break;
  }
  if (posts.async_done) {
    PMF_DEBUG_OBJECT(self, "Posting async-done");
    // Given to the base class's handler, as the async-start in change_state is, so that the bin's
    // own state handling sees both ends of the pair.
    PMF_BIN_CLASS(pmf_subtitle_overlay_parent_class)
        ->handle_message(PMF_BIN_CAST(self), pmf_message_new_async_done(PMF_OBJECT_CAST(self)));
  }
}

// --- building blocks ---------------------------------------------------------------------------

// The accumulate and update segment events that bring a new child to |segment|.
void generate_update_newsegment_event(PmfSegment *segment, PmfEvent **event1, PmfEvent **event2) {
  *event1 = pmf_event_new_new_segment_full(FALSE, segment->rate, segment->applied_rate,
                                           segment->format, 0, segment->accum, 0);
  // The marker makes src_proxy_event drop the event at the output: downstream already had this
  // segment from the earlier children and must not count it twice.
  pmf_structure_id_set(const_cast<PmfStructure *>(pmf_event_get_structure(*event1)),
                       event_marker_quark, G_TYPE_BOOLEAN, TRUE, NULL);
  *event2 =
      pmf_event_new_new_segment_full(FALSE, segment->rate, segment->applied_rate, segment->format,
                                     segment->start, segment->stop, segment->time);
  pmf_structure_id_set(const_cast<PmfStructure *>(pmf_event_get_structure(*event2)),
                       event_marker_quark, G_TYPE_BOOLEAN, TRUE, NULL);
}

// Sends |segment|'s two events into |pad| when it has a format.
void send_segment(PmfSegment *segment, PmfPad *pad) {
  // Before the first segment, or after a flush, there is nothing to replay, and the next real
  // segment event sets the child up.
  if (segment->format == PMF_FORMAT_UNDEFINED || !pad)
    return;
  PmfEvent *event1, *event2;
  // The first event covers 0 to accum and the second is the current segment. At rate 1.0 with
  // accum 5 s and start 20 s, the child closes the first at running time 5 s, and a buffer stamped
  // 21 s gets running time 5 + (21 - 20) = 6 s, as it would have in the old children.
  generate_update_newsegment_event(segment, &event1, &event2);
  pmf_pad_send_event(pad, event1);
  pmf_pad_send_event(pad, event2);
}

// Whether |pad| carries video, and whether that video is hardware surfaces.
gboolean is_video_pad(PmfPad *pad, gboolean *hw) {
  CapsRef caps;
  // The peer is asked first, as its negotiated caps say what really flows; its possible caps come
  // next. An unlinked pad, such as that of a renderer just made, is judged by its own caps.
  ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(pad));
  if (peer) {
    caps = CapsRef(kAdopt, pmf_pad_get_negotiated_caps(peer.get()));
    if (!caps)
      caps = CapsRef(kAdopt, pmf_pad_get_caps_reffed(peer.get()));
  } else {
    caps = CapsRef(kAdopt, pmf_pad_get_caps_reffed(pad));
  }
  *hw = FALSE;
  // ANY and empty caps have no first structure to judge, so they count as not being video and send
  // link_renderer to its comparison of the caps.
  if (!caps || pmf_caps_is_empty(caps.get()) || pmf_caps_is_any(caps.get()))
    return FALSE;
  // Only the first structure is looked at. For "video/x-raw-yuv" the result is TRUE with *hw
  // FALSE; a name starting with "video/x-surface" gives TRUE with *hw TRUE.
  const gchar *name = pmf_structure_get_name(pmf_caps_get_structure(caps.get(), 0));
  if (g_str_has_prefix(name, "video/x-raw-"))
    return TRUE;
  if (g_str_has_prefix(name, "video/x-surface")) {
    *hw = TRUE;
    return TRUE;
  }
  return FALSE;
}

// The element's video input (transfer full), or NULL.
PmfPad *get_video_pad(PmfElement *element) {
  PmfPad *pad = pmf_element_get_static_pad(element, "video");
  return pad ? pad : pmf_element_get_static_pad(element, "video_sink");
}

// The element's subtitle input (transfer full), or NULL.
PmfPad *get_sub_pad(PmfElement *element) {
  // Goes by the order of the names and not of the element's pads, so an element with both "text"
  // and "subpicture" gives "subpicture".
  for (const char *name : kSubPadNames)
    if (PmfPad *pad = pmf_element_get_static_pad(element, name))
      return pad;
  return nullptr;
}

bool has_property(PmfElement *element, const char *name, GType type) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
  // The type must match exactly: a property of the same name but another type is treated as absent
  // and is never written.
  return pspec && G_PARAM_SPEC_VALUE_TYPE(pspec) == type;
}

// Gives the parser the video's frame rate, with `lock` let go; again when the rate changed
// meanwhile (a new parser is given it as it is set up).
void apply_fps(PmfSubtitleOverlay *self) PMF_EXCLUDES(lock_of(self)) {
  ObjectRef<PmfElement> parser;
  gint fps_n, fps_d;
  {
    pmf::MutexGuard guard(lock_of(self));
    parser = child_ref(&self->parser);
    fps_n = self->fps_n;
    fps_d = self->fps_d;
  }
  // A zero denominator means that no frame rate is known, which is the case until caps arrive and
  // again after a flush. The parser then keeps the rate it has.
  if (!parser || fps_d == 0 || !has_property(parser.get(), "video-fps", PMF_TYPE_FRACTION))
    return;
  for (;;) {
    g_object_set(parser.get(), "video-fps", fps_n, fps_d, NULL);
    pmf::MutexGuard guard(lock_of(self));
    // A parser that has been replaced needs nothing more here. Otherwise an equal rate under
    // `lock` proves that the value just written is still current; if not, the newer one is written
    // in another round.
    if (self->parser != parser.get() || self->fps_d == 0 ||
        (self->fps_n == fps_n && self->fps_d == fps_d))
      return;
    fps_n = self->fps_n;
    fps_d = self->fps_d;
  }
}

// Sets the string |property| of |child| to the bin's |field|, with `lock` let go; again when
// the field changed meanwhile, so that the child ends with the last value.
void apply_string(PmfSubtitleOverlay *self, PmfElement *child, const char *property,
                  gchar *PmfSubtitleOverlay::*field) PMF_EXCLUDES(lock_of(self)) {
  pmf::GCharPtr value;
  {
    pmf::MutexGuard guard(lock_of(self));
    value.reset(g_strdup(self->*field));
  }
  for (;;) {
    // The child is written to without `lock`, since setting a property runs the child's code and
    // its notify handlers.
    g_object_set(child, property, value.get(), NULL);
    pmf::MutexGuard guard(lock_of(self));
    // Two callers may write at the same time. If one wrote "A" after the field became "B", it sees
    // the difference here and writes "B". g_strcmp0 lets NULL, an unset field, take part in the
    // comparison.
    if (g_strcmp0(self->*field, value.get()) == 0)
      return;
    value.reset(g_strdup(self->*field));
  }
}

// The negotiated caps of |pad|'s peer, else its caps when fixed (transfer full), or NULL.
PmfCaps *peer_fixed_caps(PmfPad *pad) {
  ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(pad));
  if (!peer)
    return nullptr;
  PmfCaps *caps = pmf_pad_get_negotiated_caps(peer.get());
  if (!caps) {
    caps = pmf_pad_get_caps_reffed(peer.get());
    // Caps that are not fixed only say what the peer could send, and a renderer cannot be chosen
    // by them yet.
    if (caps && !pmf_caps_is_fixed(caps)) {
      pmf_caps_unref(caps);
      caps = nullptr;
    }
  }
  return caps;
}

void setup_parser(PmfSubtitleOverlay *self) PMF_REQUIRES(rebuild_lock_of(self))
    PMF_EXCLUDES(lock_of(self)) {
  // The video may have negotiated before this parser existed, so its frame rate is read from
  // upstream and not awaited from video_sink_setcaps.
  if (CapsRef video_caps{kAdopt, peer_fixed_caps(self->video_sinkpad)}) {
    gint fps_n, fps_d;
    pmf::MutexGuard guard(lock_of(self));
    if (pmf_video_parse_caps_framerate(video_caps.get(), &fps_n, &fps_d) &&
        (self->fps_n != fps_n || self->fps_d != fps_d)) {
      PMF_DEBUG_OBJECT(self, "New video fps: %d/%d", fps_n, fps_d);
      self->fps_n = fps_n;
      self->fps_d = fps_d;
    }
  }
  if (has_property(self->parser, "subtitle-encoding", G_TYPE_STRING))
    apply_string(self, self->parser, "subtitle-encoding", &PmfSubtitleOverlay::encoding);
  // Called even if the rate has not changed, because the parser is new and was never told.
  apply_fps(self);
}

void setup_renderer(PmfSubtitleOverlay *self, PmfElement *element)
    PMF_REQUIRES(rebuild_lock_of(self)) PMF_EXCLUDES(lock_of(self)) {
  PmfElementFactory *factory = pmf_element_get_factory(element);
  if (factory && strcmp(PMF_PLUGIN_FEATURE_NAME(factory), "textoverlay") == 0) {
    // Text goes to the bottom centre, and with wait-text off the video does not wait for subtitle
    // buffers that may be far apart.
    g_object_set(element, "halign", "center", "valign", "bottom", "wait-text", FALSE, NULL);
    bool font;
    {
      pmf::MutexGuard guard(lock_of(self));
      self->silent_property = "silent";
      self->silent_property_invert = FALSE;
      // textoverlay is given a font only if one is set and otherwise keeps its own. A font set
      // just after this reading is not lost: the child is already in its slot, so set_property
      // finds it and applies the value itself.
      font = self->font_desc != nullptr;
    }
    if (font)
      apply_string(self, element, "font-desc", &PmfSubtitleOverlay::font_desc);
    return;
  }
  const SilencingProperty *silencing = nullptr;
  // The first match wins, so a renderer with both properties is driven through "silent".
  for (const SilencingProperty &p : kSilencingProperties) {
    if (has_property(element, p.name, G_TYPE_BOOLEAN)) {
      silencing = &p;
      break;
    }
  }
  {
    pmf::MutexGuard guard(lock_of(self));
    // Points into the static table, so it needs no copy and stays valid for as long as it is kept.
    // NULL means that this renderer cannot be silenced by a property.
    self->silent_property = silencing ? silencing->name : nullptr;
    self->silent_property_invert = silencing ? silencing->invert : FALSE;
  }
  if (has_property(element, "subtitle-encoding", G_TYPE_STRING))
    apply_string(self, element, "subtitle-encoding", &PmfSubtitleOverlay::encoding);
  if (has_property(element, "font-desc", G_TYPE_STRING))
    apply_string(self, element, "font-desc", &PmfSubtitleOverlay::font_desc);
}

gboolean link_failed(PmfSubtitleOverlay *self, const char *what) {
  PMF_WARNING_OBJECT(self, "%s", what);
  return FALSE;
}

gboolean link_renderer(PmfSubtitleOverlay *self, PmfElement *element, PmfPad *subtitle_src)
    PMF_REQUIRES(rebuild_lock_of(self)) PMF_EXCLUDES(lock_of(self)) {
  // Links in the order output, video input, subtitle input. A failure part of the way leaves the
  // links and targets already made; the callers clear the targets and remove the children before
  // the next candidate or passthrough.
  gboolean hw;
  ObjectRef<PmfPad> src;
  if (is_video_pad(self->video_sinkpad, &hw)) {
    ObjectRef<PmfPad> video(kAdopt, get_video_pad(element));
    if (!video)
      return link_failed(self, "Can't get video sink from renderer");
    gboolean renderer_hw;
    // Raw video and surfaces do not mix: the renderer must take the same kind as comes in. The
    // check runs before anything is linked to the renderer, so the answer comes from its own caps.
    if (!is_video_pad(video.get(), &renderer_hw) || renderer_hw != hw) {
      PMF_WARNING_OBJECT(self, "Renderer doesn't support %s video", hw ? "surface" : "raw");
      return FALSE;
    }
    // Surfaces go straight through the renderer, since the colour converters used below work on
    // raw video.
    if (hw) {
      src = ObjectRef<PmfPad>(kAdopt, pmf_element_get_static_pad(element, "src"));
      if (!src)
        return link_failed(self, "Can't get src pad from renderer");
    } else {
      // Raw video gets a converter on each side, giving ffmpegcolorspace, renderer,
      // ffmpegcolorspace, so that the renderer may work in a raw format that neither upstream nor
      // downstream uses.
      if (!create_element(self, &self->post_colorspace, "ffmpegcolorspace", nullptr,
                          "post-colorspace", FALSE))
        return FALSE;
      ObjectRef<PmfPad> rsrc(kAdopt, pmf_element_get_static_pad(element, "src"));
      if (!rsrc)
        return link_failed(self, "Can't get src pad from renderer");
      ObjectRef<PmfPad> csink(kAdopt, pmf_element_get_static_pad(self->post_colorspace, "sink"));
      if (!csink)
        return link_failed(self, "Can't get sink pad from ffmpegcolorspace");
      if (PMF_PAD_LINK_FAILED(pmf_pad_link(rsrc.get(), csink.get())))
        return link_failed(self, "Can't link renderer with ffmpegcolorspace");

      if (!create_element(self, &self->pre_colorspace, "ffmpegcolorspace", nullptr,
                          "pre-colorspace", FALSE))
        return FALSE;
      ObjectRef<PmfPad> rsink(kAdopt, get_video_pad(element));
      if (!rsink)
        return link_failed(self, "Can't get video sink from renderer");
      ObjectRef<PmfPad> csrc(kAdopt, pmf_element_get_static_pad(self->pre_colorspace, "src"));
      if (!csrc)
        return link_failed(self, "Can't get srcpad from ffmpegcolorspace");
      if (PMF_PAD_LINK_FAILED(pmf_pad_link(csrc.get(), rsink.get())))
        return link_failed(self, "Can't link ffmpegcolorspace to renderer");

      src = ObjectRef<PmfPad>(kAdopt, pmf_element_get_static_pad(self->post_colorspace, "src"));
      if (!src)
        return link_failed(self, "Can't get src pad from ffmpegcolorspace");
    }
  } else {
    // The incoming video is neither raw nor surfaces, or is not known. The renderer is used
    // without converters, and only if its caps can meet those upstream has.
    ObjectRef<PmfPad> video(kAdopt, get_video_pad(element));
    if (!video)
      return link_failed(self, "Can't get video sink from renderer");
    CapsRef peer_caps;
    ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(self->video_sinkpad));
    if (peer) {
      peer_caps = CapsRef(kAdopt, pmf_pad_get_negotiated_caps(peer.get()));
      if (!peer_caps)
        peer_caps = CapsRef(kAdopt, pmf_pad_get_caps_reffed(peer.get()));
    }
    CapsRef video_caps(kAdopt, pmf_pad_get_caps_reffed(video.get()));
    // An unlinked video input has no peer caps and fails here, since nothing shows that the
    // renderer would fit.
    if (!peer_caps || !video_caps || !pmf_caps_can_intersect(video_caps.get(), peer_caps.get()))
      return link_failed(self, "Renderer with custom caps is not compatible with video stream");
    src = ObjectRef<PmfPad>(kAdopt, pmf_element_get_static_pad(element, "src"));
    if (!src)
      return link_failed(self, "Can't get src pad from renderer");
  }

  if (!pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->srcpad), src.get()))
    return link_failed(self, "Can't set srcpad target");

  ObjectRef<PmfPad> sink;
  // pre_colorspace exists only in the raw case, where the video must enter through the converter
  // and not directly at the renderer.
  if (self->pre_colorspace) {
    sink = ObjectRef<PmfPad>(kAdopt, pmf_element_get_static_pad(self->pre_colorspace, "sink"));
    if (!sink)
      return link_failed(self, "Can't get sink pad from ffmpegcolorspace");
  } else {
    sink = ObjectRef<PmfPad>(kAdopt, get_video_pad(element));
    if (!sink) {
      PMF_WARNING_OBJECT(self, "Can't get sink pad from %" PMF_PTR_FORMAT, element);
      return FALSE;
    }
  }
  if (!pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->video_sinkpad), sink.get()))
    return link_failed(self, "Can't set video sinkpad target");

  ObjectRef<PmfPad> sub(kAdopt, get_sub_pad(element));
  if (!sub)
    return link_failed(self, "Failed to get subpad");
  // With a parser in front, its source pad is linked to the renderer and try_parser later points
  // the subtitle input at the parser. Without one, the renderer's own subtitle pad becomes the
  // input's target.
  if (subtitle_src) {
    if (PMF_PAD_LINK_FAILED(pmf_pad_link(subtitle_src, sub.get())))
      return link_failed(self, "Failed to link subtitle srcpad with renderer");
  } else if (!pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->subtitle_sinkpad), sub.get())) {
    return link_failed(self, "Failed to set subtitle sink target");
  }
  return TRUE;
}

gboolean setup_passthrough(PmfSubtitleOverlay *self) PMF_REQUIRES(rebuild_lock_of(self))
    PMF_EXCLUDES(lock_of(self)) {
  // The identity exists only in this shape, so its slot tells whether the bin is already in
  // passthrough. If it is, the running video path is left as it stands and only the blocks are
  // lifted.
  if (!self->passthrough_identity) {
    PMF_DEBUG_OBJECT(self, "Doing video passthrough");
    // The targets go first, then the silencing property, which belonged to a renderer about to go,
    // then the children themselves.
    clear_targets(self);
    clear_silent_property(self);
    remove_children(self);
    // Mandatory, unlike the other children: without it the bin has no way to pass video, so its
    // absence is an error and not a warning.
    if (!create_element(self, &self->passthrough_identity, "identity", nullptr,
                        "passthrough-identity", TRUE))
      return FALSE;
    g_object_set(self->passthrough_identity, "silent", TRUE, "signal-handoffs", FALSE, NULL);

    ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(self->passthrough_identity, "src"));
    if (!src) {
      PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr), ("Failed to get srcpad from identity"));
      return FALSE;
    }
    if (!pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->srcpad), src.get())) {
      PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr), ("Failed to set srcpad target"));
      return FALSE;
    }
    ObjectRef<PmfPad> sink(kAdopt, pmf_element_get_static_pad(self->passthrough_identity, "sink"));
    if (!sink) {
      PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr), ("Failed to get sinkpad from identity"));
      return FALSE;
    }
    // The segment is sent before the video can reach the identity, so that the first buffer meets
    // a segment already set.
    send_segment(&self->video_segment, sink.get());
    if (!pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->video_sinkpad), sink.get())) {
      PMF_ELEMENT_ERROR(self, CORE, PAD, (nullptr), ("Failed to set video sinkpad target"));
      return FALSE;
    }
    PMF_DEBUG_OBJECT(self, "Video passthrough setup successfully");
  } else {
    PMF_DEBUG_OBJECT(self, "Already in passthrough mode");
  }
  unblock_video(self);
  // If no subtitle thread is held, the block stays in place, and the first subtitle data to arrive
  // will bring the callback and with it a new decision.
  if (g_atomic_int_get(&self->subtitle_sink_blocked))
    unblock_subtitle(self);
  return TRUE;
}

// One candidate that is a parser: the parser, then each overlay that takes its output until
// one links. Whether the shape stands.
gboolean try_parser(PmfSubtitleOverlay *self, PmfElementFactory *factory)
    PMF_REQUIRES(rebuild_lock_of(self)) PMF_EXCLUDES(lock_of(self)) {
  if (!create_element(self, &self->parser, nullptr, factory, "parser", FALSE))
    return FALSE;
  // Before the parser's output caps are read, because its settings may bear on what it does.
  setup_parser(self);
  ObjectRef<PmfPad> parser_src(kAdopt, pmf_element_get_static_pad(self->parser, "src"));
  // These are the caps the parser can produce, and the overlays are chosen by them and not by the
  // subtitle caps of the input.
  CapsRef parser_caps(kAdopt, parser_src ? pmf_pad_get_caps_reffed(parser_src.get()) : nullptr);
  GList *overlays = nullptr;
  {
    // The candidates carry references of their own, so the cached list may be replaced by another
    // thread as soon as the lock is let go.
    pmf::MutexGuard guard(factories_lock_of(self));
    if (update_factory_list(self) && parser_caps)
      overlays = get_factories_for_caps(self->factories, parser_caps.get());
  }
  if (!overlays) {
    PMF_WARNING_OBJECT(self, "Found no suitable overlay factories for caps %" PMF_PTR_FORMAT,
                       parser_caps.get());
    return FALSE;
  }
  overlays = g_list_sort(overlays, sort_by_ranks);
  gboolean linked = FALSE;
  for (GList *l = overlays; l && !linked; l = l->next) {
    auto *overlay_factory = PMF_ELEMENT_FACTORY(l->data);
    // Takes away what the previous overlay left but keeps the parser, whose source pad every
    // overlay in the list is tried with.
    clear_targets(self);
    clear_silent_property(self);
    remove_element(self, &self->post_colorspace);
    remove_element(self, &self->overlay);
    remove_element(self, &self->pre_colorspace);
    // A failed creation leaves `linked` FALSE, so the loop goes on to the next overlay.
    if (!create_element(self, &self->overlay, nullptr, overlay_factory, "overlay", FALSE))
      continue;
    setup_renderer(self, self->overlay);
    linked = link_renderer(self, self->overlay, parser_src.get());
  }
  pmf_plugin_feature_list_free(overlays);
  if (!linked) {
    PMF_WARNING_OBJECT(self, "Failed to find usable overlay factory");
    return FALSE;
  }
  // The subtitle input is opened only after the chain behind the parser stands.
  ObjectRef<PmfPad> parser_sink(kAdopt, pmf_element_get_static_pad(self->parser, "sink"));
  return parser_sink &&
         pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->subtitle_sinkpad), parser_sink.get());
}

// Builds the inside for |subcaps| from the candidate factories; passthrough when none works.
// |cookie|: the rebuild requests counted when it was decided.
void build_shape(PmfSubtitleOverlay *self, PmfCaps *subcaps, guint cookie, Posts &posts)
    PMF_REQUIRES(rebuild_lock_of(self)) PMF_EXCLUDES(lock_of(self)) {
  GList *factories;
  {
    pmf::MutexGuard guard(factories_lock_of(self));
    update_factory_list(self);
    // If the registry has nothing usable the list is NULL, and so is the result, which leads to
    // passthrough below.
    factories = get_factories_for_caps(self->factories, subcaps);
  }
  if (!factories) {
    // Names the very caps no factory could take, so that an application can offer to install a
    // plugin for them.
    posts.missing_decoder = CapsRef(pmf::kNewRef, subcaps);
    posts.warning = Warning::kNoPlugin;
    // The error is recorded before the inputs are unblocked, so that subtitle buffers let through
    // by the unblocking are dropped by subtitle_sink_chain and do not start another rebuild.
    set_subtitle_error(self, cookie);
    setup_passthrough(self);
    do_async_done(self, posts);
    return;
  }
  factories = g_list_sort(factories, sort_by_ranks);

  gboolean done = FALSE;
  for (GList *l = factories; l && !done; l = l->next) {
    auto *factory = PMF_ELEMENT_FACTORY(l->data);
    // Every candidate starts from an empty bin. This also removes the passthrough identity, which
    // is why setup_passthrough builds a new one if all candidates fail.
    clear_targets(self);
    clear_silent_property(self);
    remove_children(self);
    PMF_DEBUG_OBJECT(self, "Trying factory '%s'", PMF_PLUGIN_FEATURE_NAME(factory));
    if (is_renderer(factory)) {
      done = create_element(self, &self->renderer, nullptr, factory, "renderer", FALSE);
      // `done` first says that the renderer was made and then whether it was linked. A failure at
      // either point moves on to the next factory.
      if (done) {
        setup_renderer(self, self->renderer);
        done = link_renderer(self, self->renderer, nullptr);
      }
    } else {
      done = try_parser(self, factory);
    }
  }
  pmf_plugin_feature_list_free(factories);

  if (!done) {
    posts.warning = Warning::kNoUsableFactory;
    set_subtitle_error(self, cookie);
    // Removes whatever the last candidate left behind, as passthrough_identity is NULL by now.
    setup_passthrough(self);
    do_async_done(self, posts);
    return;
  }

  // The new children join the running segments.
  if (self->video_segment.format != PMF_FORMAT_UNDEFINED) {
    ObjectRef<PmfPad> video;
    // The segment enters at the same pad as the video does: the first converter when there is one,
    // else the renderer or, after a parser, the overlay.
    if (self->pre_colorspace)
      video = ObjectRef<PmfPad>(kAdopt, pmf_element_get_static_pad(self->pre_colorspace, "sink"));
    else
      video =
          ObjectRef<PmfPad>(kAdopt, get_video_pad(self->renderer ? self->renderer : self->overlay));
    send_segment(&self->video_segment, video.get());
  }
  if (self->subtitle_segment.format != PMF_FORMAT_UNDEFINED) {
    // Subtitles enter at the renderer itself or at the parser in front of the overlay; exactly one
    // of the two shapes stands here.
    ObjectRef<PmfPad> sub(kAdopt, self->renderer
                                      ? get_sub_pad(self->renderer)
                                      : pmf_element_get_static_pad(self->parser, "sink"));
    send_segment(&self->subtitle_segment, sub.get());
  }
  PMF_DEBUG_OBJECT(self, "Everything worked, unblocking pads");
  // The inputs open only after the segments are in place, so that the buffers held at the blocks
  // are timed correctly.
  unblock_video(self);
  unblock_subtitle(self);
  do_async_done(self, posts);
}

// Whether the current target of |ghost| takes |caps|, asked with `lock` let go (the target's
// acceptcaps may ask its peers, and they may wait for this element): the answer for the target
// the ghost pad has once `lock` is held again.
bool target_accepts(PmfSubtitleOverlay *self, PmfPad *ghost, PmfCaps *caps)
    PMF_REQUIRES(lock_of(self)) {
  for (;;) {
    ObjectRef<PmfPad> target(kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(ghost)));
    if (!target)
      return false;
    // Callers must not rely on anything they read under `lock` before this call, since other
    // threads may have changed it meanwhile.
    lock_of(self)->unlock();
    const bool accepted = pmf_pad_accept_caps(target.get(), caps);
    lock_of(self)->lock();
    ObjectRef<PmfPad> now(kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(ghost)));
    // The reference on the old target rules out that a new pad was made at the same address. If a
    // rebuild changed the target, the answer is about a pad no longer used and the question is put
    // again.
    if (now.get() == target.get())
      return accepted;
  }
}

// The decision of the block callback, and the rebuild; what it posts goes into |posts|. The
// decision is taken under `lock`, the rebuild made under `rebuild_lock` alone: what is asked
// meanwhile blocks the inputs again, and the next block callback answers it.
void rebuild_after_block(PmfSubtitleOverlay *self, PmfPad *pad, Posts &posts)
    PMF_EXCLUDES(rebuild_lock_of(self), lock_of(self)) {
  // Both inputs may reach their blocks at about the same time. Their callbacks run one after the
  // other, and the second usually finds a target that accepts the caps and merely unblocks.
  pmf::MutexGuard rebuild(rebuild_lock_of(self));
  PMF_DEBUG_OBJECT(self, "Pad %" PMF_PTR_FORMAT " blocked", pad);
  bool have_subcaps;
  {
    pmf::MutexGuard guard(lock_of(self));
    have_subcaps = self->subcaps != nullptr;
  }
  // The subtitle input may have been linked before its peer had fixed caps, so the peer is asked
  // again now that data has arrived.
  if (!have_subcaps) {
    if (PmfCaps *caps = peer_fixed_caps(self->subtitle_sinkpad)) {
      pmf::MutexGuard guard(lock_of(self));
      // setcaps may have stored caps while the peer was being asked; those are newer and are kept.
      if (!self->subcaps)
        self->subcaps = caps;
      else
        pmf_caps_unref(caps);
    }
  }

  enum class Step { kPassthrough, kKeep, kBlockVideo, kNoCaps, kBuild };
  Step step;
  CapsRef subcaps;
  guint cookie;
  {
    pmf::MutexGuard guard(lock_of(self));
    subcaps = CapsRef(pmf::kNewRef, self->subcaps);
    // Read together with the caps, so that an error found for these caps can be told from a
    // request made after this point.
    cookie = self->reconfigure_cookie;
    if (!subcaps && g_atomic_int_get(&self->subtitle_sink_blocked))
      posts.warning = Warning::kNoSubtitleCaps;
    // A recorded error, or silence wanted with a renderer that cannot be silenced, leads to
    // passthrough. In passthrough silent_property is NULL, so while silent stays TRUE no renderer
    // is built.
    if (self->subtitle_error || (g_atomic_int_get(&self->silent) && !self->silent_property)) {
      step = Step::kPassthrough;
    } else if (subcaps && !self->subtitle_flush &&
               target_accepts(self, self->subtitle_sinkpad, subcaps.get())) {
      step = Step::kKeep;
    } else if (g_atomic_int_get(&self->subtitle_sink_blocked) &&
               !g_atomic_int_get(&self->video_sink_blocked)) {
      step = Step::kBlockVideo;
    } else {
      // Cleared only when a build is really decided; the steps above leave a flush pending for a
      // later callback.
      self->subtitle_flush = FALSE;
      step = subcaps ? Step::kBuild : Step::kNoCaps;
    }
  }

  switch (step) {
    case Step::kPassthrough:
      setup_passthrough(self);
      do_async_done(self, posts);
      return;
    case Step::kKeep:
      PMF_DEBUG_OBJECT(self, "Target accepts caps");
      unblock_video(self);
      if (g_atomic_int_get(&self->subtitle_sink_blocked))
        unblock_subtitle(self);
      return;
    case Step::kBlockVideo:
      PMF_DEBUG_OBJECT(self, "Subtitle sink blocked but video not blocked");
      // The subtitle thread stays held. The video thread's own callback will then find both inputs
      // blocked and do the rebuild.
      block_video(self);
      return;
    case Step::kNoCaps: {
      {
        pmf::MutexGuard factories(factories_lock_of(self));
        // Nothing is built without caps, but the list is brought up to date with the registry.
        update_factory_list(self);
      }
      PMF_DEBUG_OBJECT(self, "Have no caps");
      setup_passthrough(self);
      do_async_done(self, posts);
      return;
    }
    case Step::kBuild:
      build_shape(self, subcaps.get(), cookie, posts);
      return;
  }
}

// The block callback of both inputs: decides and builds the inside.
void pad_blocked_cb(PmfPad *pad, gboolean blocked, gpointer user_data) noexcept {
  PmfSubtitleOverlay *self = self_of(user_data);
  // An unblock may be reported from within this callback (an input without a held thread is
  // unblocked at once), so it is recorded without `lock`.
  if (pad == self->video_block_pad)
    g_atomic_int_set(&self->video_sink_blocked, blocked);
  else if (pad == self->subtitle_block_pad)
    g_atomic_int_set(&self->subtitle_sink_blocked, blocked);
  // Unblocking reports arrive here too and only update the flags; going on would try to take
  // rebuild_lock again in a thread that holds it.
  if (!blocked)
    return;

  Posts posts;
  rebuild_after_block(self, pad, posts);
  post(self, posts);
}

// --- pads --------------------------------------------------------------------------------------

// The bin of an internal pad of one of its ghost pads (transfer full), or NULL.
PmfSubtitleOverlay *bin_of_internal(PmfPad *internal) {
  // The internal pad's parent is the ghost pad, and the ghost pad's parent is the bin. Either may
  // be gone while the bin is taken apart, and the caller then gets NULL.
  ObjectRef<PmfObject> ghost(kAdopt, pmf_object_get_parent(PMF_OBJECT(internal)));
  if (!ghost)
    return nullptr;
  PmfObject *bin = pmf_object_get_parent(ghost.get());
  if (bin && !PMF_IS_SUBTITLE_OVERLAY(bin)) {
    pmf_object_unref(bin);
    return nullptr;
  }
  return self_of(bin);
}

// Streaming thread of the output.
PmfFlowReturn src_proxy_chain(PmfPad *proxypad, PmfBuffer *buffer) noexcept {
  // The reference keeps the bin alive while the buffer is pushed, which may take long.
  ObjectRef<PmfSubtitleOverlay> self(kAdopt, bin_of_internal(proxypad));
  if (!self) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  const PmfFlowReturn ret = pmf_proxy_pad_chain_default(proxypad, buffer);
  // Flow returns from ERROR downwards are fatal. The flag tells video_sink_chain that the failure
  // lies behind the bin, so that the renderer is not blamed for an error that merely passes
  // through it.
  if (ret <= PMF_FLOW_ERROR) {
    PMF_ERROR_OBJECT(self.get(), "Downstream chain error: %s", pmf_flow_get_name(ret));
    g_atomic_int_set(&self->downstream_chain_error, TRUE);
  }
  return ret;
}

gboolean src_proxy_event(PmfPad *proxypad, PmfEvent *event) noexcept {
  ObjectRef<PmfSubtitleOverlay> self(kAdopt, bin_of_internal(proxypad));
  if (!self) {
    pmf_event_unref(event);
    return FALSE;
  }
  const PmfStructure *s = pmf_event_get_structure(event);
  // Covers the replayed segments and the subtitle stream's own segment, flush and end of stream
  // events. They are meant for the children, and reaching the output they would disturb the video.
  // TRUE reports them as handled.
  if (s && pmf_structure_id_has_field(s, event_marker_quark)) {
    PMF_DEBUG_OBJECT(self.get(), "Dropping event with marker: %" PMF_PTR_FORMAT, s);
    pmf_event_unref(event);
    return TRUE;
  }
  return pmf_proxy_pad_event_default(proxypad, event);
}

PmfSubtitleOverlay *parent_of(PmfPad *pad) {
  return self_of(PMF_OBJECT_PARENT(pad));
}

// Streaming thread of the video.
PmfFlowReturn video_sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  const PmfFlowReturn ret = pmf_proxy_pad_chain_default(pad, buffer);
  // An error that did not come from downstream must have arisen inside the bin.
  if (ret == PMF_FLOW_ERROR && !g_atomic_int_get(&self->downstream_chain_error)) {
    pmf::MutexGuard guard(lock_of(self));
    // In passthrough there is no renderer to give up, so the error is returned upstream as it is.
    if (!self->passthrough_identity) {
      PMF_ERROR_OBJECT(self, "Subtitle renderer produced chain error: %s", pmf_flow_get_name(ret));
      self->subtitle_error = TRUE;
      request_reconfiguration(self);
      // The frame is lost but upstream goes on: its next buffer reaches the block just set, and
      // the callback then switches to passthrough.
      return PMF_FLOW_OK;
    }
  }
  return ret;
}

gboolean video_sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  PMF_DEBUG_OBJECT(pad, "Setting caps: %" PMF_PTR_FORMAT, caps);
  bool fps_changed;
  {
    pmf::MutexGuard guard(lock_of(self));
    if (!target_accepts(self, self->video_sinkpad, caps)) {
      PMF_DEBUG_OBJECT(pad, "Target did not accept caps -- reconfiguring");
      // The children cannot take the new video, so other candidates have to be tried. The caps are
      // still handed to the ghost pad at the end of this function.
      request_reconfiguration(self);
    }
    gint fps_n, fps_d;
    // Caps without a frame rate are refused.
    if (!pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d)) {
      PMF_ERROR_OBJECT(pad, "Failed to parse framerate from caps");
      return FALSE;
    }
    // After a flush or a start the stored rate is 0/0, so the first caps with, say, 25/1 count as
    // a change and reach the parser through apply_fps.
    fps_changed = self->fps_n != fps_n || self->fps_d != fps_d;
    if (fps_changed) {
      PMF_DEBUG_OBJECT(self, "New video fps: %d/%d", fps_n, fps_d);
      self->fps_n = fps_n;
      self->fps_d = fps_d;
    }
  }
  // Outside the scope above because apply_fps takes `lock` itself.
  if (fps_changed)
    apply_fps(self);
  return pmf_ghost_pad_setcaps_default(pad, caps);
}

gboolean video_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    PMF_DEBUG_OBJECT(pad, "Resetting video segment because of flush-stop event");
    pmf_segment_init(&self->video_segment, PMF_FORMAT_UNDEFINED);
    pmf::MutexGuard guard(lock_of(self));
    // Makes the next caps count as a new frame rate even if it is the same one as before the
    // flush.
    self->fps_n = self->fps_d = 0;
  }
  const bool newsegment = PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT;
  gboolean update = FALSE;
  gdouble rate = 1.0, applied_rate = 1.0;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 start = 0, stop = -1, position = 0;
  // Parsed before the event is passed on, since passing it gives up the reference.
  if (newsegment)
    pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                     &position);
  // The event goes first and is recorded afterwards. A rebuild that runs during this call replays
  // the state before the event, and the new child then gets the event itself; recording it earlier
  // would give the child the segment twice.
  const gboolean ret = pmf::playback::proxy_event_past_block(pad, event);
  if (newsegment) {
    // The stored segment is left untouched by other formats, so a later replay never carries them.
    if (format != PMF_FORMAT_TIME) {
      PMF_ERROR_OBJECT(pad, "Newsegment event in non-time format: %s", pmf_format_get_name(format));
      return FALSE;
    }
    PMF_DEBUG_OBJECT(pad, "Updating video segment");
    pmf_segment_set_newsegment_full(&self->video_segment, update, rate, applied_rate, format, start,
                                    stop, position);
  }
  return ret;
}

// Subtitle input: any thread that queries it; takes only `factories_lock`.
PmfCaps *subtitle_sink_getcaps(PmfPad *pad) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  pmf::MutexGuard guard(factories_lock_of(self));
  // With no usable factory the input takes nothing, which empty caps express.
  if (!update_factory_list(self))
    return pmf_caps_new_empty();
  return pmf_caps_ref(self->factory_caps);
}

gboolean subtitle_sink_acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  CapsRef other(kAdopt, subtitle_sink_getcaps(pad));
  // Every format in |caps| must be one that some factory takes; a mere overlap is not enough.
  return pmf_caps_is_subset(caps, other.get());
}

PmfPadLinkReturn subtitle_sink_link(PmfPad *pad, PmfPad *peer) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  // If the peer already has fixed caps, the rebuild can be asked for at once. Otherwise nothing is
  // stored, and subtitle_sink_setcaps or the block callback finds the caps later.
  PmfCaps *caps = pmf_pad_get_negotiated_caps(peer);
  if (!caps) {
    caps = pmf_pad_get_caps_reffed(peer);
    if (caps && !pmf_caps_is_fixed(caps)) {
      pmf_caps_unref(caps);
      caps = nullptr;
    }
  }
  if (caps) {
    pmf::MutexGuard guard(lock_of(self));
    PMF_DEBUG_OBJECT(pad, "Have fixed peer caps: %" PMF_PTR_FORMAT, caps);
    pmf_caps_replace(&self->subcaps, caps);
    pmf_caps_unref(caps);
    // A failure with the former stream says nothing about the new one, so it gets a fresh attempt.
    self->subtitle_error = FALSE;
    request_reconfiguration(self);
  }
  return pmf_ghost_pad_link_default(pad, peer);
}

void subtitle_sink_unlink(PmfPad *pad) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  // Without `lock`, like the unlink: the pad is being taken apart by the application.
  {
    pmf::MutexGuard guard(lock_of(self));
    pmf_caps_replace(&self->subcaps, nullptr);
  }
  pmf_ghost_pad_unlink_default(pad);
  // Requested after the unlink: rebuild_after_block asks the input's peer when no caps are stored,
  // and a peer still linked would give back the caps just cleared. Without caps the rebuild ends
  // in passthrough.
  pmf::MutexGuard guard(lock_of(self));
  self->subtitle_error = FALSE;
  request_reconfiguration(self);
}

gboolean subtitle_sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  PMF_DEBUG_OBJECT(pad, "Setting caps: %" PMF_PTR_FORMAT, caps);
  gboolean apply;
  {
    pmf::MutexGuard guard(lock_of(self));
    // Stored before the target is asked, so that a rebuild running while `lock` is let go already
    // works with the new caps.
    pmf_caps_replace(&self->subcaps, caps);
    apply = target_accepts(self, self->subtitle_sinkpad, caps);
    if (!apply) {
      PMF_DEBUG_OBJECT(pad, "Target did not accept caps");
      // Different caps deserve a new try even if the old ones had failed.
      self->subtitle_error = FALSE;
      request_reconfiguration(self);
    }
  }
  // When the target refuses, the answer is still TRUE: the caps are stored, and the buffer that
  // follows waits at the block until children that can take them are built. FALSE would end the
  // subtitle stream.
  return apply ? pmf_ghost_pad_setcaps_default(pad, caps) : TRUE;
}

PmfFlowReturn subtitle_sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  {
    pmf::MutexGuard guard(lock_of(self));
    // After an error, subtitle buffers are dropped with OK, so that the subtitle branch keeps
    // running and does not stop playback.
    if (self->subtitle_error) {
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    }
  }
  const PmfFlowReturn ret = pmf_proxy_pad_chain_default(pad, buffer);
  // Any failure of the subtitle path costs only the subtitles. The buffer counts as taken, and the
  // rebuild finds subtitle_error set and goes to passthrough.
  if (ret == PMF_FLOW_ERROR || ret == PMF_FLOW_NOT_NEGOTIATED) {
    PMF_DEBUG_OBJECT(self, "Subtitle chain error: %s", pmf_flow_get_name(ret));
    pmf::MutexGuard guard(lock_of(self));
    self->subtitle_error = TRUE;
    request_reconfiguration(self);
    return PMF_FLOW_OK;
  }
  return ret;
}

// Gives |event| (made writable) the marker, so that it ends inside the bin.
PmfEvent *mark_event(PmfEvent *event) {
  event = pmf_event_make_writable(event);
  // Events such as flush-start carry no structure, so one is made to hold the marker.
  if (!event->structure) {
    event->structure = pmf_structure_id_new_empty(event_marker_quark);
    // Ties the structure to the event's reference count, so that it may be changed only while the
    // event itself is writable.
    pmf_structure_set_parent_refcount(event->structure, &event->mini_object.refcount);
  }
  pmf_structure_id_set(event->structure, event_marker_quark, G_TYPE_BOOLEAN, TRUE, NULL);
  return event;
}

gboolean subtitle_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfSubtitleOverlay *self = parent_of(pad);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_DOWNSTREAM_OOB &&
      pmf_event_has_name(event, "subtitleoverlay-flush-subtitle")) {
    PMF_DEBUG_OBJECT(pad, "Custom subtitle flush event");
    {
      pmf::MutexGuard guard(lock_of(self));
      // Prevents the block callback from keeping the present children although they accept the
      // caps, so that they are made anew. The event has done its work with this and is not passed
      // on.
      self->subtitle_flush = TRUE;
      self->subtitle_error = FALSE;
      request_reconfiguration(self);
    }
    pmf_event_unref(event);
    return TRUE;
  }

  gboolean update = FALSE;
  gdouble rate = 1.0, applied_rate = 1.0;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 start = 0, stop = -1, position = 0;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      // A rebuild during the push below must not replay a segment in the old format ahead of an
      // event in the new one. An undefined format makes send_segment do nothing.
      if (self->subtitle_segment.format != PMF_FORMAT_UNDEFINED &&
          self->subtitle_segment.format != format) {
        PMF_DEBUG_OBJECT(pad, "Subtitle segment format changed");
        pmf_segment_init(&self->subtitle_segment, PMF_FORMAT_UNDEFINED);
      }
      event = mark_event(event);
      break;
    case PMF_EVENT_FLUSH_STOP:
      PMF_DEBUG_OBJECT(pad, "Resetting subtitle segment because of flush-stop");
      pmf_segment_init(&self->subtitle_segment, PMF_FORMAT_UNDEFINED);
      event = mark_event(event);
      break;
    case PMF_EVENT_FLUSH_START:
    // A flush or the end of the subtitles must reach the children but not downstream, where it
    // would flush or end the video as well.
    case PMF_EVENT_EOS:
      event = mark_event(event);
      break;
    default:
      break;
  }
  const bool newsegment = PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT;
  const gboolean ret = pmf::playback::proxy_event_past_block(pad, event);
  if (newsegment) {
    // A segment can only be updated in its own format, so it starts afresh when the format
    // differs, as it does for the first segment and after a flush.
    if (self->subtitle_segment.format != format)
      pmf_segment_init(&self->subtitle_segment, format);
    pmf_segment_set_newsegment_full(&self->subtitle_segment, update, rate, applied_rate, format,
                                    start, stop, position);
  }
  return ret;
}

// --- element -----------------------------------------------------------------------------------

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfSubtitleOverlay *self = self_of(element);
  PmfStateChangeReturn ret = PMF_STATE_CHANGE_SUCCESS;
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY: {
      {
        pmf::MutexGuard guard(factories_lock_of(self));
        // Without a single usable renderer or parser the bin refuses to leave NULL.
        if (!update_factory_list(self))
          return PMF_STATE_CHANGE_FAILURE;
      }
      pmf::MutexGuard guard(lock_of(self));
      // Reconfigure on the first data.
      block_video(self);
      // Both inputs start out blocked, so the first data on either brings the callback that builds
      // the inside.
      block_subtitle(self);
      break;
    }
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      PMF_DEBUG_OBJECT(self, "State change READY->PAUSED");
      pmf_segment_init(&self->video_segment, PMF_FORMAT_UNDEFINED);
      pmf_segment_init(&self->subtitle_segment, PMF_FORMAT_UNDEFINED);
      bool post_async_start = false;
      {
        pmf::MutexGuard guard(lock_of(self));
        self->fps_n = self->fps_d = 0;
        self->subtitle_flush = FALSE;
        self->subtitle_error = FALSE;
        g_atomic_int_set(&self->downstream_chain_error, FALSE);
        // No input runs yet (the parent activates the pads), so nothing takes the async-done
        // owed before the async-start is posted.
        post_async_start = !self->do_async;
        self->do_async = TRUE;
      }
      if (post_async_start) {
        PMF_DEBUG_OBJECT(self, "Posting async-start");
        PMF_BIN_CLASS(pmf_subtitle_overlay_parent_class)
            ->handle_message(PMF_BIN_CAST(self),
                             pmf_message_new_async_start(PMF_OBJECT_CAST(self), FALSE));
      }
      // The bin has no children until data arrives, so the base class may report success at once.
      // ASYNC tells the parent to wait for the async-done that the first rebuild posts.
      ret = PMF_STATE_CHANGE_ASYNC;
      break;
    }
    default:
      break;
  }

  const PmfStateChangeReturn bret =
      PMF_ELEMENT_CLASS(pmf_subtitle_overlay_parent_class)->change_state(element, transition);
  if (bret == PMF_STATE_CHANGE_FAILURE) {
    PMF_DEBUG_OBJECT(self, "parent failed state change");
    return bret;
  }
  if (bret == PMF_STATE_CHANGE_ASYNC) {
    ret = bret;
  } else if (bret == PMF_STATE_CHANGE_NO_PREROLL) {
    Posts posts;
    do_async_done(self, posts);
    post(self, posts);
    ret = bret;
  }

  switch (transition) {
    // If no data ever came, no rebuild has answered the async-start, so it is answered here. After
    // a completed start the flag is already clear and nothing is posted.
    case PMF_STATE_CHANGE_PAUSED_TO_READY: {
      Posts posts;
      do_async_done(self, posts);
      post(self, posts);
      break;
    }
    case PMF_STATE_CHANGE_READY_TO_NULL: {
      // Waits for a rebuild still under way, so that the children are not removed while it links
      // them.
      pmf::MutexGuard rebuild(rebuild_lock_of(self));
      {
        pmf::MutexGuard guard(lock_of(self));
        pmf_caps_replace(&self->subcaps, nullptr);
      }
      clear_targets(self);
      // Lifts the blocks set on the way up, so that the next change from NULL to READY starts from
      // open inputs and sets them again.
      unblock_video(self);
      unblock_subtitle(self);
      clear_silent_property(self);
      // Also drops the references held by the slots, which the bin's own disposal would not do.
      remove_children(self);
      break;
    }
    default:
      break;
  }
  return ret;
}

// Child errors become warnings, and the bin falls back to passthrough.
void handle_message(PmfBin *bin, PmfMessage *message) noexcept {
  PmfSubtitleOverlay *self = self_of(bin);
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR && PMF_MESSAGE_SRC(message)) {
    ObjectRef<PmfElement> overlay, parser, renderer;
    {
      pmf::MutexGuard guard(pmf::object_lock(self));
      overlay = ObjectRef<PmfElement>(pmf::kNewRef, self->overlay);
      parser = ObjectRef<PmfElement>(pmf::kNewRef, self->parser);
      renderer = ObjectRef<PmfElement>(pmf::kNewRef, self->renderer);
    }
    PmfObject *src = PMF_MESSAGE_SRC(message);
    // An element may itself be a bin, so an error from anything nested inside it counts too.
    // Errors of the converters, of the identity and of this bin are not caught and go up as
    // errors.
    auto inside = [src](const ObjectRef<PmfElement> &child) {
      return child && (src == PMF_OBJECT_CAST(child.get()) ||
                       pmf_object_has_ancestor(src, PMF_OBJECT_CAST(child.get())));
    };
    if (inside(overlay) || inside(parser) || inside(renderer)) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &error, &debug);
      PMF_WARNING_OBJECT(self, "Got error message from subtitle element %s: %s (%s)",
                         PMF_MESSAGE_SRC_NAME(message), error->message, debug ? debug : "");
      // Made before the message is unreffed, since |src| belongs to that message. As a warning it
      // does not make the application stop playback.
      PmfMessage *warning = pmf_message_new_warning(src, error, debug);
      pmf_message_unref(message);
      message = warning;
      g_error_free(error);
      g_free(debug);
      pmf::MutexGuard guard(lock_of(self));
      // The video thread need not be inside a failing call at this point; the rebuild happens when
      // a thread next reaches a block.
      self->subtitle_error = TRUE;
      request_reconfiguration(self);
    }
  }
  PMF_BIN_CLASS(pmf_subtitle_overlay_parent_class)->handle_message(bin, message);
}

// Application thread. The value is stored under `lock`; the children it goes to are told with
// `lock` let go.
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSubtitleOverlay *self = self_of(object);
  switch (id) {
    case PROP_SILENT: {
      const gboolean silent = g_value_get_boolean(value);
      ObjectRef<PmfElement> target;
      const gchar *property = nullptr;
      gboolean v = FALSE;
      {
        pmf::MutexGuard guard(lock_of(self));
        g_atomic_int_set(&self->silent, silent);
        // With a property the running renderer is switched directly, without a rebuild. Without
        // one, or in passthrough, the change needs other children and so a rebuild.
        if (self->silent_property) {
          property = self->silent_property;
          // For silent TRUE a renderer with "silent" gets TRUE, and one with "enable" gets FALSE.
          v = self->silent_property_invert ? !silent : silent;
          // The property belongs to the overlay if the shape has a parser, otherwise to the
          // renderer; only one of them exists at a time.
          target = child_ref(self->overlay ? &self->overlay : &self->renderer);
        } else {
          request_reconfiguration(self);
        }
      }
      if (target)
        g_object_set(target.get(), property, v, NULL);
      break;
    }
    case PROP_FONT_DESC: {
      ObjectRef<PmfElement> target;
      {
        pmf::MutexGuard guard(lock_of(self));
        g_free(self->font_desc);
        self->font_desc = g_value_dup_string(value);
        // Only class data is looked up under `lock`. The write itself follows below with the lock
        // free, on a referenced child.
        if (self->overlay && has_property(self->overlay, "font-desc", G_TYPE_STRING))
          target = child_ref(&self->overlay);
        else if (self->renderer && has_property(self->renderer, "font-desc", G_TYPE_STRING))
          target = child_ref(&self->renderer);
      }
      if (target)
        apply_string(self, target.get(), "font-desc", &PmfSubtitleOverlay::font_desc);
      break;
    }
    case PROP_SUBTITLE_ENCODING: {
      ObjectRef<PmfElement> renderer, parser;
      {
        pmf::MutexGuard guard(lock_of(self));
        g_free(self->encoding);
        self->encoding = g_value_dup_string(value);
        if (self->renderer && has_property(self->renderer, "subtitle-encoding", G_TYPE_STRING))
          renderer = child_ref(&self->renderer);
        if (self->parser && has_property(self->parser, "subtitle-encoding", G_TYPE_STRING))
          parser = child_ref(&self->parser);
      }
      // The renderer and the parser are each told if they have the property. In the shape with a
      // parser, the overlay is not.
      for (PmfElement *target : {renderer.get(), parser.get()})
        if (target)
          apply_string(self, target, "subtitle-encoding", &PmfSubtitleOverlay::encoding);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSubtitleOverlay *self = self_of(object);
  switch (id) {
    case PROP_SILENT:
      // Needs no lock because `silent` is written and read atomically; the strings below do need
      // it, as set_property frees the old ones.
      g_value_set_boolean(value, g_atomic_int_get(&self->silent));
      break;
    case PROP_FONT_DESC: {
      pmf::MutexGuard guard(lock_of(self));
      g_value_set_string(value, self->font_desc);
      break;
    }
    case PROP_SUBTITLE_ENCODING: {
      pmf::MutexGuard guard(lock_of(self));
      g_value_set_string(value, self->encoding);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

// The internal pad of a ghost pad of the bin (transfer none: it lives as long as the ghost pad).
PmfPad *internal_pad(PmfPad *ghost) {
  PmfPad *internal = PMF_PAD_CAST(pmf_proxy_pad_get_internal(PMF_PROXY_PAD(ghost)));
  // The getter returned a reference. It can be dropped at once because the ghost pad owns its
  // internal pad.
  pmf_object_unref(internal);
  return internal;
}

// No other thread sees the instance any more: the factories are freed without their lock.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfSubtitleOverlay *self = self_of(object);
  pmf_plugin_feature_list_free(self->factories);
  self->factories = nullptr;
  if (self->factory_caps)
    pmf_caps_unref(self->factory_caps);
  g_free(self->font_desc);
  g_free(self->encoding);
  // The mutexes were made by placement new in pmf_subtitle_overlay_init, so they are destroyed by
  // hand, before the base class frees the instance.
  self->lock.~Mutex();
  self->rebuild_lock.~Mutex();
  self->factories_lock.~Mutex();
  G_OBJECT_CLASS(pmf_subtitle_overlay_parent_class)->finalize(object);
}

}  // namespace

PmfCaps *pmf_subtitle_overlay_create_factory_caps(void) {
  PmfRegistry *registry = pmf_registry_get_default();
  const guint32 cookie = pmf_registry_get_feature_list_cookie(registry);
  pmf::MutexGuard guard(&factory_caps_mutex);
  // Answers from the cache while the registry is unchanged, so repeated calls do not search it
  // again.
  if (!factory_caps || factory_caps_cookie != cookie) {
    if (factory_caps)
      pmf_caps_unref(factory_caps);
    factory_caps = pmf_caps_new_empty();
    GList *factories = pmf_registry_feature_filter(registry, factory_filter, FALSE, &factory_caps);
    PMF_DEBUG("Created factory caps: %" PMF_PTR_FORMAT, factory_caps);
    // Only the merged caps are of use here; the list of factories was a by-product of the filter.
    pmf_plugin_feature_list_free(factories);
    factory_caps_cookie = cookie;
  }
  // The caller gets a reference of its own, so its caps stay valid when a later call replaces the
  // cached ones.
  return pmf_caps_ref(factory_caps);
}

static void pmf_subtitle_overlay_class_init(PmfSubtitleOverlayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->finalize = finalize;
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;

  constexpr auto kFlags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_SILENT,
      g_param_spec_boolean("silent", "Silent", "Whether to show subtitles", FALSE, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_FONT_DESC,
      g_param_spec_string("font-desc", "Subtitle font description",
                          "Pango font description of font to be used for subtitle rendering",
                          nullptr, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_SUBTITLE_ENCODING,
      g_param_spec_string("subtitle-encoding", "subtitle encoding",
                          "Encoding to assume if input subtitles are not in UTF-8 encoding. If "
                          "not set, the PMF_SUBTITLE_ENCODING environment variable will be "
                          "checked for an encoding to use. If that is not set either, "
                          "ISO-8859-15 will be assumed.",
                          nullptr, kFlags));

  pmf_element_class_add_static_pad_template(element_class, &srctemplate);
  pmf_element_class_add_static_pad_template(element_class, &video_sinktemplate);
  pmf_element_class_add_static_pad_template(element_class, &subtitle_sinktemplate);
  pmf_element_class_set_details_simple(element_class, "Subtitle Overlay", "Video/Overlay/Subtitle",
                                       "Overlays a video stream with subtitles",
                                       "Plumora developers");
  element_class->change_state = change_state;
  PMF_BIN_CLASS(klass)->handle_message = handle_message;
}

// No other thread sees the instance yet: the frame rate is set without the lock.
static void pmf_subtitle_overlay_init(PmfSubtitleOverlay *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject gives zeroed memory without running constructors, so the mutexes are built in place
  // before any pad function could use them.
  new (&self->lock) pmf::Mutex();
  new (&self->rebuild_lock) pmf::Mutex();
  new (&self->factories_lock) pmf::Mutex();

  self->srcpad =
      pmf_ghost_pad_new_no_target_from_template("src", pmf_static_pad_template_get(&srctemplate));
  // The internal pad of the output is where the children's data arrives, so functions set on it
  // see every buffer and event about to leave the bin.
  PmfPad *proxypad = internal_pad(self->srcpad);
  pmf_pad_set_event_function(proxypad, src_proxy_event);
  pmf_pad_set_chain_function(proxypad, src_proxy_chain);

  self->video_sinkpad = pmf_ghost_pad_new_no_target_from_template(
      "video_sink", pmf_static_pad_template_get(&video_sinktemplate));
  pmf_pad_set_event_function(self->video_sinkpad, video_sink_event);
  pmf_pad_set_setcaps_function(self->video_sinkpad, video_sink_setcaps);
  pmf_pad_set_chain_function(self->video_sinkpad, video_sink_chain);
  // Blocking the internal pad holds data after the ghost pad's own functions and before the child,
  // so caps and events are still examined while the input is blocked.
  self->video_block_pad = internal_pad(self->video_sinkpad);

  self->subtitle_sinkpad = pmf_ghost_pad_new_no_target_from_template(
      "subtitle_sink", pmf_static_pad_template_get(&subtitle_sinktemplate));
  pmf_pad_set_link_function(self->subtitle_sinkpad, subtitle_sink_link);
  pmf_pad_set_unlink_function(self->subtitle_sinkpad, subtitle_sink_unlink);
  pmf_pad_set_event_function(self->subtitle_sinkpad, subtitle_sink_event);
  pmf_pad_set_setcaps_function(self->subtitle_sinkpad, subtitle_sink_setcaps);
  pmf_pad_set_chain_function(self->subtitle_sinkpad, subtitle_sink_chain);
  pmf_pad_set_getcaps_function(self->subtitle_sinkpad, subtitle_sink_getcaps);
  pmf_pad_set_acceptcaps_function(self->subtitle_sinkpad, subtitle_sink_acceptcaps);
  // With no function set, upstream's buffer allocations are not forwarded to a child that may be
  // about to be replaced.
  pmf_pad_set_bufferalloc_function(self->subtitle_sinkpad, nullptr);
  self->subtitle_block_pad = internal_pad(self->subtitle_sinkpad);

  pmf_element_add_pad(PMF_ELEMENT_CAST(self), self->srcpad);
  pmf_element_add_pad(PMF_ELEMENT_CAST(self), self->video_sinkpad);
  pmf_element_add_pad(PMF_ELEMENT_CAST(self), self->subtitle_sinkpad);

  pmf_segment_init(&self->video_segment, PMF_FORMAT_UNDEFINED);
  pmf_segment_init(&self->subtitle_segment, PMF_FORMAT_UNDEFINED);
  self->fps_n = 0;
  self->fps_d = 0;
}

gboolean pmf_subtitle_overlay_plugin_init(PmfPlugin *plugin) {
  // The category may have been initialised already, in which case it is left alone.
  if (!pmf_subtitle_overlay_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_subtitle_overlay_debug, "subtitleoverlay", 0, "Subtitle Overlay");
  // Created before the type is registered, as each marked event and each check at the output needs
  // it.
  event_marker_quark = g_quark_from_static_string("pmf-subtitle-overlay-event-marker");
  // With rank NONE the element is not picked by automatic plugging and has to be asked for by
  // name.
  return pmf_element_register(plugin, "subtitleoverlay", PMF_RANK_NONE, PMF_TYPE_SUBTITLE_OVERLAY);
}
