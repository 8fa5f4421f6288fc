// mp3parse: the element, its lifecycle and properties, and the framing of the incoming bytes
// into pushed frames.

#include "plugins-brivet/pmf/mpegaudioparse/pmfmp3parse.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>
#include <pmf/pmfpadflow_private.h>

#include <new>

#include <pmf/mpegaudioframe/debug.h>
#include "plugins-brivet/pmf/mpegaudioparse/pmfmp3parse_private.h"

#define PMF_CAT_DEFAULT pmf_mp3parse_debug

using pmf::mpegaudioparse::Parser;

// The instance holds just a pointer to its state: pmf_mp3parse_init creates the Parser and
// finalize deletes it.
struct PmfMPEGAudioParse {
  PmfElement element;
  Parser *parser;
};

struct PmfMPEGAudioParseClass {
  PmfElementClass parent_class;
};

namespace {

// GObject property ids start at 1, so PROP_0 is a placeholder that is not installed.
enum { PROP_0, PROP_SKIP, PROP_BITRATE };

// Asking for parsed=false keeps the element from being linked behind another parser, or behind
// itself, as the source pad offers parsed=true.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, parsed=(boolean)false"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], "
                    "rate = (int) [ 8000, 48000 ], channels = (int) [ 1, 2 ],"
                    "parsed=(boolean) true"));

// class_init takes a reference and keeps it, so that add_frame_tags can look up nicknames for a
// frame without taking one.
GEnumClass *channel_mode_class = nullptr;

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfMPEGAudioParsePrivate.
using PmfMPEGAudioParsePrivate = Parser;

G_DEFINE_TYPE_WITH_PRIVATE(PmfMPEGAudioParse, pmf_mp3parse, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfMPEGAudioParse, pmf_mp3parse, PmfMPEGAudioParsePrivate)

GType pmf_mp3_channel_mode_get_type(void) {
  // The nickname in the third column is what add_frame_tags posts as the channel-mode tag; the
  // zeroed entry ends the list.
  static const GEnumValue values[] = {
      {PMF_MP3_CHANNEL_MODE_UNKNOWN, "Unknown", "unknown"},
      {PMF_MP3_CHANNEL_MODE_MONO, "Mono", "mono"},
      {PMF_MP3_CHANNEL_MODE_DUAL_CHANNEL, "Dual Channel", "dual-channel"},
      {PMF_MP3_CHANNEL_MODE_JOINT_STEREO, "Joint Stereo", "joint-stereo"},
      {PMF_MP3_CHANNEL_MODE_STEREO, "Stereo", "stereo"},
      {0, NULL, NULL}};
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfMp3ChannelMode", values);
}

namespace pmf::mpegaudioparse {
namespace {

PmfCaps *caps_create(gint layer, gint channels, gint rate, gint version) {
  return pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "mpegaudioversion",
                             G_TYPE_INT, version, "layer", G_TYPE_INT, layer, "rate", G_TYPE_INT,
                             rate, "channels", G_TYPE_INT, channels, "parsed", G_TYPE_BOOLEAN, TRUE,
                             NULL);
}

// Takes over the tag list: an empty one is freed here, a filled one is handed on, so callers must
// not touch it afterwards.
void post_tags(PmfElement *element, Parser *parser, PmfTagList *tags) {
  if (pmf_tag_list_is_empty(tags)) {
    pmf_tag_list_free(tags);
    return;
  }
  pmf_element_found_tags_for_pad(element, parser->srcpad, tags);
}

// Asks upstream whether it can seek by bytes and stores the answer together with the spacing of
// the seek index, which is derived from the stream's size. It runs when the first frame is
// handled, before emit_frame consults the seekable flag.
void check_seekability(Parser *parser) {
  gboolean seekable = FALSE;
  gint64 start = -1, stop = -1;
  PmfQuery *query = pmf_query_new_seeking(PMF_FORMAT_BYTES);
  if (!pmf_pad_peer_query(parser->sinkpad, query)) {
    PMF_DEBUG("seeking query failed");
  } else {
    pmf_query_parse_seeking(query, NULL, &seekable, &start, &stop);
    // An upstream that can seek may leave the end open; the size query then supplies it.
    if (seekable && stop == -1) {
      PMF_DEBUG("doing duration query to fix up unset stop");
      upstream_size(parser, &stop);
    }
    // Seeking is accepted only for a range that begins at 0 and has a known end: 0 to 5000000
    // stays seekable, while 0 to -1 does not.
    if (seekable && (start != 0 || stop <= 0)) {
      PMF_DEBUG("seekable but unknown start/stop -> disable");
      seekable = FALSE;
    }
  }
  pmf_query_unref(query);
  parser->seekable = seekable;
  parser->idx_interval = seekable ? index_interval(stop) : 0;
  PMF_DEBUG("seekable: %d (%" G_GINT64_FORMAT " - %" G_GINT64_FORMAT ")", seekable, start, stop);
  PMF_DEBUG("idx_interval: %ums", guint(parser->idx_interval / PMF_MSECOND));
}

// The first accepted frame, still in the adapter: the codec tag, the encoder's header and
// whether upstream can seek. True when the frame holds a Xing, Info or VBRI header.
bool handle_first_frame(PmfElement *element, Parser *parser, const FrameHeader &header) {
  // The flag is cleared by reset, so the codec is announced again for the next stream.
  if (!parser->sent_codec_tag) {
    gchar *codec =
        header.layer == 3
            ? g_strdup_printf("MPEG %d Audio, Layer %d (MP3)", header.version, header.layer)
            : g_strdup_printf("MPEG %d Audio, Layer %d", header.version, header.layer);
    PmfTagList *tags = pmf_tag_list_new();
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_AUDIO_CODEC, codec, NULL);
    g_free(codec);
    post_tags(element, parser, tags);
    parser->sent_codec_tag = true;
  }
  guint available = pmf_adapter_available(parser->adapter);
  bool found = false;
  // Eight bytes must be present where the encoder's header may begin. With fewer the search is
  // left out and the frame goes on as ordinary audio.
  if (available >= vbr_header_offset(header) + 8) {
    gint64 size = 0;
    if (!upstream_size(parser, &size) || size < 0)
      size = gint64(parser->headers.named_byte_count());
    // Peeking leaves the bytes in the adapter, where drop_header_frame or emit_frame still expects
    // the whole frame.
    const guint8 *data = pmf_adapter_peek(parser->adapter, available);
    found = read_vbr_headers(data, available, header, parser->spf, guint64(size), &parser->headers);
  }
  check_seekability(parser);
  return found;
}

// Drops one byte and moves both offsets along with it. The first byte of a run also records where
// sync was lost, from which handle_data measures how far the search has gone. After reset,
// resyncing is already true and sync_offset is 0, so the first search is measured from the start.
void skip_byte(Parser *parser) {
  if (!parser->resyncing)
    parser->sync_offset = parser->tracked_offset;
  parser->resyncing = true;
  pmf_adapter_flush(parser->adapter, 1);
  if (parser->cur_offset != -1)
    parser->cur_offset++;
  parser->tracked_offset++;
  PMF_CAT_LEVEL_LOG_RATELIMITED(PMF_CAT_DEFAULT, PMF_LEVEL_LOG, NULL,
                                "wrong header, skipping byte");
}

// Must go with each removal of whole frames from the adapter, which the caller does itself.
// cur_offset is the position in the upstream's bytes and stays -1 while unknown; tracked_offset
// counts the consumed bytes in either case.
void advance(Parser *parser, guint length) {
  if (parser->cur_offset != -1)
    parser->cur_offset += length;
  parser->tracked_offset += length;
}

void add_frame_tags(PmfElement *element, Parser *parser, const FrameHeader &header) {
  // A bitrate named by the Xing header wins over one from the VBRI header, and the running average
  // serves when neither gives one.
  guint bitrate = parser->headers.xing.bitrate   ? parser->headers.xing.bitrate
                  : parser->headers.vbri.bitrate ? parser->headers.vbri.bitrate
                                                 : parser->avg_bitrate;
  // Compared in steps of 10 kbit/s, so that a slowly drifting average does not post a tag for each
  // frame: 128000 and 129000 both give 12, while 130000 gives 13 and is posted.
  const bool bitrate_changed = bitrate / 10000 != parser->last_posted_bitrate / 10000;
  // Holds the header's protection bit, which is 0 when a CRC is present. The -1 that reset stores
  // equals neither value, so the first frame posts the tag.
  gint protection = header.crc ? 0 : 1;
  const bool crc_changed = protection != parser->last_posted_crc;
  const bool mode_changed = guint(header.channel_mode) != parser->last_posted_channel_mode;
  // Most frames change nothing worth telling: no tag list for them.
  if (!bitrate_changed && !crc_changed && !mode_changed)
    return;
  PmfTagList *tags = pmf_tag_list_new();
  if (bitrate_changed) {
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_BITRATE, bitrate, NULL);
    parser->last_posted_bitrate = bitrate;
    // The duration follows the average bitrate when no header gives it.
    if (!(parser->headers.xing.flags & kXingToc) && parser->headers.vbri.total_time == 0)
      pmf_element_post_message(element,
                               pmf_message_new_duration(PMF_OBJECT(element), PMF_FORMAT_TIME, -1));
  }
  if (crc_changed) {
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, "has-crc", header.crc, NULL);
    parser->last_posted_crc = protection;
  }
  if (mode_changed) {
    GEnumValue *mode = g_enum_get_value(channel_mode_class, header.channel_mode);
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, "channel-mode", mode->value_nick, NULL);
    parser->last_posted_channel_mode = guint(header.channel_mode);
  }
  post_tags(element, parser, tags);
}

// The earliest time a frame may end at and still be pushed. It lies before the segment's start by
// the reach of the bit reservoir, because a decoder needs those earlier frames to decode the first
// wanted one. With a start of 10 s and a reservoir of 261 ms the result is 9.739 s; a start within
// the reservoir gives 0.
PmfClockTime clip_start(const Parser *parser) {
  gint64 start = parser->segment.start;
  PmfClockTime reservoir = parser->max_bitreservoir;
  if (start <= 0)
    return 0;
  if (reservoir == PMF_CLOCK_TIME_NONE)
    return PmfClockTime(start);
  if (reservoir < PmfClockTime(start))
    return PmfClockTime(start) - reservoir;
  return 0;
}

// frame_timestamp for a frame after a time from upstream, or without a count of the parser's
// own, or at 0.
[[gnu::noinline]] PmfClockTime frame_timestamp_slow(Parser *parser) {
  const PmfClockTime duration = parser->frame_duration;
  // An upstream time belongs to the first byte of its buffer. A frame that began in earlier bytes
  // therefore keeps the parser's count, and the pending time waits until tracked_offset reaches
  // the buffer's start.
  if (parser->pending_ts != PMF_CLOCK_TIME_NONE &&
      parser->tracked_offset >= parser->pending_offset) {
    // With frames of 26 ms, a count of 100 ms stands against an upstream time of 105 ms, since 5
    // ms is within half a frame, but gives way to one of 120 ms. This hides the rounding of
    // upstream times without missing a real jump.
    gint64 diff = gint64(parser->next_ts - parser->pending_ts);
    gint64 half = gint64(duration / 2);
    if (parser->next_ts == PMF_CLOCK_TIME_NONE || diff < -half || diff > half) {
      PMF_DEBUG("Updating next_ts from %" PMF_TIME_FORMAT " to pending ts %" PMF_TIME_FORMAT
                " at offset %" G_GINT64_FORMAT " (pending offset was %" G_GINT64_FORMAT ")",
                PMF_TIME_ARGS(parser->next_ts), PMF_TIME_ARGS(parser->pending_ts),
                parser->tracked_offset, parser->pending_offset);
      parser->next_ts = parser->pending_ts;
    }
    // Cleared whether or not it was adopted: one upstream time is weighed once, and later frames
    // go back to counting.
    parser->pending_ts = PMF_CLOCK_TIME_NONE;
  }

  PmfClockTime timestamp = parser->next_ts;
  // Without a count the time is estimated from the byte position, and if that fails too the stream
  // is taken to begin here at 0.
  if (timestamp == PMF_CLOCK_TIME_NONE) {
    PmfClockTime converted;
    if (bytepos_to_time(parser, parser->cur_offset, &converted, false) &&
        converted != PMF_CLOCK_TIME_NONE) {
      timestamp = converted;
    } else {
      timestamp = 0;
      parser->exact_position = true;
    }
  }
  // Time 0 is the known beginning, so times counted from it are exact, which is what emit_frame
  // requires before it adds to the seek table.
  if (timestamp == 0)
    parser->exact_position = true;
  return timestamp;
}

// The time of the frame at the adapter's start: the parser's count, upstream's time when that
// differs by more than half a frame, else the time of its byte position. Most frames take the
// count, without a call.
inline PmfClockTime frame_timestamp(Parser *parser) {
  // A count of 0 is sent to the slow path as well, because that is where exact_position gets set.
  const PmfClockTime count = parser->next_ts;
  if (G_LIKELY(parser->pending_ts == PMF_CLOCK_TIME_NONE && count != PMF_CLOCK_TIME_NONE &&
               count != 0))
    return count;
  return frame_timestamp_slow(parser);
}

// The frame that holds the encoder's header is no audio: it is dropped and takes no time, so
// that the first audio frame has the time it would have had (decoders would give a frame of
// silence for it, and muxers would store it as audio).
void drop_header_frame(Parser *parser, const FrameHeader &header) {
  PMF_DEBUG("dropping the frame of %d bytes that holds the encoder's header", header.frame_length);
  parser->resyncing = false;
  // Remembered so that handle_data knows this frame again by its offset when the stream is read
  // from there a second time, when frame_count is no longer 0.
  parser->header_frame_offset = parser->cur_offset;
  // Settled before the offsets advance, since a pending upstream time and the byte estimate both
  // refer to this frame's start. The value is not increased by a duration, so the next frame
  // inherits it.
  parser->next_ts = frame_timestamp(parser);
  pmf_adapter_flush(parser->adapter, header.frame_length);
  advance(parser, header.frame_length);
}

// Pushes |frame| (transfer full), the frame of |header| just taken from the adapter.
PmfFlowReturn emit_frame(PmfElement *element, Parser *parser, const FrameHeader &header,
                         PmfBuffer *frame) {
  guint length = header.frame_length;
  parser->resyncing = false;
  PmfClockTime duration = parser->frame_duration;
  PMF_BUFFER_DURATION(frame) = duration;
  PMF_BUFFER_OFFSET(frame) =
      parser->cur_offset == -1 ? PMF_BUFFER_OFFSET_NONE : guint64(parser->cur_offset);
  // Read before advance, because the offsets must still point at this frame's first byte.
  const PmfClockTime timestamp = frame_timestamp(parser);
  PMF_BUFFER_TIMESTAMP(frame) = timestamp;

  if (parser->seekable && parser->exact_position && parser->cur_offset != -1)
    parser->seek_table.add(parser->cur_offset, timestamp, parser->idx_interval);

  // Offsets and the next time move on before the clipping below, so that a dropped frame still
  // counts and the ones after it keep their right times.
  advance(parser, length);
  parser->next_ts = timestamp + duration;

  parser->src_caps.set_on(frame);

  add_frame_tags(element, parser, header);

  // A frame that ends before the clip start is dropped and the stream goes on; one that starts a
  // full duration or more past the stop ends it. With a stop of 5 s and frames of 26 ms, a frame
  // at 5.020 s still passes and one at 5.026 s does not.
  PmfClockTime start = clip_start(parser);
  bool before = timestamp + duration < start;
  bool after =
      parser->segment.stop != -1 && timestamp >= PmfClockTime(parser->segment.stop) + duration;
  if (before || after) {
    PMF_DEBUG("Buffer %s configured segment range %" PMF_TIME_FORMAT " to %" PMF_TIME_FORMAT
              ", %s, timestamp %" PMF_TIME_FORMAT " duration %" PMF_TIME_FORMAT
              ", offset 0x%08" G_GINT64_MODIFIER "x",
              before ? "before" : "after", PMF_TIME_ARGS(parser->segment.start),
              PMF_TIME_ARGS(parser->segment.stop), before ? "dropping" : "returning unexpected",
              PMF_TIME_ARGS(timestamp), PMF_TIME_ARGS(duration), gint64(PMF_BUFFER_OFFSET(frame)));
    // The frame is owned here, and since it is not pushed it must be released.
    pmf_buffer_unref(frame);
    return before ? PMF_FLOW_OK : PMF_FLOW_UNEXPECTED;
  }

  // The segment is in time from the start: its position is set without the checked call.
  parser->segment.last_stop = gint64(timestamp);
  // Held back until a frame is really going out, so that the segment and the waiting events reach
  // downstream just before the first data they apply to.
  if (parser->pending_segment || !parser->pending_events.empty())
    push_pending_events(parser);
  // Cleared only when a frame is pushed, so a discontinuity met during clipped or skipped frames
  // is marked on the next one that goes out.
  if (parser->discont) {
    PMF_BUFFER_FLAG_SET(frame, PMF_BUFFER_FLAG_DISCONT);
    parser->discont = false;
  }
  // The pad is the parser's own and the frame one it has just cut: pmf_pad_push's checks would
  // tell nothing.
  return pmf::detail::pad_push_unchecked(parser->srcpad, frame);
}

// Adds a frame of |bitrate| to the average bitrate, rounded to whole kbit/s. While every frame
// has the bitrate of the average, as in a constant-bitrate stream, the average stays put
// without a division.
void count_bitrate(Parser *parser, guint bitrate) {
  // The sum is compared too, because a rounded average may equal the bitrate by chance. Example:
  // 128000, 160000 and 128000 sum to 416000, a third of which is 138666, rounded to 139000.
  const bool steady = bitrate == parser->avg_bitrate &&
                      parser->bitrate_sum == guint64(bitrate) * parser->frame_count;
  parser->frame_count++;
  parser->bitrate_sum += bitrate;
  if (!steady)
    parser->avg_bitrate = guint(((parser->bitrate_sum / parser->frame_count) + 500) / 1000 * 1000);
}

// Stores the parameters of a frame that changes caps and describes the new stream.
void change_caps(Parser *parser, const FrameHeader &header) {
  PmfCaps *caps = caps_create(header.layer, header.channels, header.rate, header.version);
  pmf_pad_set_caps(parser->srcpad, caps);
  pmf_caps_unref(caps);
  // What the pad holds now (the former caps when these were refused or equal to them): the
  // very object, so that pushes see unchanged caps without comparing them.
  PMF_OBJECT_LOCK(parser->srcpad);
  parser->src_caps.reset(PMF_PAD_CAPS(parser->srcpad));
  PMF_OBJECT_UNLOCK(parser->srcpad);
  // These four are what handle_data compares with each header to detect a change, so they must
  // describe the caps set above.
  parser->layer = header.layer;
  parser->channels = header.channels;
  parser->rate = header.rate;
  parser->version = header.version;
  parser->spf = samples_per_frame(header.layer, header.version);
  // For 1152 samples at 44100 Hz this is about 26.12 ms.
  parser->frame_duration = pmf_util_uint64_scale(PMF_SECOND, parser->spf, parser->rate);
  parser->max_bitreservoir = max_bit_reservoir(parser->spf, header.version, header.rate);
}

}  // namespace

Parser *parser_of(gpointer element) {
  return G_TYPE_CHECK_INSTANCE_CAST(element, pmf_mp3parse_get_type(), PmfMPEGAudioParse)->parser;
}

// Works through the adapter until fewer than four bytes remain. Each turn skips one byte, consumes
// one whole frame, or returns PMF_FLOW_OK with the bytes left in place, so that the next call
// resumes at the same header. A result other than OK from emit_frame ends the loop and goes back
// to the caller.
PmfFlowReturn handle_data(PmfElement *element, Parser *parser, bool at_eos) {
  for (const guint8 *head; (head = pmf_adapter_peek(parser->adapter, 4));) {
    guint32 word = pmf::load_be<guint32>(head);
    FrameHeader header;
    if (!parser->decoder.decode(word, &header)) {
      skip_byte(parser);
      continue;
    }
    // A frame like the one before it, in sync, neither the first nor the encoder's header nor
    // skipped: taken at once, the adapter saying by a NULL that it does not hold it whole yet.
    const bool caps_change = header.channels != parser->channels || header.rate != parser->rate ||
                             header.layer != parser->layer || header.version != parser->version;
    if (G_LIKELY(!caps_change && !parser->resyncing && parser->frame_count != 0 &&
                 parser->skip == 0 &&
                 (parser->cur_offset == -1 || parser->cur_offset != parser->header_frame_offset))) {
      PmfBuffer *frame = pmf_adapter_take_buffer(parser->adapter, header.frame_length);
      if (!frame)
        return PMF_FLOW_OK;
      // The headers of the frames after it, where the frame lies in the upstream buffer and
      // frames of its size follow, are asked of memory while this one is pushed: each header is
      // the only byte of its frame the parser reads, too far from the last for the processor to
      // fetch it ahead on its own.
      const auto ahead = reinterpret_cast<guintptr>(PMF_BUFFER_DATA(frame));
      __builtin_prefetch(reinterpret_cast<const void *>(ahead + header.frame_length));
      __builtin_prefetch(reinterpret_cast<const void *>(ahead + 2 * header.frame_length));
      parser->bit_rate = guint(header.bitrate);
      count_bitrate(parser, guint(header.bitrate));
      PmfFlowReturn ret = emit_frame(element, parser, header, frame);
      if (ret != PMF_FLOW_OK)
        return ret;
      continue;
    }
    const guint available = pmf_adapter_available(parser->adapter);
    // Gives up once more than 2 MiB have passed since sync was lost, rather than searching an
    // input that is not MPEG audio to its end.
    if (parser->resyncing && parser->tracked_offset - parser->sync_offset > 2 * 1024 * 1024) {
      PMF_ELEMENT_ERROR(element, STREAM, DECODE, ("Failed to parse stream"), (NULL));
      return PMF_FLOW_ERROR;
    }
    // Four bytes can look like a header by chance. Out of sync, or when the parameters differ from
    // the last frame's, the candidate must be borne out by the frames behind it. A rejected one
    // costs one byte and starts a search, with the former caps still in force.
    if (caps_change || parser->resyncing) {
      Confirmation confirmed =
          confirm_following_frames(pmf_adapter_peek(parser->adapter, available), available, word,
                                   header.frame_length, at_eos);
      if (confirmed == Confirmation::kRejected) {
        skip_byte(parser);
        continue;
      }
      if (confirmed == Confirmation::kNeedMoreData)
        return PMF_FLOW_OK;
    }
    // Applies at the end of the stream as well: a last frame that is cut short is not pushed.
    if (available < header.frame_length) {
      PMF_LOG("insufficient data available, need %d bytes, have %d", header.frame_length,
              available);
      return PMF_FLOW_OK;
    }
    // Done only once the whole frame is present, and before handle_first_frame, which needs the
    // samples per frame set here.
    if (caps_change)
      change_caps(parser, header);
    parser->bit_rate = guint(header.bitrate);
    // The first frame is examined for an encoder's header; a later one is recognised by its
    // recorded offset alone.
    bool header_frame =
        parser->frame_count == 0
            ? handle_first_frame(element, parser, header)
            : parser->cur_offset != -1 && parser->cur_offset == parser->header_frame_offset;
    // Counted after the test above, because counting moves frame_count off 0, the mark of the
    // first frame.
    count_bitrate(parser, guint(header.bitrate));
    if (header_frame) {
      drop_header_frame(parser, header);
      continue;
    }

    // The frame has already been counted for the average bitrate; here it is consumed without
    // being pushed, until the requested number has gone by.
    if (parser->skip != 0) {
      PMF_LOG("skipping buffer of %d bytes", header.frame_length);
      pmf_adapter_flush(parser->adapter, header.frame_length);
      advance(parser, header.frame_length);
      parser->skip--;
      continue;
    }
    PmfFlowReturn ret =
        emit_frame(element, parser, header,
                   pmf_adapter_take_buffer(parser->adapter, guint(header.frame_length)));
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

// Sends the segment first, since the events and data after it are read against it. Pushing gives
// each event away, hence the cleared pointer and list.
void push_pending_events(Parser *parser) {
  if (parser->pending_segment) {
    pmf_pad_push_event(parser->srcpad, parser->pending_segment);
    parser->pending_segment = nullptr;
  }
  for (PmfEvent *event : parser->pending_events)
    pmf_pad_push_event(parser->srcpad, event);
  parser->pending_events.clear();
}

// Brings the state back to that of a new stream. It runs at creation, on the way from PAUSED to
// READY and at disposal, and needs the adapter to exist.
void reset(Parser *parser) {
  parser->skip = 0;
  // Starting out of sync makes the first candidate pass confirm_following_frames.
  parser->resyncing = true;
  parser->next_ts = parser->pending_ts = PMF_CLOCK_TIME_NONE;
  parser->cur_offset = parser->pending_offset = -1;
  parser->sync_offset = parser->tracked_offset = 0;
  pmf_adapter_clear(parser->adapter);
  // No header yields -1, so the first accepted frame counts as a change and sets the caps.
  parser->layer = parser->channels = parser->rate = -1;
  parser->version = 1;
  parser->src_caps.reset(nullptr);
  parser->spf = 0;
  parser->frame_duration = 0;
  parser->max_bitreservoir = PMF_CLOCK_TIME_NONE;
  parser->bit_rate = parser->avg_bitrate = parser->last_posted_bitrate = parser->frame_count = 0;
  parser->bitrate_sum = 0;
  parser->sent_codec_tag = false;
  // This and the G_MAXUINT below match no value a header can give, so the next frame posts both
  // tags.
  parser->last_posted_crc = -1;
  parser->last_posted_channel_mode = G_MAXUINT;
  parser->headers = VbrHeaders();
  parser->header_frame_offset = -1;
  parser->seek_table.clear();
  parser->seekable = false;
  parser->idx_interval = 0;
  {
    // The braces end the guard's scope here, so the lock is held for the two seek lists alone.
    pmf::MutexGuard guard(&parser->pending_seeks_lock);
    parser->pending_accurate_seeks.clear();
    parser->pending_nonaccurate_seeks.clear();
  }
  if (parser->pending_segment) {
    pmf_event_unref(parser->pending_segment);
    parser->pending_segment = nullptr;
  }
  parser->exact_position = false;
  // A fresh segment has start 0 and no stop, so emit_frame clips nothing until another one is set.
  pmf_segment_init(&parser->segment, PMF_FORMAT_TIME);
}

}  // namespace pmf::mpegaudioparse

namespace {

using namespace pmf::mpegaudioparse;

// Notes the buffer's flags, time and offset before pushing it, because the adapter owns the buffer
// from then on, and then frames whatever has become complete.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfElement *element = PMF_ELEMENT(PMF_PAD_PARENT(pad));
  Parser *parser = parser_of(element);
  if (PMF_BUFFER_IS_DISCONT(buffer))
    parser->discont = true;
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) {
    guint available = pmf_adapter_available(parser->adapter);
    parser->pending_ts = PMF_BUFFER_TIMESTAMP(buffer);
    // The buffer's first byte comes behind those still waiting: with 10000 bytes consumed and 300
    // in the adapter, its time applies from offset 10300.
    parser->pending_offset = parser->tracked_offset + available;
    // With nothing waiting and no count yet, the buffer's start is the next frame's start, so its
    // time becomes the count at once.
    if (available == 0 && parser->next_ts == PMF_CLOCK_TIME_NONE)
      parser->next_ts = PMF_BUFFER_TIMESTAMP(buffer);
  }
  // Taken from upstream only while unknown; after that skip_byte and advance keep it up to date.
  if (parser->cur_offset == -1 && PMF_BUFFER_OFFSET_IS_VALID(buffer))
    parser->cur_offset = gint64(PMF_BUFFER_OFFSET(buffer));
  pmf_adapter_push(parser->adapter, buffer);
  return handle_data(element, parser, false);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent goes first because on the way down it deactivates the pads. Streaming has then
  // stopped, and the reset below cannot run against chain.
  PmfStateChangeReturn result =
      PMF_ELEMENT_CLASS(pmf_mp3parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(parser_of(element));
  return result;
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  if (id == PROP_SKIP)
    parser_of(object)->skip = guint(g_value_get_int(value));
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  Parser *parser = parser_of(object);
  switch (id) {
    case PROP_SKIP:
      g_value_set_int(value, gint(parser->skip));
      break;
    case PROP_BITRATE:
      // This is the bitrate of the frame handled last, not the average that is posted as a tag.
      g_value_set_int(value, gint(parser->bit_rate));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

// GObject may dispose an object more than once. Everything released here is cleared as well, so a
// second run finds nothing left to free.
void dispose(GObject *object) noexcept {
  PmfMPEGAudioParse *self =
      G_TYPE_CHECK_INSTANCE_CAST(object, pmf_mp3parse_get_type(), PmfMPEGAudioParse);
  if (Parser *parser = self->parser) {
    reset(parser);
    // Waiting events belong to the parser and reset does not release them, so they are dropped
    // here.
    for (PmfEvent *event : parser->pending_events)
      pmf_event_unref(event);
    parser->pending_events.clear();
  }
  G_OBJECT_CLASS(pmf_mp3parse_parent_class)->dispose(object);
}

// The adapter is released before the Parser that holds the pointer to it, and the parent's
// finalize comes last because it frees the instance.
void finalize(GObject *object) noexcept {
  PmfMPEGAudioParse *self =
      G_TYPE_CHECK_INSTANCE_CAST(object, pmf_mp3parse_get_type(), PmfMPEGAudioParse);
  g_object_unref(self->parser->adapter);
  pmf_mp3parse_private_delete(self);
  G_OBJECT_CLASS(pmf_mp3parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mp3parse_class_init(PmfMPEGAudioParseClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->dispose = dispose;
  object_class->finalize = finalize;
  element_class->change_state = change_state;
  g_object_class_install_property(
      object_class, PROP_SKIP,
      g_param_spec_int("skip", "skip", "skip", G_MININT, G_MAXINT, 0,
                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Bitrate", "Bit Rate", G_MININT, G_MAXINT, 0,
                       GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  // The two tags are not built in, so they must be registered before add_frame_tags puts them into
  // a list.
  pmf_tag_register("has-crc", PMF_TAG_FLAG_META, G_TYPE_BOOLEAN, "has crc", "Using CRC", NULL);
  pmf_tag_register("channel-mode", PMF_TAG_FLAG_ENCODED, G_TYPE_STRING, "channel mode",
                   "MPEG audio channel mode", NULL);
  channel_mode_class = G_ENUM_CLASS(g_type_class_ref(PMF_TYPE_MP3_CHANNEL_MODE));
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "MPEG1 Audio Parser", "Codec/Parser/Audio",
      "Parses and frames mpeg1 audio streams (levels 1-3), provides seek", "Plumora developers");
}

static void pmf_mp3parse_init(PmfMPEGAudioParse *self) {
  Parser *parser = pmf_mp3parse_private_new(self);
  self->parser = parser;
  parser->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(parser->sinkpad, chain);
  pmf_pad_set_event_function(parser->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(self), parser->sinkpad);
  parser->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // With fixed caps the pad answers with what change_caps has set on it and does not negotiate
  // anything else.
  pmf_pad_use_fixed_caps(parser->srcpad);
  pmf_pad_set_event_function(parser->srcpad, src_event);
  pmf_pad_set_query_function(parser->srcpad, src_query);
  pmf_pad_set_query_type_function(parser->srcpad, get_query_types);
  pmf_element_add_pad(PMF_ELEMENT(self), parser->srcpad);
  // Created before the reset below, which clears the adapter and gives the remaining fields their
  // starting values.
  parser->adapter = pmf_adapter_new();
  reset(parser);
}
