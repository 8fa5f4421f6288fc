// PmfAviSubtitle: a GAB2 chunk read whole, its SubRip cues pushed one by one.
#include "plugins-oskel/pmf/avi/pmfavisubtitle.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <vector>

#include "plugins-oskel/pmf/avi/gab2.h"

// Holds a whole subtitle file in memory as cues, so that they can be sent when the chunk arrives
// and again after a seek. sink_chain parses a chunk, announces its title, replaces the cues held
// and sends them all. src_event offers seeks to handle_seek, which opens a new segment and sends
// the cues from the new start. Both paths end in push_cues, which needs the sink pad's stream
// lock. Going from PAUSED to READY drops the cues.
PMF_DEBUG_CATEGORY_STATIC(pmf_avi_subtitle_debug);
#define PMF_CAT_DEFAULT pmf_avi_subtitle_debug

namespace {

using pmf::avi::SubripCue;

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-subtitle-avi"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-subtitle"));

// The stream lock of the sink pad guards the cues and the flag, and serialises every push:
// the pad core holds it around the chain function, a seek takes it after its flush-start.
// Being the pad's recursive stream lock, it lets a probe or an element downstream seek again
// from the streaming thread while a push is under way.
struct PmfAviSubtitlePrivate {
  // Empty before the first chunk and after a reset; handle_seek declines a seek while it is empty.
  std::vector<SubripCue> cues PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad));
  // True when the next buffer does not continue the one before it: at the start, after a seek and
  // after a reset. push_cues clears it on the first buffer it sends.
  bool discont PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = true;
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfAviSubtitle, pmf_avi_subtitle, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfAviSubtitle, pmf_avi_subtitle, PmfAviSubtitlePrivate)

namespace {

PmfAviSubtitlePrivate *priv_of(PmfAviSubtitle *sub) {
  return static_cast<PmfAviSubtitlePrivate *>(pmf_avi_subtitle_get_instance_private(sub));
}

// Pushes the cues that end after |from|.
PmfFlowReturn push_cues(PmfAviSubtitle *sub, guint64 from)
    PMF_REQUIRES(PMF_PAD_GET_STREAM_LOCK(sub->sinkpad)) {
  PmfAviSubtitlePrivate *priv = priv_of(sub);
  // The caps are set on the pad once, before the first buffer, since each buffer below takes its
  // caps from the pad.
  if (PMF_PAD_CAPS(sub->srcpad) == nullptr) {
    PmfCaps *caps = pmf_caps_new_simple("application/x-subtitle", NULL, NULL);
    pmf_pad_set_caps(sub->srcpad, caps);
    pmf_caps_unref(caps);
  }
  // A push may lead to a seek that enters this function again on the same thread. That seek reads
  // the cues but does not replace them, so this loop's iterator stays valid.
  for (const SubripCue &cue : priv->cues) {
    // With |from| at 10 s, a cue from 8 s to 10 s is left out, while one from 9 s to 11 s goes out
    // whole, with its own start of 9 s. With |from| at 0 nothing is left out.
    if (cue.end <= from && cue.end > cue.start)
      continue;
    // The buffer holds just the bytes of the block, with no terminating NUL; readers must go by
    // its size.
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(cue.block.size()));
    memcpy(PMF_BUFFER_DATA(buffer), cue.block.data(), cue.block.size());
    PMF_BUFFER_TIMESTAMP(buffer) = cue.start;
    PMF_BUFFER_DURATION(buffer) = cue.end - cue.start;
    // Cleared before the push, so that a seek made from within the push can set it anew for its
    // own first buffer.
    if (priv->discont) {
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
      priv->discont = false;
    }
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(sub->srcpad));
    const PmfFlowReturn ret = pmf_pad_push(sub->srcpad, buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

// Upstream's streaming thread: each chunk is a whole subtitle file.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfAviSubtitle *sub = PMF_AVI_SUBTITLE(PMF_PAD_PARENT(pad));
  PmfAviSubtitlePrivate *priv = priv_of(sub);
  const std::optional<pmf::avi::Gab2Chunk> chunk = pmf::avi::parse_gab2(
      std::span<const std::uint8_t>(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer)));
  // Read before the unref, as the error message below still needs the size. The parsed chunk owns
  // its strings and does not depend on the buffer.
  const guint size = PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  if (!chunk) {
    PMF_ELEMENT_ERROR(sub, STREAM, DECODE, (NULL),
                      ("a subtitle chunk of %u bytes is no GAB2 chunk with a subtitle file", size));
    return PMF_FLOW_ERROR;
  }
  std::vector<SubripCue> cues = pmf::avi::split_subrip(chunk->text);
  PMF_DEBUG_OBJECT(sub, "subtitle \"%s\": %zu cues", chunk->name.c_str(), cues.size());
  // The title is announced before the first cue goes out; a chunk without a name sends no tag.
  if (!chunk->name.empty()) {
    PmfTagList *tags = pmf_tag_list_new();
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, chunk->name.c_str(), NULL);
    pmf_element_found_tags_for_pad(PMF_ELEMENT(sub), sub->srcpad, tags);
  }
  // The pad core already holds this recursive lock here, so taking it again does not block.
  pmf::StreamGuard guard(PMF_PAD_GET_STREAM_LOCK(sub->sinkpad));
  // A later chunk replaces the cues of the one before; they are not merged, and a seek then covers
  // the latest file alone.
  priv->cues = std::move(cues);
  return push_cues(sub, 0);
}

// A seek in time from the application thread, answered from the cues held.
gboolean handle_seek(PmfAviSubtitle *sub, PmfEvent *event) {
  PmfAviSubtitlePrivate *priv = priv_of(sub);
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  {
    pmf::StreamGuard guard(PMF_PAD_GET_STREAM_LOCK(sub->sinkpad));
    if (priv->cues.empty())
      return FALSE;
  }
  // Seeks in other formats, backwards, or with a start that is not absolute are declined before
  // any event is sent, so the caller can still pass the event on.
  if (format != PMF_FORMAT_TIME || rate <= 0.0 || start_type != PMF_SEEK_TYPE_SET)
    return FALSE;
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush)
    pmf_pad_push_event(sub->srcpad, pmf_event_new_flush_start());
  pmf::StreamGuard guard(PMF_PAD_GET_STREAM_LOCK(sub->sinkpad));
  // From here to the last cue the lock is held, so no buffer from the chain function can slip in
  // between the flush-stop, the segment and the cues.
  if (flush)
    pmf_pad_push_event(sub->srcpad, pmf_event_new_flush_stop());
  // The cast to guint64 below needs this: a start of -1 would become the largest 64-bit value, and
  // every cue with a positive duration would be left out.
  start = MAX(start, gint64(0));
  // A stop that is not absolute becomes -1, which leaves the segment open-ended.
  pmf_pad_push_event(sub->srcpad,
                     pmf_event_new_new_segment(FALSE, rate, PMF_FORMAT_TIME, start,
                                               stop_type == PMF_SEEK_TYPE_SET ? stop : -1, start));
  priv->discont = true;
  push_cues(sub, guint64(start));
  return TRUE;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfAviSubtitle *sub = PMF_AVI_SUBTITLE(PMF_PAD_PARENT(pad));
  // handle_seek does not consume the event: it is released here when the seek was answered, and
  // otherwise goes on to the default handler, which takes it over.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK && handle_seek(sub, event)) {
    pmf_event_unref(event);
    return TRUE;
  }
  return pmf_pad_event_default(pad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfAviSubtitle *sub = PMF_AVI_SUBTITLE(element);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_avi_subtitle_parent_class)->change_state(element, transition);
  // Only this transition forgets the cues; going to PAUSED and back keeps them, so seeks can still
  // be answered. The parent class has handled the transition by now, and the cues go whatever it
  // returned.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PmfAviSubtitlePrivate *priv = priv_of(sub);
    pmf::StreamGuard guard(PMF_PAD_GET_STREAM_LOCK(sub->sinkpad));
    priv->cues.clear();
    priv->discont = true;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  // The private part holds C++ objects whose destructors must run, so it is deleted while the
  // instance is still there, before the parent's finalize.
  pmf_avi_subtitle_private_delete(PMF_AVI_SUBTITLE(object));
  G_OBJECT_CLASS(pmf_avi_subtitle_parent_class)->finalize(object);
}

}  // namespace

static void pmf_avi_subtitle_class_init(PmfAviSubtitleClass *klass) {
  // An existing category is kept instead of being created a second time.
  if (pmf_avi_subtitle_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_avi_subtitle_debug, "avisubtitle", 0, "parse avi subtitle stream");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Avi subtitle parser",
                                       "Codec/Parser/Subtitle", "Parse avi subtitle stream",
                                       "Plumora developers");
}

static void pmf_avi_subtitle_init(PmfAviSubtitle *sub) {
  sub->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(sub->sinkpad, sink_chain);
  pmf_element_add_pad(PMF_ELEMENT(sub), sub->sinkpad);
  sub->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(sub->srcpad);
  pmf_pad_set_event_function(sub->srcpad, src_event);
  pmf_element_add_pad(PMF_ELEMENT(sub), sub->srcpad);
  // Creates the C++ state that the chain, event and state functions reach through priv_of; it has
  // to exist before any of them runs.
  pmf_avi_subtitle_private_new(sub);
}
