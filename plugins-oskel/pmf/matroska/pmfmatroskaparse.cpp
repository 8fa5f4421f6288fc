// PmfMatroskaParse: top-level EBML elements read at byte offsets, from pulled ranges or from
// what upstream pushed; clusters found by their headers, also for seeks.
#include "plugins-oskel/pmf/matroska/pmfmatroskaparse.h"

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfdemuxsrc.h>
#include <pmf/base/pmfstreamheader.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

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

// What queries and pushes from upstream read, guarded by the object lock.
struct Shared {
  bool pull = false;
  gint64 duration = -1;
  gint64 position = -1;
  PmfFlowReturn chain_result = PMF_FLOW_OK;
};

struct PmfMatroskaParsePrivate {
  // The stream lock: held by the task's steps, by upstream's pushes and by seeks once the
  // task is paused. It guards everything down to |index|.
  PmfRecMutex stream_lock;
  PmfTask *task = nullptr;
  PmfAdapter *adapter = nullptr;  // push mode: the input from |adapter_offset| on
  gint64 adapter_offset = 0;
  bool upstream_ended = false;
  bool in_header = true;
  gint64 offset = 0;  // of the next element to read
  std::string doc_type;
  guint64 timecode_scale = 1000000;
  bool segment_pending = true;
  gint64 segment_start = 0;
  bool discont = true;
  PmfFlowReturn read_flow = PMF_FLOW_OK;  // of a failed pull
  std::vector<Cluster> index;             // clusters seen, in file order
  gint64 first_cluster = -1;              // the header's end

  pmf::ObjectLocked<Shared> locked;
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfMatroskaParse, pmf_matroska_parse, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfMatroskaParse, pmf_matroska_parse, PmfMatroskaParsePrivate)

namespace {

PmfMatroskaParsePrivate *priv_of(PmfMatroskaParse *parse) {
  return static_cast<PmfMatroskaParsePrivate *>(pmf_matroska_parse_get_instance_private(parse));
}

void reset(PmfMatroskaParse *parse) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  pmf_adapter_clear(priv->adapter);
  priv->adapter_offset = 0;
  priv->upstream_ended = false;
  priv->in_header = true;
  priv->offset = 0;
  priv->doc_type.clear();
  priv->timecode_scale = 1000000;
  priv->segment_pending = true;
  priv->segment_start = 0;
  priv->discont = true;
  priv->read_flow = PMF_FLOW_OK;
  priv->index.clear();
  priv->first_cluster = -1;
  pmf::object_lock(parse)->lock();
  priv->locked.get(parse).duration = -1;
  priv->locked.get(parse).position = -1;
  priv->locked.get(parse).chain_result = PMF_FLOW_OK;
  pmf::object_lock(parse)->unlock();
}

bool is_pull(PmfMatroskaParse *parse) {
  pmf::object_lock(parse)->lock();
  const bool pull = priv_of(parse)->locked.get(parse).pull;
  pmf::object_lock(parse)->unlock();
  return pull;
}

// Up to |size| bytes of the input at |offset| into |out|: fewer only at its end. Push mode
// answers kNeedData until upstream pushed them. Stream lock held.
Got read(PmfMatroskaParse *parse, gint64 offset, guint64 size, std::vector<guint8> *out) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  out->clear();
  if (size == 0)
    return Got::kOk;
  if (is_pull(parse)) {
    PmfBuffer *buffer = nullptr;
    const PmfFlowReturn ret =
        pmf_pad_pull_range(parse->sinkpad, guint64(offset), guint(size), &buffer);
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

PmfFlowReturn push_bytes(PmfMatroskaParse *parse, std::vector<guint8> &bytes, gint64 offset,
                         PmfClockTime time, bool in_caps) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  PMF_BUFFER_OFFSET(buffer) = guint64(offset);
  PMF_BUFFER_TIMESTAMP(buffer) = time;
  if (in_caps)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS);
  if (priv->segment_pending) {
    priv->segment_pending = false;
    pmf::object_lock(parse)->lock();
    const gint64 duration = priv->locked.get(parse).duration;
    pmf::object_lock(parse)->unlock();
    pmf_pad_push_event(parse->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, priv->segment_start,
                                                 duration, priv->segment_start));
  }
  if (priv->discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    priv->discont = false;
  }
  if (PMF_CLOCK_TIME_IS_VALID(time)) {
    pmf::object_lock(parse)->lock();
    priv->locked.get(parse).position = gint64(time);
    pmf::object_lock(parse)->unlock();
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(parse->srcpad));
  return pmf_pad_push(parse->srcpad, buffer);
}

// The header is complete at |priv->offset|: caps with it, then it goes out.
PmfFlowReturn push_header(PmfMatroskaParse *parse) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  std::vector<guint8> bytes;
  if (read(parse, 0, guint64(priv->offset), &bytes) != Got::kOk ||
      gint64(bytes.size()) != priv->offset)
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
  const gint64 offset = priv->offset;
  ElementHeader header;
  bool end = false;
  Got got = read_header(parse, offset, &header, &end);
  if (got == Got::kNeedData) {
    *need_data = true;
    return PMF_FLOW_OK;
  }
  if (got == Got::kError)
    return priv->read_flow != PMF_FLOW_OK ? priv->read_flow : PMF_FLOW_ERROR;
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
        return PMF_FLOW_ERROR;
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
    return priv->read_flow != PMF_FLOW_OK ? priv->read_flow : PMF_FLOW_ERROR;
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
      pmf::object_lock(parse)->lock();
      priv->locked.get(parse).duration =
          info.duration >= 0 ? gint64(info.duration * double(info.timecode_scale)) : -1;
      pmf::object_lock(parse)->unlock();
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

// The end of the input, or a flow that ends the stream. Stream lock held.
void end_stream(PmfMatroskaParse *parse, PmfFlowReturn ret) {
  if (pmf::detail::flow_is_fatal(ret))
    pmf::detail::post_flow_error(PMF_ELEMENT(parse), ret);
  if (ret == PMF_FLOW_OK || ret == PMF_FLOW_UNEXPECTED || pmf::detail::flow_is_fatal(ret))
    pmf_pad_push_event(parse->srcpad, pmf_event_new_eos());
}

// Pull mode: one element. Task thread, stream lock held.
void parse_loop(gpointer data) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(data);
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  bool need_data = false, done = false;
  const PmfFlowReturn ret = step(parse, &need_data, &done);
  if (ret == PMF_FLOW_OK && !done)
    return;
  PMF_DEBUG_OBJECT(parse, "pausing task, %s", done ? "end of input" : pmf_flow_get_name(ret));
  pmf_task_pause(priv->task);
  end_stream(parse, done ? PMF_FLOW_OK : ret);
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

PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(PMF_PAD_PARENT(pad));
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  pmf::object_lock(parse)->lock();
  const PmfFlowReturn result = priv->locked.get(parse).chain_result;
  pmf::object_lock(parse)->unlock();
  if (result != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return result;
  }
  pmf_rec_mutex_lock(&priv->stream_lock);
  pmf_adapter_push(priv->adapter, buffer);
  PmfFlowReturn ret = take_available(parse);
  if (ret == PMF_FLOW_UNEXPECTED)
    ret = PMF_FLOW_OK;  // the rest waits for the end of the stream
  if (ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED) {
    end_stream(parse, ret);
    pmf::object_lock(parse)->lock();
    priv->locked.get(parse).chain_result = ret;
    pmf::object_lock(parse)->unlock();
  }
  pmf_rec_mutex_unlock(&priv->stream_lock);
  return ret;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(PMF_PAD_PARENT(pad));
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS: {
      pmf_event_unref(event);
      pmf::object_lock(parse)->lock();
      const PmfFlowReturn result = priv->locked.get(parse).chain_result;
      pmf::object_lock(parse)->unlock();
      pmf_rec_mutex_lock(&priv->stream_lock);
      if (result == PMF_FLOW_OK || result == PMF_FLOW_NOT_LINKED) {
        priv->upstream_ended = true;
        PmfFlowReturn ret = take_available(parse);
        end_stream(parse, ret == PMF_FLOW_UNEXPECTED ? PMF_FLOW_OK : ret);
      }
      pmf_rec_mutex_unlock(&priv->stream_lock);
      return TRUE;
    }
    case PMF_EVENT_NEWSEGMENT:
      // Upstream's segment is in bytes; ours, in time, goes with the first buffer.
      pmf_event_unref(event);
      return TRUE;
    default:
      return pmf_pad_event_default(pad, event);
  }
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(PMF_PAD_PARENT(pad));
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  if (!active) {
    pmf_task_stop(priv->task);
    pmf_rec_mutex_lock(&priv->stream_lock);
    pmf_task_stop(priv->task);
    pmf_rec_mutex_unlock(&priv->stream_lock);
    return pmf_task_join(priv->task);
  }
  pmf::object_lock(parse)->lock();
  priv->locked.get(parse).pull = true;
  pmf::object_lock(parse)->unlock();
  pmf_rec_mutex_lock(&priv->stream_lock);
  const gboolean res = pmf_task_start(priv->task);
  pmf_rec_mutex_unlock(&priv->stream_lock);
  return res;
}

gboolean sink_activate_push(PmfPad *pad, gboolean active) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(PMF_PAD_PARENT(pad));
  if (active) {
    pmf::object_lock(parse)->lock();
    priv_of(parse)->locked.get(parse).pull = false;
    priv_of(parse)->locked.get(parse).chain_result = PMF_FLOW_OK;
    pmf::object_lock(parse)->unlock();
  }
  return TRUE;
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

// A seek in time, pull mode only, once the header was read. Application thread.
gboolean handle_seek(PmfMatroskaParse *parse, PmfEvent *event) {
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME || rate <= 0.0 || !is_pull(parse) ||
      start_type != PMF_SEEK_TYPE_SET)
    return FALSE;
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush)
    pmf_pad_push_event(parse->srcpad, pmf_event_new_flush_start());
  pmf_task_pause(priv->task);
  pmf_rec_mutex_lock(&priv->stream_lock);
  const Cluster *cluster = priv->in_header ? nullptr : find_cluster(parse, MAX(start, gint64(0)));
  if (cluster) {
    PMF_DEBUG_OBJECT(parse, "seek to %" PMF_TIME_FORMAT ": cluster at %" G_GINT64_FORMAT,
                     PMF_TIME_ARGS(start), cluster->offset);
    priv->offset = cluster->offset;
    priv->segment_start = cluster->time;
    priv->segment_pending = true;
    priv->discont = true;
    pmf::object_lock(parse)->lock();
    priv->locked.get(parse).position = cluster->time;
    pmf::object_lock(parse)->unlock();
  }
  if (flush)
    pmf_pad_push_event(parse->srcpad, pmf_event_new_flush_stop());
  pmf_task_start(priv->task);
  pmf_rec_mutex_unlock(&priv->stream_lock);
  return cluster != nullptr;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    const gboolean res = handle_seek(parse, event);
    pmf_event_unref(event);
    return res;
  }
  return pmf_pad_event_default(pad, event);
}

// Duration, position and seeking in time. Any thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(PMF_PAD_PARENT(pad));
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  pmf::DemuxTimeFacts facts;
  pmf::object_lock(parse)->lock();
  facts.duration = priv->locked.get(parse).duration;
  facts.position = priv->locked.get(parse).position;
  facts.seekable = priv->locked.get(parse).pull;
  pmf::object_lock(parse)->unlock();
  // An unknown duration, or one not in time, is upstream's to answer; the position is ours.
  const std::optional<gboolean> answer = pmf::answer_time_query(query, facts);
  if (answer && (*answer || PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION))
    return *answer;
  return pmf_pad_query_default(pad, query);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(parse);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_matroska_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(parse);
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfMatroskaParse *parse = PMF_MATROSKA_PARSE(object);
  PmfMatroskaParsePrivate *priv = priv_of(parse);
  pmf_task_join(priv->task);
  pmf_object_unref(priv->task);
  g_object_unref(priv->adapter);
  pmf_rec_mutex_clear(&priv->stream_lock);
  pmf_matroska_parse_private_delete(parse);
  G_OBJECT_CLASS(pmf_matroska_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_matroska_parse_class_init(PmfMatroskaParseClass *klass) {
  if (pmf_matroska_parse_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_matroska_parse_debug, "matroskaparse", 0, "EBML stream parser");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Matroska parser", "Codec/Parser",
                                       "Parses Matroska/WebM streams into video/audio/subtitles",
                                       "Plumora developers");
}

static void pmf_matroska_parse_init(PmfMatroskaParse *parse) {
  parse->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_activate_function(parse->sinkpad, pmf::detail::activate_pull_or_push);
  pmf_pad_set_activatepull_function(parse->sinkpad, sink_activate_pull);
  pmf_pad_set_activatepush_function(parse->sinkpad, sink_activate_push);
  pmf_pad_set_chain_function(parse->sinkpad, sink_chain);
  pmf_pad_set_event_function(parse->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);
  parse->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_pad_set_event_function(parse->srcpad, src_event);
  pmf_pad_set_query_function(parse->srcpad, src_query);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->srcpad);
  PmfMatroskaParsePrivate *priv = pmf_matroska_parse_private_new(parse);
  priv->adapter = pmf_adapter_new();
  pmf_rec_mutex_init(&priv->stream_lock);
  priv->task = pmf_task_create(parse_loop, parse);
  pmf_task_set_lock(priv->task, &priv->stream_lock);
}
