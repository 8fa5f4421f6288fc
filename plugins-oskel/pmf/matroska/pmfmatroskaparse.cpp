// PmfMatroskaParse: top-level EBML elements read at byte offsets, from pulled ranges or from
// what upstream pushed; clusters found by their headers, also for seeks. The demuxer base runs
// the pull-mode task, takes the seeks, sends the segment and the end of the stream and answers
// the queries.
#include "plugins-oskel/pmf/matroska/pmfmatroskaparse.h"

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfstreamheader.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins-oskel/pmf/matroska/ebmlread.h"

PMF_DEBUG_CATEGORY_STATIC(pmf_matroska_parse_debug);
#define PMF_CAT_DEFAULT pmf_matroska_parse_debug

namespace {

using pmf::matroska::ElementHeader;

constexpr const char *kCaps = "video/x-matroska; video/webm; audio/x-matroska";
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));

// No element we pass on may be larger; a bigger one is taken for damage.
constexpr guint64 kMaxElementSize = 256 * 1024 * 1024;
// Bytes of a cluster's body read to find its timecode.
constexpr guint kTimecodeReach = 64;

struct Cluster {
  gint64 time;  // nanoseconds
  gint64 offset;
  gint64 total;  // header and body
};

enum class Got { kOk, kNeedData, kError };

// What the position query reads, guarded by the object lock: the time of the last cluster
// passed on or sought to (-1 before the first).
struct Shared {
  gint64 position = -1;
};

// The parsing state is the sink pad's stream lock's: held by the base's task, by upstream's
// pushes and events and by seeks once the task is stopped.
struct PmfMatroskaParsePrivate {
  // Push mode: the input from |adapter_offset| on.
  PmfAdapter *adapter PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = nullptr;
  gint64 adapter_offset PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = 0;
  bool upstream_ended PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = false;
  // Push mode: the flow that ended the stream; what comes after it is refused with it.
  PmfFlowReturn chain_result PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = PMF_FLOW_OK;
  bool in_header PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = true;
  // The offset of the next element to read.
  gint64 offset PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = 0;
  std::string doc_type PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad));
  guint64 timecode_scale PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = 1000000;
  bool discont PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = true;
  // The flow of the step's failed pull.
  PmfFlowReturn read_flow PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = PMF_FLOW_OK;
  // The clusters seen, in file order, and the header's end.
  std::vector<Cluster> index PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad));
  gint64 first_cluster PMF_GUARDED_BY_OWNER(PMF_PAD_GET_STREAM_LOCK(sinkpad)) = -1;

  pmf::ObjectLocked<Shared> locked;
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfMatroskaParse, pmf_matroska_parse, PMF_TYPE_BASE_DEMUX)
PMF_DEFINE_CXX_PRIVATE(PmfMatroskaParse, pmf_matroska_parse, PmfMatroskaParsePrivate)

namespace {

PmfMatroskaParsePrivate *priv_of(PmfMatroskaParse *parse) {
  return static_cast<PmfMatroskaParsePrivate *>(pmf_matroska_parse_get_instance_private(parse));
}

PmfBaseDemux *base_of(PmfMatroskaParse *parse) {
  return PMF_BASE_DEMUX_CAST(parse);
}

// After the base's state went back to its start, the pads inactive. Application thread.
gboolean stop(PmfBaseDemux *demux) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(demux);
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  pmf_adapter_clear(priv->adapter);
  priv->adapter_offset = 0;
  priv->upstream_ended = false;
  priv->chain_result = PMF_FLOW_OK;
  priv->in_header = true;
  priv->offset = 0;
  priv->doc_type.clear();
  priv->timecode_scale = 1000000;
  priv->discont = true;
  priv->read_flow = PMF_FLOW_OK;
  priv->index.clear();
  priv->first_cluster = -1;
  pmf::MutexGuard guard(pmf::object_lock(parse));
  priv->locked.get(parse).position = -1;
  return TRUE;
}

// Up to |size| bytes of the input at |offset| into |out|: fewer only at its end. Push mode
// answers kNeedData until upstream pushed them. Stream lock held.
Got read(PmfMatroskaParse *parse, gint64 offset, guint64 size, std::vector<guint8> *out) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  out->clear();
  if (size == 0)
    return Got::kOk;
  if (pmf_base_demux_is_pull_mode(base_of(parse))) {
    PmfBuffer *buffer = nullptr;
    const PmfFlowReturn ret =
        pmf_pad_pull_range(base_of(parse)->sinkpad, guint64(offset), guint(size), &buffer);
    if (ret == PMF_FLOW_UNEXPECTED)
      return Got::kOk;
    if (ret != PMF_FLOW_OK) {
      priv->read_flow = ret;
      return Got::kError;
    }
    out->assign(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
    pmf_buffer_unref(buffer);
    return Got::kOk;
  }
  const gint64 end = priv->adapter_offset + pmf_adapter_available(priv->adapter);
  if (offset < priv->adapter_offset)
    return Got::kError;
  if (offset + gint64(size) > end && !priv->upstream_ended)
    return Got::kNeedData;
  const gint64 have = MIN(gint64(size), end - offset);
  if (have > 0) {
    out->resize(size_t(have));
    pmf_adapter_copy(priv->adapter, out->data(), guint(offset - priv->adapter_offset), guint(have));
  }
  return Got::kOk;
}

// The flow a failed read ends the step with: its pull's (flushing, upstream's error), or an
// error. Stream lock held.
PmfFlowReturn read_failure(const PmfMatroskaParsePrivate *priv) {
  return priv->read_flow != PMF_FLOW_OK ? priv->read_flow : PMF_FLOW_ERROR;
}

// The element header at |offset|; |end| when the input ends there. Stream lock held.
Got read_header(PmfMatroskaParse *parse, gint64 offset, ElementHeader *header, bool *end) {
  std::vector<guint8> bytes;
  // Near the end of the input fewer bytes than the longest header may be there.
  Got got = read(parse, offset, pmf::matroska::kMaxHeaderSize, &bytes);
  if (got == Got::kNeedData && !priv_of(parse)->upstream_ended) {
    const gint64 end_of_data =
        priv_of(parse)->adapter_offset + pmf_adapter_available(priv_of(parse)->adapter);
    if (end_of_data - offset >= 2) {
      bytes.resize(size_t(MIN(end_of_data - offset, gint64(pmf::matroska::kMaxHeaderSize))));
      pmf_adapter_copy(priv_of(parse)->adapter, bytes.data(),
                       guint(offset - priv_of(parse)->adapter_offset), guint(bytes.size()));
      const auto h = pmf::matroska::read_element_header(bytes);
      if (h) {
        *header = *h;
        *end = false;
        return Got::kOk;
      }
    }
    return Got::kNeedData;
  }
  if (got != Got::kOk)
    return got;
  *end = bytes.empty();
  if (*end)
    return Got::kOk;
  const auto h = pmf::matroska::read_element_header(bytes);
  if (!h) {
    PMF_ELEMENT_ERROR(parse, STREAM, DEMUX, (NULL),
                      ("no element header at offset %" G_GINT64_FORMAT, offset));
    return Got::kError;
  }
  *header = *h;
  return Got::kOk;
}

// The size of the cluster at |offset| whose size is unknown: up to the next top-level element
// or the end of the input. Stream lock held.
Got unknown_cluster_size(PmfMatroskaParse *parse, gint64 offset, const ElementHeader &cluster,
                         gint64 *total) {
  gint64 at = offset + cluster.header_size;
  for (;;) {
    ElementHeader child;
    bool end = false;
    const Got got = read_header(parse, at, &child, &end);
    if (got == Got::kError) {
      // Damage inside the cluster ends it there.
      break;
    }
    if (got != Got::kOk)
      return got;
    if (end || child.unknown_size || pmf::matroska::is_top_level_id(child.id))
      break;
    at += child.header_size + gint64(child.size);
  }
  *total = at - offset;
  return Got::kOk;
}

// Passes |bytes| from |offset| on, after the segment when one is due. Stream lock held.
PmfFlowReturn push_bytes(PmfMatroskaParse *parse, std::vector<guint8> &bytes, gint64 offset,
                         PmfClockTime time, bool in_caps) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  PmfBaseDemux *demux = base_of(parse);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  PMF_BUFFER_OFFSET(buffer) = guint64(offset);
  PMF_BUFFER_TIMESTAMP(buffer) = time;
  if (in_caps)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS);
  if (demux->need_segment)
    pmf_base_demux_push_segment(demux);
  if (priv->discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    priv->discont = false;
  }
  if (PMF_CLOCK_TIME_IS_VALID(time)) {
    pmf::MutexGuard guard(pmf::object_lock(parse));
    priv->locked.get(parse).position = gint64(time);
    demux->segment.last_stop = gint64(time);
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(parse->srcpad));
  return pmf_base_demux_push(demux, parse->srcpad, buffer);
}

// The header is complete at |priv->offset|: caps with it, then it goes out.
PmfFlowReturn push_header(PmfMatroskaParse *parse) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  std::vector<guint8> bytes;
  if (read(parse, 0, guint64(priv->offset), &bytes) != Got::kOk)
    return read_failure(priv);
  if (gint64(bytes.size()) != priv->offset)
    return PMF_FLOW_ERROR;
  PmfBuffer *header = pmf_buffer_new_and_alloc(guint(bytes.size()));
  memcpy(PMF_BUFFER_DATA(header), bytes.data(), bytes.size());
  PmfCaps *caps =
      pmf_caps_new_simple(priv->doc_type == "webm" ? "video/webm" : "video/x-matroska", NULL, NULL);
  pmf_base_caps_set_streamheader(caps, &header, 1);
  pmf_buffer_unref(header);
  pmf_pad_set_caps(parse->srcpad, caps);
  pmf_caps_unref(caps);
  priv->in_header = false;
  priv->first_cluster = priv->offset;
  return push_bytes(parse, bytes, 0, PMF_CLOCK_TIME_NONE, true);
}

void note_cluster(PmfMatroskaParsePrivate *priv, const Cluster &cluster) {
  if (priv->index.empty() || cluster.offset > priv->index.back().offset)
    priv->index.push_back(cluster);
}

// Reads the element at the current offset and passes it on (or, in the header, takes it in).
// |need_data| in push mode before its bytes came, |done| at the end of the input.
PmfFlowReturn step(PmfMatroskaParse *parse, bool *need_data, bool *done) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  *need_data = false;
  *done = false;
  // A pull that failed before (flushed by a seek) says nothing of this step's reads.
  priv->read_flow = PMF_FLOW_OK;
  const gint64 offset = priv->offset;
  ElementHeader header;
  bool end = false;
  Got got = read_header(parse, offset, &header, &end);
  if (got == Got::kNeedData) {
    *need_data = true;
    return PMF_FLOW_OK;
  }
  if (got == Got::kError)
    return read_failure(priv);
  if (end) {
    if (priv->in_header) {
      PMF_ELEMENT_ERROR(
          parse, STREAM, DEMUX, (NULL),
          ("the input ended at %" G_GINT64_FORMAT " before its first cluster", offset));
      return PMF_FLOW_ERROR;
    }
    *done = true;
    return PMF_FLOW_OK;
  }
  if (offset == 0 && header.id != pmf::matroska::kEbmlHeaderId) {
    PMF_ELEMENT_ERROR(parse, STREAM, WRONG_TYPE, (NULL), ("the input starts with no EBML header"));
    return PMF_FLOW_ERROR;
  }
  if (header.id == pmf::matroska::kSegmentId) {
    // Its children follow: the segment's own header is passed on with what comes before.
    if (!priv->in_header) {
      std::vector<guint8> bytes;
      if (read(parse, offset, header.header_size, &bytes) != Got::kOk)
        return read_failure(priv);
      priv->offset += header.header_size;
      return push_bytes(parse, bytes, offset, PMF_CLOCK_TIME_NONE, false);
    }
    priv->offset += header.header_size;
    return PMF_FLOW_OK;
  }
  if (priv->in_header && header.id == pmf::matroska::kClusterId)
    return push_header(parse);
  gint64 total = header.header_size + gint64(header.size);
  if (header.unknown_size) {
    if (header.id != pmf::matroska::kClusterId) {
      PMF_ELEMENT_ERROR(
          parse, STREAM, DEMUX, (NULL),
          ("element %x of unknown size at offset %" G_GINT64_FORMAT, header.id, offset));
      return PMF_FLOW_ERROR;
    }
    got = unknown_cluster_size(parse, offset, header, &total);
    if (got == Got::kNeedData) {
      *need_data = true;
      return PMF_FLOW_OK;
    }
    if (got != Got::kOk)
      return PMF_FLOW_ERROR;
  }
  if (header.size > kMaxElementSize) {
    PMF_ELEMENT_ERROR(
        parse, STREAM, DEMUX, (NULL),
        ("element %x at offset %" G_GINT64_FORMAT " claims %" G_GUINT64_FORMAT " bytes", header.id,
         offset, header.size));
    return PMF_FLOW_ERROR;
  }
  std::vector<guint8> bytes;
  got = read(parse, offset, guint64(total), &bytes);
  if (got == Got::kNeedData) {
    *need_data = true;
    return PMF_FLOW_OK;
  }
  if (got != Got::kOk)
    return read_failure(priv);
  // An element cut by the end of the input goes on as it is.
  priv->offset += gint64(bytes.size());
  if (gint64(bytes.size()) < total)
    PMF_DEBUG_OBJECT(parse, "element %x cut short by the end of the input", header.id);
  const std::span<const std::uint8_t> body =
      std::span<const std::uint8_t>(bytes).subspan(MIN(bytes.size(), size_t(header.header_size)));
  if (priv->in_header) {
    if (header.id == pmf::matroska::kEbmlHeaderId) {
      priv->doc_type = pmf::matroska::read_doc_type(body);
    } else if (header.id == pmf::matroska::kInfoId) {
      const pmf::matroska::SegmentInfo info = pmf::matroska::read_segment_info(body);
      priv->timecode_scale = info.timecode_scale;
      const gint64 duration =
          info.duration >= 0 ? gint64(info.duration * double(info.timecode_scale)) : -1;
      // The segment runs to the end of the file, which the base's queries and seeks know.
      PmfBaseDemux *demux = base_of(parse);
      pmf::MutexGuard guard(pmf::object_lock(parse));
      demux->segment.duration = duration;
      demux->segment.stop = duration;
    }
    return PMF_FLOW_OK;
  }
  PmfClockTime time = PMF_CLOCK_TIME_NONE;
  if (header.id == pmf::matroska::kClusterId) {
    const auto timecode = pmf::matroska::read_cluster_timecode(body);
    if (timecode && *timecode <= G_MAXUINT64 / priv->timecode_scale) {
      time = *timecode * priv->timecode_scale;
      note_cluster(priv, Cluster{gint64(time), offset, gint64(bytes.size())});
    }
  }
  return push_bytes(parse, bytes, offset, time, false);
}

// Push mode: the end of the input (OK) or a flow that ends the stream. Stream lock held.
void end_stream(PmfMatroskaParse *parse, PmfFlowReturn ret) {
  PmfBaseDemux *demux = base_of(parse);
  PmfEvent *eos =
      pmf::detail::end_task(PMF_ELEMENT(parse), &demux->segment,
                            ret == PMF_FLOW_OK ? PMF_FLOW_UNEXPECTED : ret, std::nullopt);
  if (eos)
    pmf_base_demux_push_event(demux, eos);
}

// Pull mode: what comes before the first cluster, taken in and passed on as the header. Task
// thread, stream lock held.
PmfFlowReturn open(PmfBaseDemux *demux) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(demux);
  while (priv_of(parse)->in_header) {
    bool need_data = false, done = false;
    const PmfFlowReturn ret = step(parse, &need_data, &done);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

// Pull mode: the next element; UNEXPECTED at the end of the input. Task thread, stream lock
// held.
PmfFlowReturn read_packet(PmfBaseDemux *demux) noexcept {
  bool need_data = false, done = false;
  const PmfFlowReturn ret = step(PMF_MATROSKA_PARSE(demux), &need_data, &done);
  return ret == PMF_FLOW_OK && done ? PMF_FLOW_UNEXPECTED : ret;
}

// Push mode: every element the input completes. Stream lock held.
PmfFlowReturn take_available(PmfMatroskaParse *parse) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  for (;;) {
    bool need_data = false, done = false;
    const PmfFlowReturn ret = step(parse, &need_data, &done);
    // What was passed on leaves the adapter; the header stays until it went out.
    if (!priv->in_header && priv->offset > priv->adapter_offset) {
      const gint64 drop =
          MIN(priv->offset - priv->adapter_offset, gint64(pmf_adapter_available(priv->adapter)));
      pmf_adapter_flush(priv->adapter, guint(drop));
      priv->adapter_offset += drop;
    }
    if (ret != PMF_FLOW_OK)
      return ret;
    if (need_data)
      return PMF_FLOW_OK;
    if (done)
      return PMF_FLOW_UNEXPECTED;
  }
}

// Push mode. Streaming thread, stream lock held.
PmfFlowReturn chain(PmfBaseDemux *demux, PmfBuffer *buffer) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(demux);
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  if (priv->chain_result != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return priv->chain_result;
  }
  pmf_adapter_push(priv->adapter, buffer);
  PmfFlowReturn ret = take_available(parse);
  if (ret == PMF_FLOW_UNEXPECTED)
    ret = PMF_FLOW_OK;  // the rest waits for the end of the stream
  if (ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED) {
    end_stream(parse, ret);
    priv->chain_result = ret;
  }
  return ret;
}

// Push mode. Streaming thread (serialized events, stream lock held), any thread (flush start).
gboolean sink_event(PmfBaseDemux *demux, PmfEvent *event) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(demux);
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      pmf_event_unref(event);
      if (priv->chain_result == PMF_FLOW_OK || priv->chain_result == PMF_FLOW_NOT_LINKED) {
        priv->upstream_ended = true;
        const PmfFlowReturn ret = take_available(parse);
        end_stream(parse, ret == PMF_FLOW_UNEXPECTED ? PMF_FLOW_OK : ret);
      }
      return TRUE;
    case PMF_EVENT_NEWSEGMENT:
      // Upstream's segment is in bytes; ours, in time, goes with the first buffer.
      pmf_event_unref(event);
      return TRUE;
    default:
      return PMF_BASE_DEMUX_CLASS(pmf_matroska_parse_parent_class)->sink_event(demux, event);
  }
}

// Adds the cluster at or after |at| (past what lies between clusters: void, cues) to the index;
// false when there is none. Stream lock held, task paused.
bool index_next_cluster(PmfMatroskaParse *parse, gint64 at) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  ElementHeader header;
  bool end = false;
  for (;;) {
    if (read_header(parse, at, &header, &end) != Got::kOk || end)
      return false;
    if (header.id == pmf::matroska::kClusterId)
      break;
    if (header.unknown_size)
      return false;
    at += header.header_size + gint64(header.size);
  }
  gint64 total = header.header_size + gint64(header.size);
  if (header.unknown_size && unknown_cluster_size(parse, at, header, &total) != Got::kOk)
    return false;
  std::vector<guint8> bytes;
  if (read(parse, at, header.header_size + kTimecodeReach, &bytes) != Got::kOk)
    return false;
  const auto timecode = pmf::matroska::read_cluster_timecode(
      std::span<const std::uint8_t>(bytes).subspan(MIN(bytes.size(), size_t(header.header_size))));
  if (!timecode || *timecode > G_MAXUINT64 / priv->timecode_scale)
    return false;
  note_cluster(priv, Cluster{gint64(*timecode * priv->timecode_scale), at, total});
  return true;
}

// The cluster to restart at for |time|: the last one that starts at or before it, found in
// the index or by reading on from its last cluster's end. Stream lock held, task paused.
const Cluster *find_cluster(PmfMatroskaParse *parse, gint64 time) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  if (priv->index.empty() && !index_next_cluster(parse, priv->first_cluster))
    return nullptr;
  while (priv->index.back().time < time) {
    const size_t known = priv->index.size();
    if (!index_next_cluster(parse, priv->index.back().offset + priv->index.back().total) ||
        priv->index.size() == known)
      break;
  }
  const Cluster *found = &priv->index.front();
  for (const Cluster &cluster : priv->index) {
    if (cluster.time <= time)
      found = &cluster;
  }
  return found;
}

// Pull mode: the reading restarts at the cluster that holds |segment|'s start, once the header
// was read; the segment then starts at that cluster's time and runs to the end of the file.
// The seeking thread, the task stopped and the stream lock held.
gboolean seek(PmfBaseDemux *demux, PmfSegment *segment) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(demux);
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  if (priv->in_header)
    return FALSE;
  const Cluster *cluster = find_cluster(parse, MAX(segment->start, gint64(0)));
  if (!cluster)
    return FALSE;
  PMF_DEBUG_OBJECT(parse, "seek to %" PMF_TIME_FORMAT ": cluster at %" G_GINT64_FORMAT,
                   PMF_TIME_ARGS(segment->start), cluster->offset);
  priv->offset = cluster->offset;
  priv->discont = true;
  segment->start = segment->time = segment->last_stop = cluster->time;
  segment->stop = segment->duration;
  pmf::MutexGuard guard(pmf::object_lock(parse));
  priv->locked.get(parse).position = cluster->time;
  return TRUE;
}

// Seeks the parser cannot take are refused before the base stops anything: backwards, or to a
// start not given from the start of the file. Any thread.
gboolean src_event(PmfBaseDemux *demux, PmfPad *pad, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    const pmf::detail::SeekRequest seek(event);
    if (seek.rate < 0 || seek.start_type != PMF_SEEK_TYPE_SET) {
      PMF_DEBUG_OBJECT(demux, "refusing a seek backwards or from elsewhere than the start");
      pmf_event_unref(event);
      return FALSE;
    }
  }
  return PMF_BASE_DEMUX_CLASS(pmf_matroska_parse_parent_class)->src_event(demux, pad, event);
}

// The duration from the segment information, -1 while unknown. Any thread.
gint64 duration(PmfBaseDemux *demux) noexcept {
  pmf::MutexGuard guard(pmf::object_lock(demux));
  return demux->segment.duration;
}

// The time of the last cluster passed on or sought to, -1 before the first. Any thread.
gint64 position(PmfBaseDemux *demux) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(demux);
  pmf::MutexGuard guard(pmf::object_lock(parse));
  return priv_of(parse)->locked.get(parse).position;
}

void finalize(GObject *object) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(object);
  g_object_unref(priv_of(parse)->adapter);
  pmf_matroska_parse_private_delete(parse);
  G_OBJECT_CLASS(pmf_matroska_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_matroska_parse_class_init(PmfMatroskaParseClass *klass) {
  if (pmf_matroska_parse_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_matroska_parse_debug, "matroskaparse", 0, "EBML stream parser");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Matroska parser", "Codec/Parser",
                                       "Parses Matroska/WebM streams into video/audio/subtitles",
                                       "Plumora developers");
  PmfBaseDemuxClass *demux_class = PMF_BASE_DEMUX_CLASS(klass);
  demux_class->stop = stop;
  demux_class->open = open;
  demux_class->read_packet = read_packet;
  demux_class->seek = seek;
  demux_class->duration = duration;
  demux_class->position = position;
  demux_class->chain = chain;
  demux_class->sink_event = sink_event;
  demux_class->src_event = src_event;
}

static void pmf_matroska_parse_init(PmfMatroskaParse *parse) {
  parse->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_base_demux_add_src_pad(PMF_BASE_DEMUX_CAST(parse), parse->srcpad);
  PmfMatroskaParsePrivate *priv = pmf_matroska_parse_private_new(parse);
  priv->adapter = pmf_adapter_new();
}
