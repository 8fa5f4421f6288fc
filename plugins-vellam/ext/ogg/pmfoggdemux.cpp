// PmfOggDemux: pages from libogg's sync layer, packets from its stream layer; a logical
// stream's packets wait until a granule position gives their time, and the streams of a
// chain wait for each other until the chain's start is known. At a negative rate the file is
// read backwards in chunks: each from the key frame before a point a step before the chunk
// pushed last began, forwards up to where that chunk began, its first packets discontinuous.
// The demuxer base runs the task, takes the seeks, ends the stream and combines the flows;
// each pad sends its own segment before its first buffer, since the pads of a chain come and
// go while the stream plays.
#include "plugins-vellam/ext/ogg/pmfoggdemux.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfdemuxsrc.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "plugins-vellam/ext/ogg/oggcodec.h"
#include "plugins-vellam/ext/ogg/oggsync.h"

PMF_DEBUG_CATEGORY(pmf_ogg_demux_debug);
#define PMF_CAT_DEFAULT pmf_ogg_demux_debug

namespace {

using pmf::ogg::Codec;
using pmf::ogg::StreamFormat;

constexpr guint kReadSize = 64 * 1024;
// Packets a stream holds while no granule position has timed them; beyond, they go untimed.
constexpr size_t kMaxWaiting = 512;
// Bisection stops once the range is this small, then reads forward.
constexpr gint64 kBisectEnough = 1024;
// How far before a chunk's end reverse playback first places its start; doubled while the
// key frame found there is not before the end.
constexpr gint64 kChunkStep = PMF_SECOND;

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/ogg; audio/ogg; video/ogg; application/kate"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src_%08x", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

struct Waiting {
  PmfBuffer *buffer;
  gint64 duration;  // samples or frames; -1 unknown
  gint64 units = -1;
  // The packet's granule position (the last packet of a page has one), -1 for none: it goes
  // out as the buffer's end offset, where decoders read where the stream ends (the last
  // packet may hold more samples than the stream has).
  gint64 granule = -1;
};

// A logical stream of the current chain.
struct Stream {
  explicit Stream(guint32 s) : serial(s) { ogg_stream_init(&state, int(s)); }
  ~Stream() {
    ogg_stream_clear(&state);
    for (PmfBuffer *header : headers)
      pmf_buffer_unref(header);
    for (Waiting &w : waiting)
      pmf_buffer_unref(w.buffer);
  }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  guint32 serial;
  ogg_stream_state state;
  StreamFormat format;
  bool mapped = true;  // until its first packet is not one of ours
  guint headers_seen = 0;
  std::vector<PmfBuffer *> headers;
  PmfPad *pad = nullptr;  // owned by the element once added
  std::vector<Waiting> waiting;
  gint64 next_units = -1;  // where the next packet starts; -1 until a granule told
  gint64 first_time = -1;  // of its first timed packet, before the chain's base is known
  bool timed = false;
  bool discont = true;
  bool headers_pushed = false;
  bool segment_pending = true;
  bool need_key = false;  // after a seek: packets up to the first key packet are dropped
  bool eos = false;
  bool past_chunk = false;  // reverse playback: a packet at or after the chunk's end came
};

// What the element's threads share: the size upstream gave, the duration, the last position
// pushed, and the flow that ended the data from upstream; and, for the seeks the application
// sends (the pipeline sends its seek to every sink, so each comes once per pad), the sequence
// number of the last one and what it gave.
struct Shared {
  gint64 size = -1;
  gint64 duration = -1;
  gint64 position = -1;
  PmfFlowReturn chain_result = PMF_FLOW_OK;
  guint32 seek_seqnum = 0;
  bool seek_seqnum_valid = false;
  gboolean last_seek_result = FALSE;
};

// The sink pad's stream lock, which the pad core holds around upstream's pushes and serialized
// events, and the base around the task's steps and around a seek once the task has stopped.
struct SinkStreamLock {
  static PmfRecMutex *of(gconstpointer demux) {
    return PMF_PAD_GET_STREAM_LOCK(static_cast<const PmfBaseDemux *>(demux)->sinkpad);
  }
};

// What the streaming code reads and writes, under the sink pad's stream lock.
struct Streaming {
  pmf::ogg::PageSync sync;
  gint64 sync_offset = 0;  // bytes of the physical stream before the next page libogg gives
  gint64 read_offset = 0;  // pull mode: the next byte to read
  std::vector<std::unique_ptr<Stream>> streams;  // of the current chain
  // The chain before, whose pads end once the current chain's pads are added.
  std::vector<std::unique_ptr<Stream>> ending;
  bool pads_added = false;
  bool chain_has_data = false;
  bool chain_timed = false;
  bool any_pads = false;    // some chain had a pad
  gint64 base = 0;          // the chain's first time, taken off its timestamps
  gint64 chain_offset = 0;  // the end of the chains before
  gint64 chain_end = 0;     // the end of what the chain pushed
  gint64 data_start = -1;   // pull mode: offset of the first chain's first data page
  // Reverse playback: the chunk being read runs from |chunk_start| (its key frame) to
  // |chunk_end|; the next is placed |chunk_step| before its end.
  bool chunk_open = false;
  gint64 chunk_start = -1;
  gint64 chunk_end = -1;
  gint64 chunk_step = kChunkStep;
};

struct PmfOggDemuxPrivate {
  pmf::OwnerLocked<Streaming, SinkStreamLock> streaming;
  // Guarded by the object lock: what queries, seeks and pushes from upstream read.
  pmf::ObjectLocked<Shared> shared;
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfOggDemux, pmf_ogg_demux, PMF_TYPE_BASE_DEMUX)
PMF_DEFINE_CXX_PRIVATE(PmfOggDemux, pmf_ogg_demux, PmfOggDemuxPrivate)

namespace {

PmfOggDemuxPrivate *priv_of(PmfOggDemux *demux) {
  return static_cast<PmfOggDemuxPrivate *>(pmf_ogg_demux_get_instance_private(demux));
}

PmfBaseDemux *base_of(PmfOggDemux *demux) {
  return PMF_BASE_DEMUX_CAST(demux);
}

// What the streaming code keeps; the caller holds the sink pad's stream lock.
Streaming *streaming_of(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  return &priv_of(demux)->streaming.get(demux);
}

// Where the base or the pad core calls in with the sink pad's stream lock held: tells the
// analysis so.
void streaming_entered(PmfOggDemux *demux) PMF_ASSERT_CAPABILITY(SinkStreamLock::of(demux)) {
  (void)demux;
}

// Pull mode: reads |size| bytes of the input from |offset| into |sync|; FALSE when they cannot
// be read or libogg has no room for them. Task or seeking thread, stream lock held.
bool pull_pages(PmfOggDemux *demux, gint64 offset, guint size, pmf::ogg::PageSync *sync) {
  PmfBuffer *buffer = nullptr;
  if (pmf_pad_pull_range(base_of(demux)->sinkpad, guint64(offset), size, &buffer) != PMF_FLOW_OK)
    return false;
  const bool fed = sync->feed(buffer);
  pmf_buffer_unref(buffer);
  return fed;
}

void remove_pads(PmfOggDemux *demux, std::vector<std::unique_ptr<Stream>> *streams) {
  for (auto &stream : *streams) {
    if (stream->pad)
      pmf_base_demux_remove_src_pad(base_of(demux), stream->pad);
  }
  streams->clear();
}

// Removes the chains' pads and streams.
void drop_chain(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  remove_pads(demux, &st->ending);
  remove_pads(demux, &st->streams);
  st->pads_added = false;
  st->chain_has_data = false;
  st->chain_timed = false;
  st->base = 0;
}

void reset(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  PmfOggDemuxPrivate *priv = priv_of(demux);
  Streaming *st = streaming_of(demux);
  drop_chain(demux);
  st->sync.reset();
  st->sync_offset = 0;
  st->read_offset = 0;
  st->any_pads = false;
  st->chain_offset = 0;
  st->chain_end = 0;
  st->data_start = -1;
  st->chunk_open = false;
  pmf::MutexGuard guard(pmf::object_lock(demux));
  Shared &shared = priv->shared.get(demux);
  shared.size = -1;
  shared.duration = -1;
  shared.position = -1;
  shared.chain_result = PMF_FLOW_OK;
}

// Going from READY to PAUSED and back to READY. Application thread.
gboolean start_or_stop(PmfBaseDemux *base) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  pmf::StreamGuard guard(SinkStreamLock::of(demux));
  reset(demux);
  return TRUE;
}

Stream *find_stream(Streaming *st, guint32 serial) {
  for (auto &stream : st->streams) {
    if (stream->serial == serial)
      return stream.get();
  }
  return nullptr;
}

// The flow of the element from one pad's: not linked or ended stops it only when every pad
// is.
PmfFlowReturn combine_flows(PmfOggDemux *demux, Stream *stream, PmfFlowReturn ret) {
  if (ret == PMF_FLOW_UNEXPECTED)
    stream->eos = true;
  return pmf_base_demux_combine_flow(base_of(demux), stream->pad, ret);
}

// The end time of the last page of a mapped stream of the chain, read from the file's last
// bytes; -1 when none is found there. Task thread, stream lock held.
gint64 last_page_time(PmfOggDemux *demux, gint64 size) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  const gint64 from = MAX(gint64(0), size - gint64(kReadSize));
  pmf::ogg::PageSync sync;
  if (!pull_pages(demux, from, guint(size - from), &sync))
    return -1;
  gint64 end = -1;
  ogg_page page;
  for (int res; (res = ogg_sync_pageout(sync.get(), &page)) != 0;) {
    if (res < 0)
      continue;
    Stream *stream = find_stream(st, guint32(ogg_page_serialno(&page)));
    if (stream == nullptr || stream->pad == nullptr)
      continue;
    const gint64 units = pmf::ogg::granule_to_units(stream->format, ogg_page_granulepos(&page));
    if (units >= 0)
      end = MAX(end, pmf::ogg::units_to_time(stream->format, units));
  }
  return end;
}

// Ends the pads of the chain before and removes them. Stream lock held.
void end_previous_chain(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  for (auto &stream : st->ending) {
    if (stream->pad)
      pmf_pad_push_event(stream->pad, pmf_event_new_eos());
  }
  remove_pads(demux, &st->ending);
}

// Adds a pad per stream whose headers are complete, then no-more-pads. Stream lock held.
void add_pads(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  PmfOggDemuxPrivate *priv = priv_of(demux);
  Streaming *st = streaming_of(demux);
  st->pads_added = true;
  for (auto &stream : st->streams) {
    if (!stream->mapped || stream->headers_seen < stream->format.header_packets) {
      stream->mapped = false;
      continue;
    }
    PmfCaps *caps = pmf::ogg::stream_caps(stream->format, stream->headers);
    // A stream of the chain before with this serial number (a file chained to itself) has
    // the pad's name: the pad goes on with the new stream, its headers and caps.
    auto same = std::find_if(st->ending.begin(), st->ending.end(), [&](const auto &old) {
      return old->pad != nullptr && old->serial == stream->serial;
    });
    if (same != st->ending.end()) {
      stream->pad = (*same)->pad;
      (*same)->pad = nullptr;
      pmf_base_demux_combine_flow(base_of(demux), stream->pad, PMF_FLOW_OK);  // a new stream's
      pmf_pad_set_caps(stream->pad, caps);
      pmf_caps_unref(caps);
      PMF_DEBUG_OBJECT(demux, "stream %08x goes on on its pad", stream->serial);
      continue;
    }
    gchar *name = g_strdup_printf("src_%08x", stream->serial);
    stream->pad = pmf_pad_new_from_static_template(&src_template, name);
    g_free(name);
    pmf_pad_use_fixed_caps(stream->pad);
    pmf_pad_set_active(stream->pad, TRUE);
    pmf_pad_set_caps(stream->pad, caps);
    pmf_caps_unref(caps);
    PMF_DEBUG_OBJECT(demux, "stream %08x: %s", stream->serial,
                     pmf::ogg::codec_name(stream->format.codec));
    pmf_base_demux_add_src_pad(base_of(demux), stream->pad);
    st->any_pads = true;
  }
  // In pull mode the first chain's duration is the end of the file's last page (less the
  // chain's start, once known).
  const bool first_chain = pmf_base_demux_is_pull_mode(base_of(demux)) && st->chain_offset == 0;
  pmf::object_lock(demux)->lock();
  const gint64 size = priv->shared.get(demux).size;
  pmf::object_lock(demux)->unlock();
  if (first_chain && size > 0) {
    const gint64 end = last_page_time(demux, size);
    PMF_DEBUG_OBJECT(demux, "the last page ends at %" G_GINT64_FORMAT, end);
    pmf::object_lock(demux)->lock();
    priv->shared.get(demux).duration = end;
    pmf::object_lock(demux)->unlock();
  }
  pmf_element_no_more_pads(PMF_ELEMENT(demux));
  // The chain before ends once its successor's pads are there, so that the pipeline does not
  // end in between.
  end_previous_chain(demux);
}

// Pushes a stream's waiting packets whose times are known; the segment and the headers go
// first. Stream lock held.
PmfFlowReturn push_waiting(PmfOggDemux *demux, Stream *stream)
    PMF_REQUIRES(SinkStreamLock::of(demux)) {
  PmfOggDemuxPrivate *priv = priv_of(demux);
  Streaming *st = streaming_of(demux);
  if (stream->pad == nullptr || stream->waiting.empty())
    return PMF_FLOW_OK;
  const PmfSegment &segment = base_of(demux)->segment;
  if (stream->segment_pending) {
    stream->segment_pending = false;
    pmf_pad_push_event(
        stream->pad, pmf_event_new_new_segment(FALSE, segment.rate, PMF_FORMAT_TIME, segment.start,
                                               segment.stop, segment.time));
  }
  PmfCaps *caps = PMF_PAD_CAPS(stream->pad);
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (!stream->headers_pushed) {
    stream->headers_pushed = true;
    for (PmfBuffer *header : stream->headers) {
      PmfBuffer *copy = pmf_buffer_copy(header);
      pmf_buffer_set_caps(copy, caps);
      // An unlinked pad stops the element only once every pad is unlinked, headers or not.
      ret = combine_flows(demux, stream, pmf_pad_push(stream->pad, copy));
      if (ret != PMF_FLOW_OK)
        break;
    }
  }
  size_t done = 0;
  for (; done < stream->waiting.size() && ret == PMF_FLOW_OK; done++) {
    Waiting &w = stream->waiting[done];
    PmfBuffer *buffer = w.buffer;
    w.buffer = nullptr;
    const StreamFormat &format = stream->format;
    gint64 time = -1;
    // A packet before the start (an encoder's priming) has no time.
    if (w.units >= 0 && st->chain_timed)
      time = pmf::ogg::units_to_time(format, w.units) - st->base + st->chain_offset;
    // Backwards, what lies after the chunk was pushed with the chunk after, and what lies
    // before its key frame goes with the chunk before; packets before the stream's start (no
    // time) go with the chunk from the start.
    const bool reverse = segment.rate < 0.0;
    const bool before_chunk = time >= 0 ? time < st->chunk_start : st->chunk_start > 0;
    if (reverse && (time >= st->chunk_end || before_chunk)) {
      stream->past_chunk |= time >= st->chunk_end;
      pmf_buffer_unref(buffer);
      continue;
    }
    if (stream->eos || (!reverse && segment.stop >= 0 && time >= segment.stop)) {
      pmf_buffer_unref(buffer);
      stream->eos = true;
      ret = combine_flows(demux, stream, PMF_FLOW_UNEXPECTED);
      continue;
    }
    const bool key =
        pmf::ogg::packet_is_key(format, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
    if (stream->need_key && !key) {
      pmf_buffer_unref(buffer);
      continue;
    }
    stream->need_key = false;
    const gint64 duration = w.duration > 0 ? pmf::ogg::units_to_time(format, w.duration) : -1;
    PMF_BUFFER_TIMESTAMP(buffer) = time >= 0 ? PmfClockTime(time) : PMF_CLOCK_TIME_NONE;
    PMF_BUFFER_DURATION(buffer) = duration >= 0 ? PmfClockTime(duration) : PMF_CLOCK_TIME_NONE;
    PMF_BUFFER_OFFSET_END(buffer) = w.granule >= 0 ? guint64(w.granule) : PMF_BUFFER_OFFSET_NONE;
    if (!key)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
    if (stream->discont) {
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
      stream->discont = false;
    }
    pmf_buffer_set_caps(buffer, caps);
    if (time >= 0) {
      st->chain_end = MAX(st->chain_end, time + MAX(duration, gint64(0)));
      pmf::object_lock(demux)->lock();
      priv->shared.get(demux).position = time;
      pmf::object_lock(demux)->unlock();
    }
    ret = combine_flows(demux, stream, pmf_pad_push(stream->pad, buffer));
  }
  for (size_t i = done; i < stream->waiting.size(); i++) {
    if (stream->waiting[i].buffer)
      pmf_buffer_unref(stream->waiting[i].buffer);
  }
  stream->waiting.clear();
  return ret;
}

// Once every stream of the chain is timed (or |force|), takes the chain's start and pushes
// what waits. Stream lock held.
PmfFlowReturn push_timed(PmfOggDemux *demux, bool force) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  PmfOggDemuxPrivate *priv = priv_of(demux);
  Streaming *st = streaming_of(demux);
  if (!st->pads_added)
    return PMF_FLOW_OK;
  if (!st->chain_timed) {
    gint64 base = G_MAXINT64;
    for (auto &stream : st->streams) {
      if (stream->pad == nullptr)
        continue;
      if (!stream->timed && !force && stream->waiting.size() < kMaxWaiting)
        return PMF_FLOW_OK;
      if (stream->timed)
        base = MIN(base, stream->first_time);
    }
    st->chain_timed = true;
    // Granule times count from the start of the stream: only a chain that begins later (a
    // cut file) has a start to take off.
    st->base = base == G_MAXINT64 ? 0 : MAX(base, gint64(0));
    pmf::MutexGuard guard(pmf::object_lock(demux));
    gint64 &duration = priv->shared.get(demux).duration;
    if (st->chain_offset == 0 && duration > 0)
      duration = MAX(duration - st->base, gint64(0));
  }
  PmfFlowReturn result = PMF_FLOW_OK;
  for (auto &stream : st->streams) {
    if (!stream->timed && !force)
      continue;
    const PmfFlowReturn ret = push_waiting(demux, stream.get());
    if (ret != PMF_FLOW_OK)
      result = ret;
  }
  return result;
}

// Push mode: pushes what waits and ends every pad. Stream lock held.
void end_pads(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  push_timed(demux, true);
  pmf_base_demux_push_event(base_of(demux), pmf_event_new_eos());
}

// A data packet of |stream|: waits for its time, or is timed from the packet before.
PmfFlowReturn take_data_packet(PmfOggDemux *demux, Stream *stream, ogg_packet *packet)
    PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  const guint size = guint(packet->bytes);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  if (size > 0)
    memcpy(PMF_BUFFER_DATA(buffer), packet->packet, size);
  Waiting w{buffer, pmf::ogg::packet_duration(&stream->format, packet->packet, size), -1,
            packet->granulepos};
  if (stream->next_units >= 0) {
    w.units = stream->next_units;
    stream->next_units += MAX(w.duration, gint64(0));
    stream->waiting.push_back(w);
  } else {
    stream->waiting.push_back(w);
    gint64 end = pmf::ogg::granule_to_units(stream->format, packet->granulepos);
    if (end >= 0 && pmf::ogg::granule_is_start(stream->format))
      end += MAX(w.duration, gint64(0));
    if (end >= 0 && packet->e_o_s && !stream->timed) {
      // A stream on one page: its granule position may cut the end short (end trimming), so
      // its packets count from the start.
      const gint64 first = pmf::ogg::first_packet_units(stream->format);
      gint64 units = first;
      for (Waiting &waiting : stream->waiting) {
        waiting.units = units;
        units += MAX(waiting.duration, gint64(0));
      }
      stream->next_units = units;
      stream->timed = true;
      stream->first_time = pmf::ogg::units_to_time(stream->format, first);
    } else if (end >= 0) {
      // Back from the granule position over the packets that wait.
      gint64 units = end;
      for (auto it = stream->waiting.rbegin(); it != stream->waiting.rend(); ++it) {
        units -= MAX(it->duration, gint64(0));
        it->units = units;
      }
      stream->next_units = end;
      if (!stream->timed) {
        stream->timed = true;
        stream->first_time = pmf::ogg::units_to_time(stream->format, units);
      }
    }
  }
  if (!st->chain_timed)
    return push_timed(demux, false);
  return stream->timed || stream->waiting.size() >= kMaxWaiting ? push_waiting(demux, stream)
                                                                : PMF_FLOW_OK;
}

void take_packet(PmfOggDemux *demux, Stream *stream, ogg_packet *packet, PmfFlowReturn *ret)
    PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  if (!stream->mapped)
    return;
  if (stream->headers_seen == 0 ||
      pmf::ogg::is_header_packet(stream->format, stream->headers_seen, packet)) {
    const bool first = stream->headers_seen == 0;
    const bool ok =
        first ? pmf::ogg::identify_stream(packet->packet, guint(packet->bytes), &stream->format)
              : pmf::ogg::read_header_packet(&stream->format, stream->headers_seen, packet);
    if (!ok) {
      stream->mapped = false;
      PMF_ELEMENT_WARNING(demux, STREAM, CODEC_NOT_FOUND,
                          ("A stream of this file is of a codec that is not supported; it is "
                           "left out."),
                          ("stream %08x, header %u", stream->serial, stream->headers_seen));
      return;
    }
    stream->headers_seen++;
    // FLAC decoders take the native stream: its marker and blocks without the Ogg mapping.
    const guint skip = first && stream->format.codec == Codec::kFlac ? 9 : 0;
    PmfBuffer *header = pmf_buffer_new_and_alloc(guint(packet->bytes) - skip);
    if (packet->bytes > skip)
      memcpy(PMF_BUFFER_DATA(header), packet->packet + skip, size_t(packet->bytes) - skip);
    stream->headers.push_back(header);
    return;
  }
  if (!st->pads_added)
    add_pads(demux);
  if (st->data_start < 0)
    st->data_start = st->sync_offset;
  st->chain_has_data = true;
  // An empty packet carries nothing but a granule position, except in Theora, where it
  // repeats the frame before.
  if (stream->pad == nullptr || (packet->bytes == 0 && stream->format.codec != Codec::kTheora))
    return;
  const PmfFlowReturn flow = take_data_packet(demux, stream, packet);
  if (flow != PMF_FLOW_OK)
    *ret = flow;
}

// A page: a first page after data starts a new chain. Stream lock held.
PmfFlowReturn take_page(PmfOggDemux *demux, ogg_page *page)
    PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  const guint32 serial = guint32(ogg_page_serialno(page));
  Stream *stream = find_stream(st, serial);
  if (ogg_page_bos(page)) {
    if (st->chain_has_data || (stream && stream->headers_seen > 0)) {
      PMF_DEBUG_OBJECT(demux, "a new chain starts with stream %08x", serial);
      push_timed(demux, true);
      // A chain that never got its pads (cut after its first pages) is dropped; the chain
      // before it still waits for a successor's pads to end.
      if (st->pads_added)
        st->ending = std::move(st->streams);
      st->streams.clear();
      st->pads_added = false;
      st->chain_has_data = false;
      st->chain_timed = false;
      st->base = 0;
      st->chain_offset = st->chain_end;
      stream = nullptr;
    }
    if (stream == nullptr) {
      st->streams.push_back(std::make_unique<Stream>(serial));
      stream = st->streams.back().get();
    }
  }
  if (stream == nullptr || ogg_stream_pagein(&stream->state, page) != 0)
    return PMF_FLOW_OK;
  PmfFlowReturn ret = PMF_FLOW_OK;
  ogg_packet packet;
  for (;;) {
    const int res = ogg_stream_packetout(&stream->state, &packet);
    if (res == 0)
      break;
    if (res < 0) {
      stream->discont = true;
      continue;
    }
    take_packet(demux, stream, &packet, &ret);
  }
  return ret;
}

// Takes |size| bytes of the physical stream and every page they complete. Stream lock held.
PmfFlowReturn take_bytes(PmfOggDemux *demux, const guint8 *data, guint size)
    PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  if (!st->sync.feed(data, size))
    return PMF_FLOW_ERROR;
  ogg_page page;
  for (;;) {
    const long res = ogg_sync_pageseek(st->sync.get(), &page);
    if (res == 0)
      return PMF_FLOW_OK;
    if (res < 0) {
      st->sync_offset -= res;
      continue;
    }
    const PmfFlowReturn ret = take_page(demux, &page);
    st->sync_offset += res;
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// After a jump in the input: the streams drop what they hold and wait for a granule position
// to time them again, their flows start again; video waits for a key frame. Stream lock held.
void restart_streams(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  st->sync.reset();
  for (auto &stream : st->streams) {
    ogg_stream_reset(&stream->state);
    for (Waiting &w : stream->waiting)
      pmf_buffer_unref(w.buffer);
    stream->waiting.clear();
    stream->next_units = -1;
    stream->timed = false;
    stream->discont = true;
    stream->eos = false;
    if (stream->pad)
      pmf_base_demux_combine_flow(base_of(demux), stream->pad, PMF_FLOW_OK);
    stream->format.vorbis_previous_block = -1;
    stream->need_key = true;
  }
}

// The end of the input: what waits is pushed; FALSE, after posting an error, when no chain
// had a stream that plays. Stream lock held.
bool finish_input(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  if (!st->pads_added && !st->streams.empty())
    add_pads(demux);
  if (!st->any_pads) {
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, ("This file has no stream that can be played."),
                      ("no mapped logical stream in %" G_GINT64_FORMAT " bytes", st->sync_offset));
    return false;
  }
  push_timed(demux, true);
  return true;
}

// Push mode: ends the stream after flow |ret|. Stream lock held.
void end_after_flow(PmfOggDemux *demux, PmfFlowReturn ret) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  if (ret == PMF_FLOW_UNEXPECTED) {
    end_pads(demux);
  } else if (pmf::detail::flow_is_fatal(ret)) {
    pmf::detail::post_flow_error(PMF_ELEMENT(demux), ret);
    pmf_base_demux_push_event(base_of(demux), pmf_event_new_eos());
  }
}

// Push mode. Upstream's streaming thread, the stream lock held.
PmfFlowReturn chain(PmfBaseDemux *base, PmfBuffer *buffer) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  streaming_entered(demux);
  PmfOggDemuxPrivate *priv = priv_of(demux);
  pmf::object_lock(demux)->lock();
  const PmfFlowReturn result = priv->shared.get(demux).chain_result;
  pmf::object_lock(demux)->unlock();
  if (result != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return result;
  }
  const PmfFlowReturn ret = take_bytes(demux, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  if (ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED) {
    end_after_flow(demux, ret);
    pmf::object_lock(demux)->lock();
    priv->shared.get(demux).chain_result = ret;
    pmf::object_lock(demux)->unlock();
  }
  return ret;
}

// Push mode: end of stream ends the pads; upstream's segments are its own, and after its
// flushes the streams start again. Serialized events come with the stream lock held. What is
// left goes on the default way, which answers for the pads that are there (none yet is no
// failure).
gboolean sink_event(PmfBaseDemux *base, PmfEvent *event) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  PmfOggDemuxPrivate *priv = priv_of(demux);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS: {
      streaming_entered(demux);
      pmf_event_unref(event);
      pmf::object_lock(demux)->lock();
      const PmfFlowReturn result = priv->shared.get(demux).chain_result;
      pmf::object_lock(demux)->unlock();
      // After an ending flow the pads have had their end already.
      if ((result == PMF_FLOW_OK || result == PMF_FLOW_NOT_LINKED) && finish_input(demux))
        pmf_base_demux_push_event(base, pmf_event_new_eos());
      return TRUE;
    }
    case PMF_EVENT_NEWSEGMENT:
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      streaming_entered(demux);
      restart_streams(demux);
      pmf::object_lock(demux)->lock();
      priv->shared.get(demux).chain_result = PMF_FLOW_OK;
      pmf::object_lock(demux)->unlock();
      return pmf_pad_event_default(base->sinkpad, event);
    default:
      return pmf_pad_event_default(base->sinkpad, event);
  }
}

// The stream whose pages place a seek: video when there is some, else the first mapped one.
Stream *reference_stream(Streaming *st) {
  Stream *found = nullptr;
  for (auto &stream : st->streams) {
    if (stream->pad == nullptr)
      continue;
    if (stream->format.codec == Codec::kTheora)
      return stream.get();
    if (found == nullptr)
      found = stream.get();
  }
  return found;
}

// The granule position of the first page of |stream| that ends a packet at or after byte
// |offset| (within a read's reach), and that page's offset; -1 for none.
gint64 granule_after(PmfOggDemux *demux, Stream *stream, gint64 offset, gint64 *page_offset) {
  pmf::ogg::PageSync sync;
  if (!pull_pages(demux, offset, 2 * kReadSize, &sync))
    return -1;
  gint64 granule = -1;
  gint64 at = offset;
  ogg_page page;
  for (;;) {
    const long res = ogg_sync_pageseek(sync.get(), &page);
    if (res == 0)
      break;
    if (res > 0 && guint32(ogg_page_serialno(&page)) == stream->serial &&
        ogg_page_granulepos(&page) >= 0) {
      granule = ogg_page_granulepos(&page);
      *page_offset = at;
      break;
    }
    at += res > 0 ? res : -res;
  }
  return granule;
}

// Bisects the data for the last place whose next page of |stream| ends before |time|.
gint64 bisect(PmfOggDemux *demux, Stream *stream, gint64 time, gint64 size)
    PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  gint64 low = st->data_start, high = size;
  while (high - low > kBisectEnough) {
    const gint64 middle = low + (high - low) / 2;
    gint64 page_offset = 0;
    const gint64 granule = granule_after(demux, stream, middle, &page_offset);
    const gint64 units = pmf::ogg::granule_to_units(stream->format, granule);
    if (units < 0) {
      high = middle;
      continue;
    }
    const gint64 at = pmf::ogg::units_to_time(stream->format, units) - st->base;
    if (at < time)
      low = middle;
    else
      high = middle;
  }
  return low;
}

// The offset to read from for |target|: the page before it, or for video the page before the
// key frame before it; where the first packet pushed lies in |*start_time| (that key frame, or
// |target|). Stream lock held, task paused.
gint64 place_reading(PmfOggDemux *demux, Stream *reference, gint64 target, gint64 size,
                     gint64 *start_time) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  gint64 offset = bisect(demux, reference, target, size);
  *start_time = target;
  gint64 page_offset = 0;
  const gint64 granule = granule_after(demux, reference, offset, &page_offset);
  if (reference->format.codec == Codec::kTheora && granule >= 0) {
    // The key frame's number counts frames from 1 where the granule counts them. The reading
    // starts before the page that holds the key frame's end.
    const gint64 key =
        (granule >> reference->format.granule_shift) - (reference->format.granule_counts ? 1 : 0);
    const gint64 key_time = pmf::ogg::units_to_time(reference->format, key) - st->base;
    const gint64 key_end = pmf::ogg::units_to_time(reference->format, key + 1) - st->base;
    if (key_time < target) {
      offset = bisect(demux, reference, key_end, size);
      *start_time = key_time;
    }
  }
  return offset;
}

// Reverse playback: places the reading at the next chunk, the one that ends where the chunk
// pushed last began; FALSE when nothing lies before it. Task thread, stream lock held.
bool open_chunk(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  PmfOggDemuxPrivate *priv = priv_of(demux);
  Streaming *st = streaming_of(demux);
  pmf::object_lock(demux)->lock();
  const gint64 size = priv->shared.get(demux).size;
  pmf::object_lock(demux)->unlock();
  Stream *reference = reference_stream(st);
  if (reference == nullptr || size <= 0)
    return false;
  for (;;) {
    const gint64 target = MAX(st->chunk_end - st->chunk_step, gint64(0));
    gint64 start_time = target;
    const gint64 offset = place_reading(demux, reference, target, size, &start_time);
    if (start_time < st->chunk_end || (target == 0 && st->chunk_end > 0)) {
      PMF_DEBUG_OBJECT(demux,
                       "chunk from %" PMF_TIME_FORMAT " to %" PMF_TIME_FORMAT
                       " reads from %" G_GINT64_FORMAT,
                       PMF_TIME_ARGS(start_time), PMF_TIME_ARGS(st->chunk_end), offset);
      st->chunk_start = target == 0 ? 0 : start_time;
      st->sync_offset = offset;
      st->read_offset = offset;
      restart_streams(demux);
      for (auto &stream : st->streams)
        stream->past_chunk = false;
      st->chunk_open = true;
      return true;
    }
    if (target == 0)
      return false;
    st->chunk_step *= 2;
  }
}

// Reverse playback: whether every pad has passed the chunk's end. Stream lock held.
bool chunk_done(Streaming *st) {
  for (auto &stream : st->streams) {
    if (stream->pad && !stream->eos && !stream->past_chunk)
      return false;
  }
  return true;
}

// Reverse playback: the chunk is read; the next one follows (OK), or the end once the
// segment's start is reached (UNEXPECTED). Task thread, stream lock held.
PmfFlowReturn close_chunk(PmfOggDemux *demux) PMF_REQUIRES(SinkStreamLock::of(demux)) {
  Streaming *st = streaming_of(demux);
  push_timed(demux, true);
  st->chunk_open = false;
  if (st->chunk_start <= base_of(demux)->segment.start)
    return PMF_FLOW_UNEXPECTED;
  st->chunk_end = st->chunk_start;
  st->chunk_step = kChunkStep;
  return PMF_FLOW_OK;
}

// Pull mode, before the first block: the size upstream gives (-1 unknown). Task thread.
PmfFlowReturn open(PmfBaseDemux *base) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (!pmf_pad_query_peer_duration(base->sinkpad, &format, &size) || format != PMF_FORMAT_BYTES)
    size = -1;
  pmf::MutexGuard guard(pmf::object_lock(demux));
  priv_of(demux)->shared.get(demux).size = size;
  return PMF_FLOW_OK;
}

// Pull mode: reads the next block; at the end what waits is pushed first. Task thread, stream
// lock held.
PmfFlowReturn read_packet(PmfBaseDemux *base) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  streaming_entered(demux);
  Streaming *st = streaming_of(demux);
  // Each pad sends the segment before its first buffer (Stream::segment_pending), a pad of a
  // later chain too; the base sends none of its own.
  base->need_segment = FALSE;
  const bool reverse = base->segment.rate < 0.0;
  if (reverse && !st->chunk_open && !open_chunk(demux)) {
    push_timed(demux, true);
    return PMF_FLOW_UNEXPECTED;
  }
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret =
      pmf_pad_pull_range(base->sinkpad, guint64(st->read_offset), kReadSize, &buffer);
  if (ret == PMF_FLOW_OK && PMF_BUFFER_SIZE(buffer) == 0) {
    pmf_buffer_unref(buffer);
    ret = PMF_FLOW_UNEXPECTED;
  }
  if (ret == PMF_FLOW_UNEXPECTED) {
    PMF_DEBUG_OBJECT(demux, "end of input at %" G_GINT64_FORMAT, st->read_offset);
    if (reverse && st->any_pads)
      return close_chunk(demux);
    // With no stream at all the error is posted.
    return finish_input(demux) ? PMF_FLOW_UNEXPECTED : PMF_FLOW_CUSTOM_ERROR;
  }
  if (ret != PMF_FLOW_OK)
    return ret;
  st->read_offset += PMF_BUFFER_SIZE(buffer);
  ret = take_bytes(demux, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  if (ret == PMF_FLOW_OK && reverse && chunk_done(st))
    return close_chunk(demux);
  if (ret == PMF_FLOW_UNEXPECTED)
    push_timed(demux, true);
  return ret;
}

// Pull mode: places the reading for |segment|, forwards from the page before its start (for
// video the key frame before it) or backwards in chunks from its stop (the duration where it
// has none). Only the first chain seeks. The seeking thread, the task stopped, the stream
// lock held.
gboolean seek(PmfBaseDemux *base, PmfSegment *segment) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  streaming_entered(demux);
  PmfOggDemuxPrivate *priv = priv_of(demux);
  Streaming *st = streaming_of(demux);
  pmf::object_lock(demux)->lock();
  const gint64 size = priv->shared.get(demux).size, duration = priv->shared.get(demux).duration;
  pmf::object_lock(demux)->unlock();
  Stream *reference = reference_stream(st);
  bool ok = reference != nullptr && st->chain_offset == 0 && st->data_start >= 0;
  gint64 target = MAX(segment->start, gint64(0));
  if (duration >= 0)
    target = MIN(target, duration);
  gint64 stop = segment->stop;
  const bool reverse = segment->rate < 0.0;
  if (reverse) {
    // Backwards from the stop, which must be known.
    if (stop < 0 || (duration >= 0 && stop > duration))
      stop = duration;
    ok = ok && stop >= target;
  }
  if (!ok)
    return FALSE;
  if (reverse) {
    st->chunk_end = stop;
    st->chunk_step = kChunkStep;
    st->chunk_open = false;
  } else {
    gint64 start_time = target;
    const gint64 offset = place_reading(demux, reference, target, size, &start_time);
    PMF_DEBUG_OBJECT(demux, "seek to %" PMF_TIME_FORMAT " reads from %" G_GINT64_FORMAT,
                     PMF_TIME_ARGS(target), offset);
    st->sync_offset = offset;
    st->read_offset = offset;
  }
  segment->start = segment->time = target;
  segment->stop = stop;
  segment->last_stop = reverse ? stop : target;
  restart_streams(demux);
  for (auto &stream : st->streams)
    stream->segment_pending = true;
  pmf::MutexGuard guard(pmf::object_lock(demux));
  priv->shared.get(demux).position = segment->last_stop;
  return TRUE;
}

PmfBaseDemuxClass *demux_parent_class() {
  return PMF_BASE_DEMUX_CLASS(pmf_ogg_demux_parent_class);
}

// A seek in time from the start, pull mode only, taken once per sequence number (each pad's
// downstream sends it); QoS and navigation stop here; the rest goes to the base. Application
// thread.
gboolean src_event(PmfBaseDemux *base, PmfPad *pad, PmfEvent *event) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  PmfOggDemuxPrivate *priv = priv_of(demux);
  if (pmf::demux_drops_event(event)) {
    pmf_event_unref(event);
    return FALSE;
  }
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return demux_parent_class()->src_event(base, pad, event);
  gdouble rate;
  PmfFormat format;
  PmfSeekType start_type;
  pmf_event_parse_seek(event, &rate, &format, nullptr, &start_type, nullptr, nullptr, nullptr);
  const bool pull = pmf_base_demux_is_pull_mode(base);
  const guint32 seqnum = pmf_event_get_seqnum(event);
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    Shared &shared = priv->shared.get(demux);
    if (format != PMF_FORMAT_TIME || rate == 0.0 || !pull || shared.size <= 0 ||
        start_type != PMF_SEEK_TYPE_SET) {
      PMF_DEBUG_OBJECT(demux, "seek refused: format %d, rate %g, pull %d", format, rate, pull);
      pmf_event_unref(event);
      return FALSE;
    }
    if (shared.seek_seqnum_valid && shared.seek_seqnum == seqnum) {
      pmf_event_unref(event);
      return shared.last_seek_result;
    }
    shared.seek_seqnum = seqnum;
    shared.seek_seqnum_valid = true;
  }
  const gboolean res = demux_parent_class()->src_event(base, pad, event);
  pmf::MutexGuard guard(pmf::object_lock(demux));
  priv->shared.get(demux).last_seek_result = res;
  return res;
}

// The duration in time from the last page (-1 unknown). Any thread.
gint64 duration(PmfBaseDemux *base) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  pmf::MutexGuard guard(pmf::object_lock(demux));
  return priv_of(demux)->shared.get(demux).duration;
}

// The time of the last buffer pushed (-1 none yet). Any thread.
gint64 position(PmfBaseDemux *base) noexcept {
  PmfOggDemux *demux = PMF_OGG_DEMUX(base);
  pmf::MutexGuard guard(pmf::object_lock(demux));
  return priv_of(demux)->shared.get(demux).position;
}

// Seeks are taken in pull mode once the duration is known. Any thread.
gboolean seekable(PmfBaseDemux *base) noexcept {
  return pmf_base_demux_is_pull_mode(base) && duration(base) >= 0;
}

void finalize(GObject *object) noexcept {
  pmf_ogg_demux_private_delete(PMF_OGG_DEMUX(object));
  G_OBJECT_CLASS(pmf_ogg_demux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ogg_demux_class_init(PmfOggDemuxClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfBaseDemuxClass *demux_class = PMF_BASE_DEMUX_CLASS(klass);
  demux_class->start = start_or_stop;
  demux_class->stop = start_or_stop;
  demux_class->open = open;
  demux_class->read_packet = read_packet;
  demux_class->seek = seek;
  demux_class->duration = duration;
  demux_class->seekable = seekable;
  demux_class->position = position;
  demux_class->chain = chain;
  demux_class->sink_event = sink_event;
  demux_class->src_event = src_event;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Ogg demuxer", "Codec/Demuxer",
                                       "demux ogg streams (info about ogg: http://xiph.org)",
                                       "Plumora developers");
}

static void pmf_ogg_demux_init(PmfOggDemux *demux) {
  pmf_ogg_demux_private_new(demux);
}
