// legacympegvideoparse: frames MPEG-1/2 video elementary streams into sequence-header, GOP
// and picture buffers through the packetiser, with caps from the sequence header, and plays
// them backwards a group of pictures at a time.
#include "plugins-teskor/pmf/mpegvideoparse/pmflegacympegvideoparse.h"

#include <utility>

#define PMF_CAT_DEFAULT pmf_legacympegvideoparse_debug

using namespace pmf::mpegvideoparse;

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) [ 1, 2 ], parsed = (boolean) false, "
                    "systemstream = (boolean) false"));
// Caps with parsed true do not fit the sink template, so the element's own output is not accepted
// as its input.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) [ 1, 2 ], parsed = (boolean) true, "
                    "systemstream = (boolean) false, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ], pixel-aspect-ratio = (fraction) [ 0/1, MAX ], "
                    "framerate = (fraction) [ 0/1, MAX ]"));

// The same limits as width and height in src_template; change them together, or a size that passes
// here could yield caps outside the template.
constexpr gint kMinSize = 16;
constexpr gint kMaxSize = 4096;

// MPEG-2 profile and level names by the sequence extension's values.
struct NamedValue {
  guint value;
  const char *name;
};
constexpr NamedValue kProfiles[] = {
    {1, "high"}, {2, "spatial"}, {3, "snr"}, {4, "main"}, {5, "simple"}};
constexpr NamedValue kLevels[] = {{4, "high"}, {6, "high-1440"}, {8, "main"}, {10, "low"}};
// With the escape profile 8, the level value names both.
struct EscapeProfile {
  guint level;
  const char *profile;
  const char *level_name;
};
constexpr EscapeProfile kEscapeProfiles[] = {
    {2, "4:2:2", "high"},           {5, "4:2:2", "main"},      {10, "multiview", "high"},
    {11, "multiview", "high-1440"}, {13, "multiview", "main"}, {14, "multiview", "low"}};
// The escape bit alone, 1000 in binary. Profile 4 with level 8 reads as main at main through the
// two plain tables, while profile 8 with level 5 reads as 4:2:2 at main through the escape table.
constexpr guint kEscapeProfile = 8;

// A value without an entry, such as 5 in kLevels, gives null, and set_caps_from then leaves that
// field out.
const char *name_of(const NamedValue *table, std::size_t n, guint value) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].value == value)
      return table[i].name;
  return nullptr;
}

// Serves the log. handle_picture asks after the parser has accepted the header, so it passes 1 to
// 4 and the other names do not come up from there.
const char *picture_type_name(guint8 type) {
  switch (type) {
    case 0:
      return "Forbidden";
    case 1:
      return "I Frame";
    case 2:
      return "P Frame";
    case 3:
      return "B Frame";
    case 4:
      return "DC Intra Coded (Shall Not Be Used!)";
    default:
      return "Reserved/Unknown";
  }
}

// The state before any sequence header. Version 0 is the mark tested elsewhere. The size of -1
// fails the range check in handle_sequence, so no header that passes can equal this one, and the
// first good header goes on to set caps.
MPEGSeqHdr initial_seq_hdr() {
  MPEGSeqHdr hdr;
  hdr.mpeg_version = 0;
  hdr.width = hdr.height = -1;
  hdr.par_w = 0;
  hdr.par_h = 1;
  hdr.fps_n = 0;
  hdr.fps_d = 1;
  return hdr;
}

// The list pointer is cleared before the buffers are released, so a second call finds an empty
// list and does nothing.
void release_buffers(GList **list) {
  g_list_free_full(std::exchange(*list, nullptr),
                   [](gpointer buffer) { pmf_buffer_unref(PMF_BUFFER(buffer)); });
}

void release_events(GList **list) {
  g_list_free_full(std::exchange(*list, nullptr),
                   [](gpointer event) { pmf_event_unref(PMF_EVENT(event)); });
}

}  // namespace

// The macro declares pmf_mpegvideoparse_class_init and pmf_mpegvideoparse_init as static
// functions, so their definitions must stay outside the unnamed namespace. It also defines the
// parent class pointer that change_state and dispose chain up through, and so has to come before
// them.
G_DEFINE_TYPE(MpegVideoParse, pmf_mpegvideoparse, PMF_TYPE_ELEMENT)

namespace {

MpegVideoParse *parse_of(PmfPad *pad) {
  return PMF_MPEGVIDEOPARSE(PMF_PAD_PARENT(pad));
}

// Streaming thread (or a state change with no data flowing).
void pmf_mpegvideoparse_flush(MpegVideoParse *mpv) {
  PMF_DEBUG_OBJECT(mpv, "mpegvideoparse: flushing");
  // A value of -1 switches off the offset comparison in chain_forward.
  mpv->next_offset = -1;
  release_buffers(&mpv->gather);
  release_buffers(&mpv->decode);
  mpeg_packetiser_flush(&mpv->packer);
  // Held segments go too, so an event that must survive a flush has to be queued after it. The
  // sequence header is kept, which lets pictures flow again without waiting for a new one.
  release_events(&mpv->pending_segs);
}

// Pushes the held new-segment events, oldest first. Streaming thread.
void push_pending_segments(MpegVideoParse *mpv) {
  // The list is detached first, and each push hands its event over, so only the list nodes are
  // left to free.
  GList *events = std::exchange(mpv->pending_segs, nullptr);
  for (GList *l = events; l; l = l->next)
    pmf_pad_push_event(mpv->srcpad, PMF_EVENT(l->data));
  g_list_free(events);
}

// Builds and sets the caps of |hdr| with |codec_data|; false when the source pad refuses them.
bool set_caps_from(MpegVideoParse *mpv, const MPEGSeqHdr &hdr, PmfBuffer *codec_data) {
  // MPEG-1 has no interlaced coding: only an MPEG-2 sequence extension can announce it.
  const gboolean interlaced = hdr.mpeg_version == 2 && !hdr.progressive;
  PmfCaps *caps = pmf_caps_new_simple(
      "video/mpeg", "systemstream", G_TYPE_BOOLEAN, FALSE, "parsed", G_TYPE_BOOLEAN, TRUE,
      "mpegversion", G_TYPE_INT, gint(hdr.mpeg_version), "width", G_TYPE_INT, hdr.width, "height",
      G_TYPE_INT, hdr.height, "framerate", PMF_TYPE_FRACTION, hdr.fps_n, hdr.fps_d,
      "pixel-aspect-ratio", PMF_TYPE_FRACTION, hdr.par_w, hdr.par_h, "interlaced", G_TYPE_BOOLEAN,
      interlaced, "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
  if (hdr.mpeg_version == 2) {
    const char *profile = nullptr;
    const char *level = nullptr;
    if (hdr.profile == kEscapeProfile) {
      for (const EscapeProfile &e : kEscapeProfiles)
        if (e.level == hdr.level)
          profile = e.profile, level = e.level_name;
    } else {
      profile = name_of(kProfiles, G_N_ELEMENTS(kProfiles), hdr.profile);
      level = name_of(kLevels, G_N_ELEMENTS(kLevels), hdr.level);
    }
    // An unknown profile or level is logged and its field left out; the caps are still offered
    // with the rest.
    PmfStructure *s = pmf_caps_get_structure(caps, 0);
    if (profile)
      pmf_structure_set(s, "profile", G_TYPE_STRING, profile, NULL);
    else
      PMF_DEBUG_OBJECT(mpv, "Invalid profile - %u", hdr.profile);
    if (level)
      pmf_structure_set(s, "level", G_TYPE_STRING, level, NULL);
    else
      PMF_DEBUG_OBJECT(mpv, "Invalid level - %u", hdr.level);
  }
  PMF_DEBUG_OBJECT(mpv, "New mpegvideoparse caps: %" PMF_PTR_FORMAT, caps);
  const gboolean accepted = pmf_pad_set_caps(mpv->srcpad, caps);
  // The caps made here are released whatever the pad answered. codec_data stays with the caller,
  // which keeps or releases it according to the result.
  pmf_caps_unref(caps);
  return accepted;
}

// Takes on the sequence header block |buf| (borrowed); false when it is to be dropped.
bool handle_sequence(MpegVideoParse *mpv, PmfBuffer *buf) {
  MPEGSeqHdr new_hdr = initial_seq_hdr();
  const guint8 *data = PMF_BUFFER_DATA(buf);
  if (!mpeg_util_parse_sequence_hdr(&new_hdr, data, data + PMF_BUFFER_SIZE(buf)))
    return false;
  if (new_hdr.width < kMinSize || new_hdr.width > kMaxSize || new_hdr.height < kMinSize ||
      new_hdr.height > kMaxSize) {
    PMF_WARNING_OBJECT_RATELIMITED(mpv, "Width/height out of valid range [16, 4096]");
    return false;
  }
  // A repeated header passes on as data without new caps or tags. The comparison covers every
  // field, so a change of bitrate alone is enough to set caps again.
  if (new_hdr == mpv->seq_hdr)
    return true;

  // The copy becomes the codec_data of the caps, which describes the stream and not a moment in
  // it, so its time is cleared. The original keeps its timestamp for the push that follows.
  PmfBuffer *copy = pmf_buffer_copy(buf);
  PMF_BUFFER_TIMESTAMP(copy) = PMF_CLOCK_TIME_NONE;
  if (!set_caps_from(mpv, new_hdr, copy)) {
    pmf_buffer_unref(copy);
    return false;
  }
  // Reached once the pad has taken the caps. After a refusal seq_hdr and seq_hdr_buf both keep
  // their old values, so the same header is tried again when it next arrives.
  if (mpv->seq_hdr_buf)
    pmf_buffer_unref(mpv->seq_hdr_buf);
  mpv->seq_hdr_buf = copy;
  if (new_hdr.bitrate != 0) {
    PmfTagList *tags = pmf_tag_list_new_full(PMF_TAG_BITRATE, new_hdr.bitrate, NULL);
    pmf_element_found_tags_for_pad(PMF_ELEMENT(mpv), mpv->srcpad, tags);
  }
  mpv->seq_hdr = new_hdr;
  return true;
}

// Marks a picture block by its picture header; false when the header is corrupted.
bool handle_picture(MpegVideoParse *mpv, PmfBuffer **buf) {
  const guint8 *data = PMF_BUFFER_DATA(*buf);
  const guint8 *end = data + PMF_BUFFER_SIZE(*buf);
  // Other start codes may stand before the picture's, so they are stepped over. Because sync_word
  // starts at all ones, a match needs its whole prefix inside this buffer, which makes cur - 3 a
  // valid pointer to the 00 00 01.
  guint32 sync_word = 0xFFFFFFFF;
  const guint8 *cur = data;
  while ((cur = mpeg_util_find_start_code(&sync_word, cur, end)) != nullptr &&
         *cur != kPictureStartCode) {
  }
  MPEGPictureHdr hdr;
  if (!cur || !mpeg_util_parse_picture_hdr(&hdr, cur - 3, end))
    return false;
  PMF_LOG_OBJECT(mpv, "Picture type is %s", picture_type_name(hdr.pic_type));
  if (hdr.pic_type != kPictureTypeI)
    PMF_BUFFER_FLAG_SET(*buf, PMF_BUFFER_FLAG_DELTA_UNIT);
  return true;
}

// Pushes every complete block, as long as pushes succeed. Streaming thread.
PmfFlowReturn mpegvideoparse_drain_avail(MpegVideoParse *mpv) {
  PmfFlowReturn res = PMF_FLOW_OK;
  PmfBuffer *buf = nullptr;
  MPEGBlockInfo *block;
  // The last push result is tested before another block is fetched, so after a failure the
  // remaining blocks stay in the packetiser.
  while (res == PMF_FLOW_OK && (block = mpeg_packetiser_get_block(&mpv->packer, &buf))) {
    PMF_LOG_OBJECT(mpv, "Have block of size %u with pack_type %s and flags 0x%02x", block->length,
                   mpeg_util_start_code_name(block->first_pack_type), block->flags);
    // The block is only borrowed, so its flags are copied before its slot is given up.
    const guint8 flags = block->flags;
    // The slot is given up before any of the checks below can skip the block; otherwise the loop
    // would fetch the same one again.
    mpeg_packetiser_next_block(&mpv->packer);
    if (!buf)
      continue;

    // handle_sequence must run first, because it sets the source pad caps that the buffer is
    // stamped with further down. Until a header has been accepted, GOP and picture blocks are
    // dropped. A block carrying both flags has to pass both checks.
    if (flags & MPEG_BLOCK_FLAG_SEQUENCE) {
      if (!handle_sequence(mpv, buf)) {
        PMF_DEBUG_OBJECT(mpv, "Invalid sequence header. Dropping buffer.");
        pmf_buffer_unref(buf);
        continue;
      }
    } else if (mpv->seq_hdr.mpeg_version == 0) {
      PMF_DEBUG_OBJECT(mpv, "No sequence header yet. Dropping buffer of %u bytes",
                       PMF_BUFFER_SIZE(buf));
      pmf_buffer_unref(buf);
      continue;
    }

    if ((flags & MPEG_BLOCK_FLAG_PICTURE) && !handle_picture(mpv, &buf)) {
      PMF_DEBUG_OBJECT(mpv, "Corrupted picture header. Dropping buffer of %u bytes",
                       PMF_BUFFER_SIZE(buf));
      // A lost picture leaves a gap for the decoder, so the next buffer that does go out carries
      // the discont flag.
      mpv->need_discont = TRUE;
      pmf_buffer_unref(buf);
      continue;
    }

    PMF_DEBUG_OBJECT(mpv, "mpegvideoparse: pushing buffer of %u bytes with ts %" PMF_TIME_FORMAT,
                     PMF_BUFFER_SIZE(buf), PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buf)));
    pmf_buffer_set_caps(buf, PMF_PAD_CAPS(mpv->srcpad));
    if (mpv->need_discont) {
      PMF_DEBUG_OBJECT(mpv, "setting discont flag on outgoing buffer");
      PMF_BUFFER_FLAG_SET(buf, PMF_BUFFER_FLAG_DISCONT);
      mpv->need_discont = FALSE;
    }
    // Segments held since before the first sequence header leave here, after the caps are set and
    // ahead of the first buffer they apply to.
    push_pending_segments(mpv);
    res = pmf_pad_push(mpv->srcpad, std::exchange(buf, nullptr));
  }
  return res;
}

PmfFlowReturn chain_forward(MpegVideoParse *mpv, PmfBuffer *buf) {
  PMF_DEBUG_OBJECT(mpv,
                   "mpegvideoparse: received buffer of %u bytes with ts %" PMF_TIME_FORMAT
                   " and offset %" G_GINT64_FORMAT,
                   PMF_BUFFER_SIZE(buf), PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buf)),
                   gint64(PMF_BUFFER_OFFSET(buf)));
  bool discont = PMF_BUFFER_IS_DISCONT(buf);
  // next_offset is where this buffer should start. With 4096 expected, a buffer at offset 8192
  // counts as a discontinuity, while a buffer of 1000 bytes without an offset is taken to follow
  // on, and 5096 is expected next.
  if (mpv->next_offset != -1) {
    const bool has_offset = PMF_BUFFER_OFFSET_IS_VALID(buf);
    if (has_offset && gint64(PMF_BUFFER_OFFSET(buf)) != mpv->next_offset)
      discont = true;
    mpv->next_offset =
        (has_offset ? gint64(PMF_BUFFER_OFFSET(buf)) : mpv->next_offset) + PMF_BUFFER_SIZE(buf);
  }

  if (discont) {
    PMF_DEBUG_OBJECT(mpv, "Have discont packet, draining data");
    mpv->need_discont = TRUE;
    // Closing the unfinished block lets the drain push it. The flush then empties the queue, so
    // bytes from before the gap cannot end up in one block with bytes from after it.
    mpeg_packetiser_handle_eos(&mpv->packer);
    const PmfFlowReturn res = mpegvideoparse_drain_avail(mpv);
    mpeg_packetiser_flush(&mpv->packer);
    // The new buffer has not been queued yet, so it is still owned here and must be released.
    if (res != PMF_FLOW_OK) {
      pmf_buffer_unref(buf);
      return res;
    }
  }
  mpeg_packetiser_add_buf(&mpv->packer, buf);
  return mpegvideoparse_drain_avail(mpv);
}

// Reverse playback: pushes |buf| (transfer full), the first one with the discont flag.
PmfFlowReturn push_reverse(MpegVideoParse *mpv, PmfBuffer *buf, bool discont) {
  // The flags may be changed only on writable metadata, and making it writable can return a
  // different buffer, so the result replaces buf.
  buf = pmf_buffer_make_metadata_writable(buf);
  if (discont)
    PMF_BUFFER_FLAG_SET(buf, PMF_BUFFER_FLAG_DISCONT);
  else
    PMF_BUFFER_FLAG_UNSET(buf, PMF_BUFFER_FLAG_DISCONT);
  push_pending_segments(mpv);
  return pmf_pad_push(mpv->srcpad, buf);
}

// Pushes the buffers of |list| in order (the first with the discont flag) and frees it; stops
// at the first push that fails, dropping the rest.
PmfFlowReturn push_list_reverse(MpegVideoParse *mpv, GList *list) {
  PmfFlowReturn res = PMF_FLOW_OK;
  // Each group lies earlier in the stream than the one pushed before it, so its first buffer is
  // marked as a break and the others are not.
  bool first = true;
  for (GList *l = list; l; l = l->next) {
    PmfBuffer *buf = PMF_BUFFER(l->data);
    // The loop runs on after a failure so that the buffers not pushed are still released.
    if (res == PMF_FLOW_OK)
      res = push_reverse(mpv, buf, first);
    else
      pmf_buffer_unref(buf);
    first = false;
  }
  g_list_free(list);
  return res;
}

// Whether an I picture starts at |idx| of the decode list's head: its header bytes may go on
// into the buffers after it.
bool keyframe_at(GList *decode, guint idx) {
  PmfBuffer *head = PMF_BUFFER(decode->data);
  guint8 window[6];
  guint have = 0;
  for (guint i = idx; i < PMF_BUFFER_SIZE(head) && have < sizeof window; ++i)
    window[have++] = PMF_BUFFER_DATA(head)[i];
  for (GList *l = decode->next; l && have < sizeof window; l = l->next) {
    PmfBuffer *next = PMF_BUFFER(l->data);
    PMF_LOG("collect remaining %u bytes from %p", guint(sizeof window - have),
            static_cast<void *>(next));
    for (guint i = 0; i < PMF_BUFFER_SIZE(next) && have < sizeof window; ++i)
      window[have++] = PMF_BUFFER_DATA(next)[i];
  }
  return have == sizeof window && window[0] == 0 && window[1] == 0 && window[2] == 1 &&
         window[3] == kPictureStartCode && ((window[5] >> 3) & 0x07) == kPictureTypeI;
}

// Pushes what follows each I picture found in the decode list's head, searching backwards;
// the part before it stays queued. Streaming thread.
PmfFlowReturn flush_decode(MpegVideoParse *mpv) {
  PmfFlowReturn res = PMF_FLOW_OK;
  while (mpv->decode && res == PMF_FLOW_OK) {
    PmfBuffer *head = PMF_BUFFER(mpv->decode->data);
    PMF_LOG_OBJECT(mpv, "scan keyframe");
    const guint size = PMF_BUFFER_SIZE(head);
    guint idx = size;
    bool found = false;
    while (idx > 0 && !found) {
      --idx;
      // A start code begins with a zero byte, so the window is gathered only at zeros and other
      // positions are passed over cheaply.
      found = PMF_BUFFER_DATA(head)[idx] == 0 && keyframe_at(mpv->decode, idx);
    }
    // The head stays queued. The next buffer put in front of it is scanned with this one behind
    // it, so a picture header split between the two is still recognised.
    if (!found)
      break;

    PMF_DEBUG_OBJECT(mpv, "copied keyframe at %u", idx);
    GList *out = g_list_delete_link(mpv->decode, mpv->decode);
    out = g_list_prepend(out, pmf_buffer_create_sub(head, idx, size - idx));
    mpv->decode = idx > 0 ? g_list_prepend(nullptr, pmf_buffer_create_sub(head, 0, idx)) : nullptr;
    // The head is released only after both slices have been cut from it.
    pmf_buffer_unref(head);
    res = push_list_reverse(mpv, out);
  }
  return res;
}

// Reverse playback: gathers the buffers of a chunk and, at the next discontinuity (or the end
// with |buf| null), pushes its groups newest first. Streaming thread.
PmfFlowReturn pmf_mpegvideoparse_chain_reverse(MpegVideoParse *mpv, PmfBuffer *buf) {
  PmfFlowReturn res = PMF_FLOW_OK;
  if (!buf || PMF_BUFFER_IS_DISCONT(buf)) {
    PMF_DEBUG_OBJECT(mpv, "received discont,gathering buffers");
    while (mpv->gather && res == PMF_FLOW_OK) {
      PmfBuffer *gathered = PMF_BUFFER(mpv->gather->data);
      mpv->gather = g_list_delete_link(mpv->gather, mpv->gather);
      PMF_DEBUG_OBJECT(mpv, "copied decoding buffer %p, len %d", static_cast<void *>(gathered),
                       gint(PMF_BUFFER_SIZE(gathered)));
      mpv->decode = g_list_prepend(mpv->decode, gathered);
      res = flush_decode(mpv);
    }
  }
  // A buffer with the discont flag opens the new chunk, so it is gathered only after the old chunk
  // has been worked through.
  if (buf) {
    PMF_DEBUG_OBJECT(mpv, "gathering buffer %p, size %u", static_cast<void *>(buf),
                     PMF_BUFFER_SIZE(buf));
    mpv->gather = g_list_prepend(mpv->gather, buf);
  }
  return res;
}

PmfFlowReturn pmf_mpegvideoparse_chain(PmfPad *pad, PmfBuffer *buf) noexcept {
  MpegVideoParse *mpv = parse_of(pad);
  if (mpv->segment.rate > 0.0)
    return chain_forward(mpv, buf);
  return pmf_mpegvideoparse_chain_reverse(mpv, buf);
}

// Streaming thread (serialized events) or any thread (the others, forwarded at once).
gboolean mpv_parse_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  MpegVideoParse *mpv = parse_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      PMF_DEBUG_OBJECT(mpv, "received EOS");
      if (mpv->segment.rate > 0.0) {
        mpeg_packetiser_handle_eos(&mpv->packer);
        mpegvideoparse_drain_avail(mpv);
      } else {
        // The last chunk is taken as if a discontinuity followed it, and what is left
        // before its first key frame goes out as it is.
        if (pmf_mpegvideoparse_chain_reverse(mpv, nullptr) == PMF_FLOW_OK)
          push_list_reverse(mpv, std::exchange(mpv->decode, nullptr));
      }
      // Releases what could not be pushed. The EOS event is forwarded below whatever the last
      // pushes returned.
      pmf_mpegvideoparse_flush(mpv);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, pos;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &pos);
      if (format != PMF_FORMAT_TIME) {
        // Positions in another format mean nothing downstream: the stream is timed from 0.
        pmf_event_unref(event);
        format = PMF_FORMAT_TIME;
        start = 0;
        stop = -1;
        pos = 0;
        event =
            pmf_event_new_new_segment_full(update, rate, applied_rate, format, start, stop, pos);
      }
      // The flush also releases pending_segs, so it has to come before this event is queued. A
      // segment still held from earlier is thereby replaced by the new one.
      pmf_mpegvideoparse_flush(mpv);
      pmf_segment_set_newsegment_full(&mpv->segment, update, rate, applied_rate, format, start,
                                      stop, pos);
      PMF_DEBUG_OBJECT(mpv,
                       "Pushing newseg rate %g, applied rate %g, format %d, start %" G_GINT64_FORMAT
                       ", stop %" G_GINT64_FORMAT ", pos %" G_GINT64_FORMAT,
                       rate, applied_rate, format, start, stop, pos);
      // With no sequence header there are no caps yet, so the event waits for the first buffer to
      // be pushed. The list owns it from here, hence the return without forwarding.
      if (mpv->seq_hdr.mpeg_version == 0) {
        mpv->pending_segs = g_list_append(mpv->pending_segs, event);
        return TRUE;
      }
      break;
    }
    case PMF_EVENT_FLUSH_STOP:
      PMF_DEBUG_OBJECT(mpv, "flush stop");
      pmf_mpegvideoparse_flush(mpv);
      break;
    default:
      break;
  }
  return pmf_pad_push_event(mpv->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  MpegVideoParse *mpv = PMF_MPEGVIDEOPARSE(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    pmf_segment_init(&mpv->segment, PMF_FORMAT_UNDEFINED);
  // The parent runs between the two steps: the segment is reset before data can flow, and the
  // header and queues are cleared after the parent has taken the element down.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_mpegvideoparse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    mpv->seq_hdr = initial_seq_hdr();
    pmf_mpegvideoparse_flush(mpv);
  }
  return ret;
}

void dispose(GObject *object) noexcept {
  MpegVideoParse *mpv = PMF_MPEGVIDEOPARSE(object);
  // The flush works on the packetiser's queue, so it must come before the call that frees the
  // packetiser.
  pmf_mpegvideoparse_flush(mpv);
  mpeg_packetiser_free(&mpv->packer);
  if (mpv->seq_hdr_buf)
    pmf_buffer_unref(std::exchange(mpv->seq_hdr_buf, nullptr));
  G_OBJECT_CLASS(pmf_mpegvideoparse_parent_class)->dispose(object);
}

}  // namespace

static void pmf_mpegvideoparse_class_init(MpegVideoParseClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(
      element_class, "MPEG video elementary stream parser", "Codec/Parser/Video",
      "Parses and frames MPEG-1 and MPEG-2 elementary video streams", "Plumora developers");
}

static void pmf_mpegvideoparse_init(MpegVideoParse *mpv) {
  mpv->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(mpv->sinkpad, pmf_mpegvideoparse_chain);
  pmf_pad_set_event_function(mpv->sinkpad, mpv_parse_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(mpv), mpv->sinkpad);
  mpv->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source pad's caps are those set_caps_from derives from the stream, not a choice negotiated
  // with downstream.
  pmf_pad_use_fixed_caps(mpv->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(mpv), mpv->srcpad);

  pmf_segment_init(&mpv->segment, PMF_FORMAT_UNDEFINED);
  mpv->pending_segs = nullptr;
  // The stream is expected to start at offset 0, and the comparison in chain_forward stays on
  // until a flush sets -1.
  mpv->next_offset = 0;
  mpv->need_discont = FALSE;
  mpv->seq_hdr = initial_seq_hdr();
  mpv->seq_hdr_buf = nullptr;
  // GObject hands over zeroed memory without running C++ constructors, so this assignment supplies
  // the member defaults, such as -1 for the block indexes, before the init call builds the queue
  // and ring.
  mpv->packer = MPEGPacketiser{};
  mpeg_packetiser_init(&mpv->packer);
  mpv->gather = nullptr;
  mpv->decode = nullptr;
}
