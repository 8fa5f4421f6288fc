// "dvdspu": DVD sub-pictures drawn onto the video passing through.

#include "plugins-teskor/pmf/dvdspu/pmfdvdspu.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/video/video.h>

#include <cstring>
#include <deque>
#include <string>

#include "plugins-teskor/pmf/dvdspu/spu_decoder.h"

PMF_DEBUG_CATEGORY(pmf_dvd_spu_debug);
#define PMF_CAT_DEFAULT pmf_dvd_spu_debug

namespace {

PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("{ I420, YV12 }")));
PmfStaticPadTemplate subpicture_template = PMF_STATIC_PAD_TEMPLATE(
    "subpicture", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-dvd-subpicture"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("{ I420, YV12 }")));

using namespace pmf::dvdspu;

// The DVD player's grey ramp, until a colour lookup table arrives.
Palette default_palette() {
  // Luma climbs from 16 in entry 0 to 16 + 15 * 14 = 226 in entry 15; 128 in both chroma fields is
  // neutral, hence grey.
  Palette palette;
  for (guint i = 0; i < palette.size(); ++i)
    palette[i] = {guint8(16 + i * 14), 128, 128};
  return palette;
}

// A unit waiting for its time.
struct TimedPacket {
  // Running time on the "subpicture" segment, or 0 when the unit came without a usable time.
  PmfClockTime time;
  SpuPacket packet;
};

}  // namespace

// State shared by the two streaming threads. subpicture_chain gathers bytes in partial and queues
// whole units in pending; video_chain moves them to current through advance_to as frames reach
// their time, and draws from state. Since either side may run at any moment, each access after
// set-up takes the lock.
struct _PmfDVDSpuPrivate {
  _PmfDVDSpuPrivate() { reset_segments(); }
  // The analysis is switched off because the constructor calls this without the lock, before any
  // other thread can see the object.
  void reset_segments() PMF_NO_THREAD_SAFETY_ANALYSIS {  // at set-up, or with the lock held
    pmf_segment_init(&video_segment, PMF_FORMAT_TIME);
    pmf_segment_init(&subpicture_segment, PMF_FORMAT_TIME);
  }

  pmf::Mutex lock;  // guards every field below

  // The time segments of the two inputs: units and frames meet in running time.
  PmfSegment video_segment PMF_GUARDED_BY(lock);
  PmfSegment subpicture_segment PMF_GUARDED_BY(lock);

  // The video format, from the video caps.
  PmfVideoFormat format PMF_GUARDED_BY(lock) = PMF_VIDEO_FORMAT_UNKNOWN;
  gint width PMF_GUARDED_BY(lock) = 0;
  gint height PMF_GUARDED_BY(lock) = 0;
  // Chroma accumulators handed to render_spu, one entry per two luma columns. video_setcaps sizes
  // them, so they always match width.
  std::vector<guint32> comp[3] PMF_GUARDED_BY(lock);

  // The unit being gathered from "subpicture" buffers, and its time.
  std::vector<guint8> partial PMF_GUARDED_BY(lock);
  // Goes back to none once a unit has been queued, so one timestamp is not given to two units.
  PmfClockTime partial_time PMF_GUARDED_BY(lock) = PMF_CLOCK_TIME_NONE;
  std::deque<TimedPacket> pending PMF_GUARDED_BY(lock);  // in arrival order, running time

  // The unit shown, its time and the first of its sequences not yet applied.
  std::optional<TimedPacket> current PMF_GUARDED_BY(lock);
  // Equals the number of sequences once all are applied; the unit then stays as it is until a
  // newer one replaces it.
  std::size_t next_sequence PMF_GUARDED_BY(lock) = 0;
  DisplayState state PMF_GUARDED_BY(lock);

  // Kept across flushes and the return to READY, unlike the highlight and forced_only, which the
  // return to READY clears.
  Palette palette PMF_GUARDED_BY(lock) = default_palette();
  std::optional<Highlight> highlight PMF_GUARDED_BY(lock);
  bool forced_only PMF_GUARDED_BY(lock) = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfDVDSpu, pmf_dvd_spu, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfDVDSpu, pmf_dvd_spu, PmfDVDSpuPrivate)

namespace {

PmfDVDSpu *spu_of(PmfPad *pad) {
  return PMF_DVD_SPU(PMF_PAD_PARENT(pad));
}

// Takes a time segment from |event| into |segment|; segments in other formats say nothing
// about time and are left out.
void take_segment(PmfSegment *segment, PmfEvent *event) {
  gboolean update = FALSE;
  gdouble rate = 1.0, applied_rate = 1.0;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 start = 0, stop = -1, position = 0;
  pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                   &position);
  // The segment accumulates: with update set it amends the present segment, otherwise it starts a
  // new one after it.
  if (format == PMF_FORMAT_TIME)
    pmf_segment_set_newsegment_full(segment, update, rate, applied_rate, format, start, stop,
                                    position);
}

// The running time of |timestamp| in |segment|; none outside it.
PmfClockTime running_time(PmfSegment *segment, PmfClockTime timestamp) {
  // Checked first because the none value would turn negative in the cast to gint64 below.
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    return PMF_CLOCK_TIME_NONE;
  const gint64 time = pmf_segment_to_running_time(segment, PMF_FORMAT_TIME, gint64(timestamp));
  // A negative result marks a time outside the segment. None is the largest PmfClockTime, which
  // advance_to relies on when comparing.
  return time < 0 ? PMF_CLOCK_TIME_NONE : PmfClockTime(time);
}

// Forgets the sub-pictures (not the palette). Lock held.
void clear_units(PmfDVDSpuPrivate *priv) PMF_REQUIRES(priv->lock) {
  priv->partial.clear();
  priv->partial_time = PMF_CLOCK_TIME_NONE;
  priv->pending.clear();
  priv->current.reset();
  priv->next_sequence = 0;
  priv->state = DisplayState();
}

// Applies the units and control sequences due at |time|, in time order: a newer unit
// replaces the one shown with its remaining sequences. Lock held.
void advance_to(PmfDVDSpuPrivate *priv, PmfClockTime time) PMF_REQUIRES(priv->lock) {
  // Each pass takes one step, the earliest one due, so a frame that jumps far ahead still goes
  // through the steps in order. With a unit at 10 s that stops at 12 s and another at 11 s, a
  // frame at 13 s starts the first, replaces it with the second and never applies the 12 s stop.
  for (;;) {
    // None means nothing is waiting; being larger than any valid time, it is never due. The caller
    // must therefore pass a valid time.
    PmfClockTime sequence_time = PMF_CLOCK_TIME_NONE;
    if (priv->current && priv->next_sequence < priv->current->packet.sequences.size())
      sequence_time =
          priv->current->time + priv->current->packet.sequences[priv->next_sequence].delay_ns;
    const PmfClockTime packet_time =
        priv->pending.empty() ? PMF_CLOCK_TIME_NONE : priv->pending.front().time;
    // On a tie the newer unit wins, and the old unit's sequence for that moment is dropped.
    if (packet_time <= time && packet_time <= sequence_time) {
      priv->current = std::move(priv->pending.front());
      priv->pending.pop_front();
      priv->next_sequence = 0;
      // Colours, area and visibility do not carry over: a new unit stays hidden until one of its
      // own sequences starts it.
      priv->state = DisplayState();
    } else if (sequence_time <= time) {
      priv->state.apply(priv->current->packet.sequences[priv->next_sequence++]);
    } else {
      return;
    }
  }
}

// Draws the unit shown onto |frame| (writable, of the negotiated format). Lock held.
void draw(PmfDVDSpuPrivate *priv, PmfBuffer *frame) PMF_REQUIRES(priv->lock) {
  // The caller must have checked that a unit is current, that the format is set and that the
  // buffer holds a full frame; nothing here checks again.
  Frame target;
  target.width = priv->width;
  target.height = priv->height;
  for (int c = 0; c < 3; ++c) {
    // Asked for by component, not by plane order, so planes[1] is U and planes[2] is V for both
    // I420 and YV12.
    target.planes[c] = PMF_BUFFER_DATA(frame) + pmf_video_format_get_component_offset(
                                                    priv->format, c, priv->width, priv->height);
    target.strides[c] = pmf_video_format_get_row_stride(priv->format, c, priv->width);
  }
  // Only borrows the arrays of priv->comp; the lock keeps video_setcaps from resizing them while
  // drawing.
  SpuState comp;
  for (int i = 0; i < 3; ++i)
    comp.comp_bufs[i] = priv->comp[i].data();
  render_spu(priv->current->packet, priv->state, priv->palette, priv->highlight, target, &comp);
}

// Streaming thread of "video".
PmfFlowReturn video_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfDVDSpu *spu = spu_of(pad);
  PmfDVDSpuPrivate *priv = spu->priv;
  {
    pmf::MutexGuard guard(&priv->lock);
    const PmfClockTime time = running_time(&priv->video_segment, PMF_BUFFER_TIMESTAMP(buffer));
    // A frame without a usable time applies nothing new but still gets whatever is showing.
    if (PMF_CLOCK_TIME_IS_VALID(time))
      advance_to(priv, time);
    // visible follows the start and stop commands; with forced_only set, a unit begun by a plain
    // start is left out. A width of 0 means that no caps have arrived.
    const bool shown = priv->current && priv->state.visible &&
                       (!priv->forced_only || priv->state.forced) && priv->width > 0;
    const guint size = guint(pmf_video_format_get_size(priv->format, priv->width, priv->height));
    // A buffer shorter than the format demands passes through undrawn, since drawing would write
    // past its end.
    if (shown && PMF_BUFFER_SIZE(buffer) >= size) {
      // May return a different buffer when the data is shared, so the result must replace the
      // pointer before drawing. Frames with nothing to show avoid that copy.
      buffer = pmf_buffer_make_writable(buffer);
      draw(priv, buffer);
    }
  }
  // Pushed after the lock is released: downstream may block for long, and the sub-picture thread
  // and events need the lock meanwhile. The push takes over the buffer.
  return pmf_pad_push(spu->srcpad, buffer);
}

// Gathers units from the buffers of "subpicture". Streaming thread of "subpicture".
PmfFlowReturn subpicture_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfDVDSpu *spu = spu_of(pad);
  PmfDVDSpuPrivate *priv = spu->priv;
  int damaged = 0;
  {
    pmf::MutexGuard guard(&priv->lock);
    // A timestamp counts only when a unit begins with this buffer; later pieces keep the first
    // one's time. A discontinuity drops the unfinished unit, whose missing bytes would shift
    // everything after it.
    if (priv->partial.empty() || PMF_BUFFER_IS_DISCONT(buffer)) {
      priv->partial.clear();
      priv->partial_time = running_time(&priv->subpicture_segment, PMF_BUFFER_TIMESTAMP(buffer));
    }
    priv->partial.insert(priv->partial.end(), PMF_BUFFER_DATA(buffer),
                         PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
    // One buffer may complete several units, or none. Two bytes are needed before the size can be
    // read.
    while (priv->partial.size() >= 2) {
      const std::size_t size = spu_packet_size(priv->partial.data());
      if (size > priv->partial.size())
        break;
      // At least 2 bytes are taken, since a stated size of 0 would remove nothing and loop
      // forever. Such a stub is too short for parse_spu_packet and counts as damaged.
      std::vector<guint8> data(
          priv->partial.begin(),
          priv->partial.begin() + std::ptrdiff_t(std::max<std::size_t>(size, 2)));
      // Must come before the move below, which leaves data.size() unreliable.
      priv->partial.erase(priv->partial.begin(),
                          priv->partial.begin() + std::ptrdiff_t(data.size()));
      auto packet = parse_spu_packet(std::move(data));
      if (!packet) {
        ++damaged;
        // partial_time is kept, so the next unit gathered takes the damaged one's time.
        continue;
      }
      // With time 0 the unit is due as soon as it reaches the front of the queue and a timed frame
      // arrives.
      const PmfClockTime time =
          PMF_CLOCK_TIME_IS_VALID(priv->partial_time) ? priv->partial_time : 0;
      PMF_LOG_OBJECT(spu, "unit of %u bytes at %" PMF_TIME_FORMAT " with %u sequences",
                     guint(packet->data.size()), PMF_TIME_ARGS(time),
                     guint(packet->sequences.size()));
      priv->pending.push_back({time, std::move(*packet)});
      priv->partial_time = PMF_CLOCK_TIME_NONE;
    }
  }
  // The bytes were copied into partial, so the buffer is no longer needed.
  pmf_buffer_unref(buffer);
  // Posted once per buffer with the total, after the lock is released, so that no message handler
  // runs while it is held.
  if (damaged > 0)
    PMF_ELEMENT_WARNING(spu, STREAM, DECODE, (NULL),
                        ("%d sub-picture units whose control sequences cannot be read were "
                         "dropped",
                         damaged));
  return PMF_FLOW_OK;
}

// The 2-bit pixel colours of a highlight's "palette" field.
PixelColours highlight_colours(guint32 palette) {
  // Value 0 sits in the lowest nibble of each half. For 0x3210FF00 the entries of values 0 to 3
  // are 0, 1, 2 and 3, and their alphas 0, 0, 15 and 15: only values 2 and 3 are drawn.
  PixelColours colours;
  for (int value = 0; value < 4; ++value) {
    colours.index[value] = guint8(palette >> (16 + 4 * value) & 0xF);
    colours.alpha[value] = guint8(palette >> (4 * value) & 0xF);
  }
  return colours;
}

// Reads a DVD event. Lock held.
void handle_dvd_event(PmfDVDSpu *spu, PmfDVDSpuPrivate *priv, const PmfStructure *s)
    PMF_REQUIRES(priv->lock) {
  const gchar *name = pmf_structure_get_string(s, "event");
  if (!name)
    return;
  const std::string event = name;
  if (event == "dvd-spu-clut-change") {
    for (guint i = 0; i < priv->palette.size(); ++i) {
      gint entry = 0;
      gchar field[8];
      // "clut" plus two digits and the terminator take 7 of the 8 bytes.
      g_snprintf(field, sizeof field, "clut%02u", i);
      // Fields that are absent keep their old entry. The event has Cr above Cb while YuvColour is
      // y, u, v, so the low byte comes second: 0x00108070 gives y 0x10, u 0x70, v 0x80.
      if (pmf_structure_get_int(s, field, &entry))
        priv->palette[i] = {guint8(entry >> 16), guint8(entry), guint8(entry >> 8)};
    }
  } else if (event == "dvd-spu-highlight") {
    gint sx = 0, sy = 0, ex = 0, ey = 0, palette = 0;
    // All five integers are required; if one is missing, the previous highlight stays.
    if (pmf_structure_get_int(s, "sx", &sx) && pmf_structure_get_int(s, "sy", &sy) &&
        pmf_structure_get_int(s, "ex", &ex) && pmf_structure_get_int(s, "ey", &ey) &&
        pmf_structure_get_int(s, "palette", &palette))
      priv->highlight = Highlight{Rect{sx, sy, ex, ey}, highlight_colours(guint32(palette))};
  } else if (event == "dvd-spu-reset-highlight") {
    priv->highlight.reset();
  } else if (event == "dvd-set-subpicture-track") {
    gboolean forced_only = FALSE;
    // Without the field the earlier choice stands.
    if (pmf_structure_get_boolean(s, "forced-only", &forced_only))
      priv->forced_only = forced_only;
  } else {
    PMF_DEBUG_OBJECT(spu, "ignoring DVD event %s", name);
  }
}

// The sub-picture stream's events end here: the video's go downstream. Streaming thread of
// "subpicture" (serialized events), any thread (the others).
gboolean subpicture_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfDVDSpu *spu = spu_of(pad);
  PmfDVDSpuPrivate *priv = spu->priv;
  {
    pmf::MutexGuard guard(&priv->lock);
    const PmfStructure *s = pmf_event_get_structure(event);
    switch (PMF_EVENT_TYPE(event)) {
      case PMF_EVENT_CUSTOM_DOWNSTREAM:
      case PMF_EVENT_CUSTOM_DOWNSTREAM_OOB:
        // An event may carry no structure, hence the test of s first.
        if (s && pmf_structure_has_name(s, "application/x-pmf-dvd"))
          handle_dvd_event(spu, priv, s);
        break;
      case PMF_EVENT_NEWSEGMENT:
        take_segment(&priv->subpicture_segment, event);
        break;
      case PMF_EVENT_FLUSH_STOP:
        // The unit on show is left alone, as it belongs to the video's timeline; a flush of
        // "video" removes it.
        priv->partial.clear();
        priv->pending.clear();
        pmf_segment_init(&priv->subpicture_segment, PMF_FORMAT_TIME);
        break;
      default:
        break;
    }
  }
  // The event is consumed here and reported as handled, whatever its type.
  pmf_event_unref(event);
  return TRUE;
}

// Streaming thread of "video" (serialized events), any thread (the others).
gboolean video_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfDVDSpu *spu = spu_of(pad);
  PmfDVDSpuPrivate *priv = spu->priv;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
    pmf::MutexGuard guard(&priv->lock);
    take_segment(&priv->video_segment, event);
  } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    pmf::MutexGuard guard(&priv->lock);
    // Queued units stay, since they belong to the other input. next_sequence may keep its old
    // value: it is read only while a unit is current, and advance_to zeroes it for each new one.
    priv->current.reset();
    priv->state = DisplayState();
    pmf_segment_init(&priv->video_segment, PMF_FORMAT_TIME);
  }
  // Every event goes on downstream, with the lock already released.
  return pmf_pad_event_default(pad, event);
}

gboolean video_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfDVDSpu *spu = spu_of(pad);
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  gint width = 0, height = 0;
  // Caps that cannot be parsed are refused before anything changes, so the former format stays in
  // force.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  {
    pmf::MutexGuard guard(&spu->priv->lock);
    spu->priv->format = format;
    spu->priv->width = width;
    spu->priv->height = height;
    // Rounded up so that an odd last column has its entry: 720 wide gives 360 entries, 721 gives
    // 361.
    for (auto &comp : spu->priv->comp)
      comp.assign(std::size_t(width + 1) / 2, 0);
  }
  return pmf_pad_set_caps(spu->srcpad, caps);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfDVDSpu *spu = PMF_DVD_SPU(element);
  // The parent class goes first, so the clearing below follows its part of the transition. The
  // clearing does not depend on its result.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_dvd_spu_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(&spu->priv->lock);
    clear_units(spu->priv);
    spu->priv->reset_segments();
    spu->priv->highlight.reset();
    spu->priv->forced_only = false;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  // Destroys the C++ members while the instance is still intact; the parent's finalize must come
  // last.
  pmf_dvd_spu_private_delete(PMF_DVD_SPU(object));
  G_OBJECT_CLASS(pmf_dvd_spu_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dvd_spu_class_init(PmfDVDSpuClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &subpicture_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Sub-picture Overlay", "Mixer/Video/Overlay/SubPicture/DVD",
      "Decodes DVD sub-picture units and draws them onto the video passing through",
      "Plumora developers <dev@plumora.invalid>");
}

static void pmf_dvd_spu_init(PmfDVDSpu *spu) {
  // Comes first because the pad functions set below use spu->priv.
  spu->priv = pmf_dvd_spu_private_new(spu);
  spu->videosinkpad = pmf_pad_new_from_static_template(&video_template, "video");
  pmf_pad_set_chain_function(spu->videosinkpad, video_chain);
  pmf_pad_set_event_function(spu->videosinkpad, video_event);
  pmf_pad_set_setcaps_function(spu->videosinkpad, video_setcaps);
  pmf_pad_set_getcaps_function(spu->videosinkpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(spu), spu->videosinkpad);
  // This pad gets no setcaps function: the unit format has no parameters to read from caps.
  spu->subpicsinkpad = pmf_pad_new_from_static_template(&subpicture_template, "subpicture");
  pmf_pad_set_chain_function(spu->subpicsinkpad, subpicture_chain);
  pmf_pad_set_event_function(spu->subpicsinkpad, subpicture_event);
  pmf_element_add_pad(PMF_ELEMENT(spu), spu->subpicsinkpad);
  spu->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(spu->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(spu), spu->srcpad);
}
