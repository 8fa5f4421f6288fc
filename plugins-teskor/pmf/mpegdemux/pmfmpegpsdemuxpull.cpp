// mpegpsdemux in pull mode: a task reads the stream block by block; the duration runs from the
// first packet's time stamp to where the last packets end (from the first to the last pack's
// SCR where they have none), and a seek bisects the file on pack SCRs.
#include <pmf/mpegdemux/mpegdemux-pack.h>

#include <optional>
#include <span>

#include "plugins-teskor/pmf/mpegdemux/mpegpstimes.h"
#include "plugins-teskor/pmf/mpegdemux/mpegpullscan.h"
#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux.h"
#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux_private.h"

#define PMF_CAT_DEFAULT pmf_mpegpsdemux_debug

namespace pmf::mpegdemux::ps {
namespace {

constexpr guint kBlockSize = 32768;
// Bytes searched for a pack header; packs are far closer together in practice.
constexpr guint kScanSize = 65536;
// A seek starts reading this much before the time asked, so that the pictures it needs (back
// to a key frame) are read too; what comes before the time asked is clipped by the segment.
constexpr guint64 kSeekPrerollTicks = 90000;

// Calls |fn| on the (up to) |kScanSize| bytes from |offset|; what it returns, or nothing when
// they cannot be read.
template <typename Fn>
auto with_block(PmfMpegPSDemux *demux, guint64 offset, Fn &&fn) {
  return pmf::mpegdemux::with_pulled_bytes(demux->sinkpad, offset, kScanSize, fn);
}

// The SCR and stream position of the first (|last|: the last) pack in the |kScanSize| bytes
// from |offset|; false when they hold none.
bool find_pack(PmfMpegPSDemux *demux, guint64 offset, bool last, guint64 *scr, guint64 *position) {
  PmfBuffer *buffer = nullptr;
  if (pmf_pad_pull_range(demux->sinkpad, offset, kScanSize, &buffer) != PMF_FLOW_OK)
    return false;
  const guint8 *d = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  bool found = false;
  for (guint i = 0; i + 12 <= size; i++) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0xBA)
      continue;
    PackHeader pack;
    if (!read_pack_header(d + i, size - i, &pack))
      continue;
    *scr = pack.scr;
    *position = offset + i;
    found = true;
    if (!last)
      break;
  }
  pmf_buffer_unref(buffer);
  return found;
}

// Upstream's size, the first SCR and the duration to the last pack's SCR.
void scan_bounds(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (!pmf_pad_query_peer_duration(demux->sinkpad, &format, &size) || format != PMF_FORMAT_BYTES)
    size = -1;
  s->upstream_size = size;
  guint64 first = 0, last = 0, position = 0;
  if (size <= 0 || !find_pack(demux, 0, false, &first, &position))
    return;
  const guint64 tail = size > kScanSize ? static_cast<guint64>(size) - kScanSize : 0;
  if (!find_pack(demux, tail, true, &last, &position))
    return;
  guint64 span = unwrap_scr(last, first) - first;
  // Time stamps start at the first packet's; the last packets' say where the file ends.
  const auto first_time = with_block(
      demux, 0, [](std::span<const std::uint8_t> data) { return find_first_ps_time(data); });
  const auto end_time =
      with_block(demux, tail, [](std::span<const std::uint8_t> data) { return find_ps_end(data); });
  if (first_time && end_time) {
    s->start_pts = unwrap_scr(*first_time, first);
    const guint64 end = unwrap_scr(*end_time, s->start_pts);
    span = end > s->start_pts ? end - s->start_pts : 0;
  }
  const PmfClockTime duration = ticks_to_time(span);
  PMF_DEBUG_OBJECT(demux, "duration %" PMF_TIME_FORMAT, PMF_TIME_ARGS(duration));
  PMF_OBJECT_LOCK(demux);
  s->duration = duration;
  pmf_segment_set_duration(&s->segment, PMF_FORMAT_TIME, static_cast<gint64>(duration));
  PMF_OBJECT_UNLOCK(demux);
}

// The position of a pack whose SCR is at most |target| (unwrapped from the first SCR), as
// close before it as the bisection's step of |kScanSize| bytes allows.
guint64 bisect(PmfMpegPSDemux *demux, guint64 target) {
  PmfMpegPSDemuxState *s = demux->state;
  guint64 lo = 0;
  guint64 hi = static_cast<guint64>(s->upstream_size);
  while (hi - lo > kScanSize) {
    const guint64 mid = lo + (hi - lo) / 2;
    guint64 scr = 0, position = 0;
    if (!find_pack(demux, mid, false, &scr, &position) || position >= hi) {
      hi = mid;
      continue;
    }
    if (unwrap_scr(scr, s->first_scr) <= target)
      lo = position;
    else
      hi = mid;
  }
  PMF_DEBUG_OBJECT(demux, "SCR %" G_GUINT64_FORMAT " found at byte %" G_GUINT64_FORMAT, target, lo);
  return lo;
}

void loop(gpointer data) noexcept {
  auto *demux = static_cast<PmfMpegPSDemux *>(data);
  PmfMpegPSDemuxState *s = demux->state;
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(demux->sinkpad, s->read_offset, kBlockSize, &buffer);
  if (ret == PMF_FLOW_OK) {
    const guint size = PMF_BUFFER_SIZE(buffer);
    if (size == 0) {
      pmf_buffer_unref(buffer);
      ret = PMF_FLOW_UNEXPECTED;
    } else {
      PMF_BUFFER_OFFSET(buffer) = s->read_offset;
      s->read_offset += size;
      ret = feed(demux, buffer);
    }
  }
  if (ret == PMF_FLOW_OK)
    return;
  PMF_DEBUG_OBJECT(demux, "pausing: %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(demux->sinkpad);
  if (ret == PMF_FLOW_UNEXPECTED) {
    PMF_OBJECT_LOCK(demux);
    const PmfSegment seg = s->segment;
    PMF_OBJECT_UNLOCK(demux);
    if (seg.flags & PMF_SEEK_FLAG_SEGMENT) {
      const gint64 stop = seg.stop >= 0 ? seg.stop : seg.duration;
      pmf_element_post_message(PMF_ELEMENT(demux), pmf_message_new_segment_done(
                                                       PMF_OBJECT(demux), PMF_FORMAT_TIME, stop));
    } else {
      finish(demux);
    }
  } else if (ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED) {
    PMF_ELEMENT_ERROR(demux, STREAM, FAILED, (nullptr),
                      ("streaming stopped, reason %s", pmf_flow_get_name(ret)));
    send_to_all(demux, pmf_event_new_eos());
  }
}

}  // namespace

gboolean sink_activate(PmfPad *pad) noexcept {
  PmfMpegPSDemux *demux = PMF_MPEGPS_DEMUX(PMF_PAD_PARENT(pad));
  if (pmf_pad_check_pull_range(pad))
    return pmf_pad_activate_pull(pad, TRUE);
  demux->state->pull_mode = false;
  return pmf_pad_activate_push(pad, TRUE);
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfMpegPSDemux *demux = PMF_MPEGPS_DEMUX(PMF_PAD_PARENT(pad));
  if (!active)
    return pmf_pad_stop_task(pad);
  demux->state->pull_mode = true;
  demux->state->read_offset = 0;
  scan_bounds(demux);
  return pmf_pad_start_task(pad, loop, demux);
}

bool seek_pull(PmfMpegPSDemux *demux, PmfEvent *event) {
  PmfMpegPSDemuxState *s = demux->state;
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME || rate <= 0.0 || s->upstream_size <= 0) {
    PMF_DEBUG_OBJECT(demux, "only forward time seeks in a stream of known size");
    return false;
  }
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush)
    send_to_all(demux, pmf_event_new_flush_start());
  else
    pmf_pad_pause_task(demux->sinkpad);
  PMF_PAD_STREAM_LOCK(demux->sinkpad);
  PMF_OBJECT_LOCK(demux);
  PmfSegment seg = s->segment;
  PMF_OBJECT_UNLOCK(demux);
  pmf_segment_set_seek(&seg, rate, format, flags, start_type, start, stop_type, stop, nullptr);
  // Without a first pack the stream holds nothing to seek in: it restarts.
  guint64 offset = 0;
  if (s->first_scr != kNoScr) {
    const guint64 ticks = time_to_ticks(static_cast<guint64>(seg.start));
    const guint64 target =
        s->first_scr + (ticks > kSeekPrerollTicks ? ticks - kSeekPrerollTicks : 0);
    offset = bisect(demux, target);
    s->current_scr = target;
  }
  if (flush)
    send_to_all(demux, pmf_event_new_flush_stop());
  flush_data(demux);
  s->read_offset = offset;
  PMF_OBJECT_LOCK(demux);
  s->segment = seg;
  s->position = static_cast<PmfClockTime>(seg.start);
  PMF_OBJECT_UNLOCK(demux);
  for (auto &[key, stream] : s->streams)
    stream.need_segment = true;
  pmf_pad_start_task(demux->sinkpad, loop, demux);
  PMF_PAD_STREAM_UNLOCK(demux->sinkpad);
  return true;
}

}  // namespace pmf::mpegdemux::ps
