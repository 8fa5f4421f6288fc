// mpegtsmux: the transport-stream multiplexer. Each collected round writes the buffer with the
// earliest time stamp among the waiting inputs as one PES packet, preceded by PAT and PMT when
// their intervals have passed and by PCR packets so that PCRs are at most 40 ms apart.
#include "plugins-teskor/pmf/mpegtsmux/pmfmpegtsmux.h"

#include <pmf/cxx/decodetimeline.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_aac.h"
#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_h264.h"
#include "plugins-teskor/pmf/mpegtsmux/tswriter.h"

#define PMF_CAT_DEFAULT pmf_mpegtsmux_debug

using pmf::mpegtsmux::Bytes;
using pmf::mpegtsmux::TsProgram;
using pmf::mpegtsmux::TsStream;

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/mpeg, mpegversion=(int){ 1, 2, 4 }, systemstream=(boolean)false; "
                    "video/x-h264, stream-format=(string){ byte-stream, avc }; "
                    "audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ]; "
                    "audio/mpeg, mpegversion=(int){ 2, 4 }; "
                    "audio/x-ac3; subpicture/x-dvb"));

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpegts, systemstream=(boolean)true, packetsize=(int){ 188, 192 }"));

enum { PROP_0, PROP_PROG_MAP, PROP_M2TS_MODE, PROP_PAT_INTERVAL, PROP_PMT_INTERVAL };

constexpr guint kDefaultPatInterval = 90000 / 10;  // 90 kHz ticks
constexpr guint kDefaultPmtInterval = 90000 / 10;
constexpr guint16 kFirstPmtPid = 0x0020;
constexpr guint16 kFirstStreamPid = 0x0040;
constexpr guint16 kLastStreamPid = 0x1FFE;
constexpr gint kDefaultProgram = 1;
// PES time stamps run ahead of the PCR by this much, the decoders' buffering delay.
constexpr guint64 kPtsDelay = 63000;
// Pictures held to find decode times for codecs that reorder (more than any B-frame depth).
constexpr size_t kReorderWindow = 16;
// A PCR is written once this much (90 kHz) has passed since the last, 20 ms: never 40 ms apart.
constexpr guint64 kPcrStep = 1800;
constexpr guint kM2tsPrefixSize = 4;

// What the muxer knows of one sink pad; collect pads allocates and zeroes it, so the C++ parts
// are behind pointers, created at set-caps and freed by the destroy notify. Written by the
// pad's set-caps and read by the collected function, both under the element's object lock.
// Pictures of a stream whose codec reorders them, held until their decode times are known.
struct HeldPictures {
  pmf::DecodeTimeline timeline{kReorderWindow};
  std::deque<PmfBuffer *> buffers;  // owned, in decode order
};

struct MpegTsPadCollect {
  PmfCollectData collect;
  MpegTsPadData prepare;
  TsStream *stream; /* NULL until caps are set */
  bool video;
  HeldPictures *held; /* NULL until the first picture of a reordering codec */
};

}  // namespace

namespace {

// What the object lock guards: the properties and the PIDs in use by sink pads.
struct MpegTsMuxLocked {
  PmfStructure *prog_map = nullptr;
  bool m2ts_mode = false;
  guint pat_interval = kDefaultPatInterval;
  guint pmt_interval = kDefaultPmtInterval;
  std::map<guint16, PmfPad *> pids;

  ~MpegTsMuxLocked() {
    if (prog_map)
      pmf_structure_free(prog_map);
  }
};

}  // namespace

struct _MpegTsMuxPrivate {
  pmf::ObjectLocked<MpegTsMuxLocked> locked;

  // Collect pads' stream lock (the collected function and the state change):
  std::vector<TsProgram> programs;  // built at the first collected buffer
  std::map<PmfPad *, gsize> program_of;
  bool started = false;
  guint8 pat_cc = 0;
  guint64 now = 0;  // 90 kHz, the latest time muxed
  std::optional<guint64> last_pat;
  std::vector<std::optional<guint64>> last_pmt, last_pcr;  // per programme
};

G_DEFINE_TYPE_WITH_PRIVATE(MpegTsMux, mpegtsmux, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(MpegTsMux, mpegtsmux, MpegTsMuxPrivate)

namespace {

void pad_collect_free(PmfCollectData *data) noexcept {
  auto *pad = reinterpret_cast<MpegTsPadCollect *>(data);
  if (pad->held) {
    for (PmfBuffer *buffer : pad->held->buffers)
      pmf_buffer_unref(buffer);
    delete pad->held;
    pad->held = nullptr;
  }
  delete pad->stream;
  pad->stream = nullptr;
  if (pad->prepare.free_func && pad->prepare.prepare_data)
    pad->prepare.free_func(pad->prepare.prepare_data);
  pad->prepare.prepare_data = nullptr;
  if (pad->prepare.codec_data)
    pmf_buffer_unref(pad->prepare.codec_data);
  pad->prepare.codec_data = nullptr;
}

// The PMT stream type, PES stream id and descriptors for |s|, and whether it needs the
// preparation; false for caps the muxer cannot carry.
bool stream_for_caps(const PmfStructure *s, TsStream *stream, MpegTsPadData *prepare, bool *video) {
  const gchar *name = pmf_structure_get_name(s);
  gint version = 0;
  *video = g_str_has_prefix(name, "video/");
  if (std::strcmp(name, "video/x-h264") == 0) {
    stream->stream_type = 0x1B;
    stream->stream_id = 0xE0;
    const gchar *format = pmf_structure_get_string(s, "stream-format");
    if (prepare->codec_data && (format == nullptr || std::strcmp(format, "avc") == 0)) {
      prepare->prepare_func = mpegtsmux_prepare_h264;
      prepare->free_func = mpegtsmux_free_h264;
    }
    return true;
  }
  if (std::strcmp(name, "video/mpeg") == 0 && pmf_structure_get_int(s, "mpegversion", &version)) {
    stream->stream_id = 0xE0;
    stream->stream_type = version == 1 ? 0x01 : version == 2 ? 0x02 : version == 4 ? 0x10 : 0;
    return stream->stream_type != 0;
  }
  if (std::strcmp(name, "audio/mpeg") == 0 && pmf_structure_get_int(s, "mpegversion", &version)) {
    stream->stream_id = 0xC0;
    if (version == 1) {
      stream->stream_type = 0x03;
      return true;
    }
    stream->stream_type = 0x0F;  // AAC in ADTS
    const gchar *format = pmf_structure_get_string(s, "stream-format");
    const bool adts = format != nullptr && std::strcmp(format, "adts") == 0;
    if (prepare->codec_data && !adts)
      prepare->prepare_func = mpegtsmux_prepare_aac;
    return true;
  }
  if (std::strcmp(name, "audio/x-ac3") == 0) {
    stream->stream_type = 0x81;
    stream->stream_id = 0xBD;
    stream->descriptors = {0x05, 0x04, 'A', 'C', '-', '3'};  // registration descriptor
    return true;
  }
  if (std::strcmp(name, "subpicture/x-dvb") == 0) {
    stream->stream_type = 0x06;
    stream->stream_id = 0xBD;
    // Subtitling descriptor: language "und", DVB subtitles (normal), page 1, ancillary 1.
    stream->descriptors = {0x59, 0x08, 'u', 'n', 'd', 0x10, 0x00, 0x01, 0x00, 0x01};
    return true;
  }
  return false;
}

// Streaming thread of |pad|.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(pmf_object_get_parent(PMF_OBJECT_CAST(pad)));
  auto *data = static_cast<MpegTsPadCollect *>(pmf_pad_get_element_private(pad));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  auto stream = std::make_unique<TsStream>();
  MpegTsPadData prepare{};
  const GValue *codec_data = pmf_structure_get_value(s, "codec_data");
  if (codec_data && G_VALUE_HOLDS(codec_data, PMF_TYPE_BUFFER))
    prepare.codec_data = pmf_buffer_ref(pmf_value_get_buffer(codec_data));
  bool video = false;
  const bool ok = stream_for_caps(s, stream.get(), &prepare, &video);
  pmf::object_lock(mux)->lock();
  const bool unchanged = data->stream != nullptr;
  if (ok && !unchanged) {
    for (const auto &[pid, owner] : mux->priv->locked.get(mux).pids)
      if (owner == pad)
        stream->pid = pid;
    data->stream = stream.release();
    data->prepare = prepare;
    data->video = video;
    prepare = MpegTsPadData{};
  }
  pmf::object_lock(mux)->unlock();
  if (prepare.codec_data)
    pmf_buffer_unref(prepare.codec_data);
  if (!ok)
    PMF_WARNING_OBJECT(mux, "caps %" PMF_PTR_FORMAT " cannot be multiplexed", caps);
  pmf_object_unref(mux);
  return ok;
}

// The programme number of |pad| from "prog-map".
gint program_number(MpegTsMux *mux, PmfPad *pad) PMF_REQUIRES(pmf::object_lock(mux)) {
  gint number = kDefaultProgram;
  if (const PmfStructure *prog_map = mux->priv->locked.get(mux).prog_map) {
    pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT_CAST(pad)));
    if (pmf_structure_get_int(prog_map, name.get(), &number) && (number < 1 || number > 0xFFFF)) {
      PMF_WARNING_OBJECT(mux, "programme %d of %s is out of range", number, name.get());
      number = kDefaultProgram;
    }
  }
  return number;
}

// Groups the pads with caps into programmes. Collect pads' stream lock held.
void build_programs(MpegTsMux *mux, PmfCollectPads *pads) {
  MpegTsMuxPrivate *priv = mux->priv;
  std::map<gint, gsize> index_of;
  pmf::object_lock(mux)->lock();
  pmf::object_lock(pads)->lock();
  for (GSList *l = pads->data; l; l = l->next) {
    auto *data = static_cast<MpegTsPadCollect *>(l->data);
    if (data->stream == nullptr)
      continue;
    const gint number = program_number(mux, data->collect.pad);
    auto [it, added] = index_of.emplace(number, priv->programs.size());
    if (added) {
      TsProgram program;
      program.number = guint16(number);
      program.pmt_pid = guint16(kFirstPmtPid + priv->programs.size());
      priv->programs.push_back(program);
    }
    TsProgram &program = priv->programs[it->second];
    program.streams.push_back(data->stream);
    if (program.pcr_pid == 0x1FFF ||
        (data->video && program.streams.size() > 1 &&
         !std::any_of(program.streams.begin(), program.streams.end() - 1, [&](const TsStream *t) {
           return t->pid == program.pcr_pid && (t->stream_id & 0xF0) == 0xE0;
         })))
      program.pcr_pid = data->stream->pid;
    priv->program_of[data->collect.pad] = it->second;
  }
  pmf::object_lock(pads)->unlock();
  pmf::object_lock(mux)->unlock();
  priv->last_pmt.assign(priv->programs.size(), std::nullopt);
  priv->last_pcr.assign(priv->programs.size(), std::nullopt);
}

// The waiting input with the earliest time stamp (one without a time stamp first), or NULL.
MpegTsPadCollect *earliest(PmfCollectPads *pads) {
  MpegTsPadCollect *best = nullptr;
  PmfClockTime best_time = 0;
  for (GSList *l = pads->data; l; l = l->next) {
    auto *data = static_cast<MpegTsPadCollect *>(l->data);
    pmf::MiniObjectRef<PmfBuffer> buf(pmf::kAdopt, pmf_collect_pads_peek(pads, &data->collect));
    if (!buf)
      continue;
    const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buf.get());
    const PmfClockTime key = PMF_CLOCK_TIME_IS_VALID(ts) ? ts : 0;
    if (best == nullptr || key < best_time) {
      best = data;
      best_time = key;
    }
  }
  return best;
}

// The transport packets of |out| as an output buffer: 188-byte packets, or in m2ts mode each
// after a 4-byte arrival time (27 MHz, 30 bits) of |arrival|.
PmfBuffer *output_buffer(const Bytes &out, bool m2ts, guint64 arrival) {
  const guint packets = guint(out.size() / pmf::mpegtsmux::kTsPacketSize);
  const guint packet_size = pmf::mpegtsmux::kTsPacketSize + (m2ts ? kM2tsPrefixSize : 0);
  PmfBuffer *buf = pmf_buffer_new_and_alloc(packets * packet_size);
  guint8 *dst = PMF_BUFFER_DATA(buf);
  const guint32 ats = guint32(arrival & 0x3FFFFFFF);
  for (guint i = 0; i < packets; i++) {
    if (m2ts) {
      dst[0] = guint8(ats >> 24);
      dst[1] = guint8(ats >> 16);
      dst[2] = guint8(ats >> 8);
      dst[3] = guint8(ats);
      dst += kM2tsPrefixSize;
    }
    std::memcpy(dst, out.data() + i * pmf::mpegtsmux::kTsPacketSize, pmf::mpegtsmux::kTsPacketSize);
    dst += pmf::mpegtsmux::kTsPacketSize;
  }
  return buf;
}

// Pushes caps and a byte segment before the first data. Collect pads' stream lock held.
void start_output(MpegTsMux *mux, bool m2ts) {
  pmf::MiniObjectRef<PmfCaps> caps(
      pmf::kAdopt,
      pmf_caps_new_simple("video/mpegts", "systemstream", G_TYPE_BOOLEAN, TRUE, "packetsize",
                          G_TYPE_INT, m2ts ? 188 + kM2tsPrefixSize : 188, nullptr));
  pmf_pad_set_caps(mux->srcpad, caps.get());
  pmf_pad_push_event(mux->srcpad,
                     pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  mux->priv->started = true;
}

// Writes the tables that are due into |out|. Collect pads' stream lock held.
void write_tables(MpegTsMuxPrivate *priv, guint pat_interval, guint pmt_interval, Bytes *out) {
  if (!priv->last_pat || priv->now - *priv->last_pat >= pat_interval) {
    pmf::mpegtsmux::write_section(out, pmf::mpegtsmux::kPatPid, &priv->pat_cc,
                                  pmf::mpegtsmux::pat_section(priv->programs));
    priv->last_pat = priv->now;
  }
  for (gsize i = 0; i < priv->programs.size(); i++) {
    if (priv->last_pmt[i] && priv->now - *priv->last_pmt[i] < pmt_interval)
      continue;
    TsProgram &program = priv->programs[i];
    pmf::mpegtsmux::write_section(out, program.pmt_pid, &program.cc,
                                  pmf::mpegtsmux::pmt_section(program));
    priv->last_pmt[i] = priv->now;
  }
}

// Writes into |out| the PCR packets of a programme that are due at |now| on |pcr_stream|, the
// last PCR of the programme in |last_pcr| (90 kHz); none when the PES being written carries
// one. Collect pads' stream lock held.
void write_pcrs(Bytes *out, const TsStream *pcr_stream, bool pcr_in_pes, guint64 now,
                std::optional<guint64> *last_pcr) {
  const guint8 last_cc = guint8((pcr_stream->cc + 15) & 0x0F);
  // Fill a gap in the input with PCRs at the step, so that none are further apart than two.
  while (*last_pcr && now > **last_pcr + 2 * kPcrStep) {
    **last_pcr += kPcrStep;
    pmf::mpegtsmux::write_pcr(out, pcr_stream->pid, last_cc, **last_pcr * 300);
  }
  if (!pcr_in_pes && (!*last_pcr || now >= **last_pcr + kPcrStep)) {
    pmf::mpegtsmux::write_pcr(out, pcr_stream->pid, last_cc, now * 300);
    *last_pcr = now;
  }
}

// Whether the codec of |stream_type| reorders pictures: H.264, MPEG-1, -2 and -4 video.
bool reorders(guint8 stream_type) {
  return stream_type == 0x1B || stream_type == 0x01 || stream_type == 0x02 || stream_type == 0x10;
}

constexpr gint64 kNoTime = pmf::DecodeTimeline::kNone;

// Writes |buf| of |data|'s stream in programme |program| as a PES packet with its times (90
// kHz, kNoTime for none; DTS only where it differs from PTS) and pushes it. Collect pads'
// stream lock held.
PmfFlowReturn write_buffer(MpegTsMux *mux, MpegTsPadCollect *data, gsize program, PmfBuffer *buf,
                           gint64 pts90, gint64 dts90) {
  MpegTsMuxPrivate *priv = mux->priv;
  pmf::object_lock(mux)->lock();
  TsStream *stream = data->stream;
  const bool m2ts = priv->locked.get(mux).m2ts_mode;
  const guint pat_interval = priv->locked.get(mux).pat_interval;
  const guint pmt_interval = priv->locked.get(mux).pmt_interval;
  pmf::object_lock(mux)->unlock();
  std::optional<guint64> pts, dts;
  if (pts90 != kNoTime)
    pts = guint64(pts90) + kPtsDelay;
  if (dts90 != kNoTime && pts90 != kNoTime)
    dts = guint64(dts90) + kPtsDelay;
  if (!priv->started)
    start_output(mux, m2ts);

  const TsProgram &prog = priv->programs[program];
  const TsStream *pcr_stream = nullptr;
  for (const TsStream *t : prog.streams)
    if (t->pid == prog.pcr_pid)
      pcr_stream = t;
  const bool pcr_in_pes = stream->pid == prog.pcr_pid;
  Bytes out;
  write_tables(priv, pat_interval, pmt_interval, &out);
  std::optional<guint64> *last_pcr = &priv->last_pcr[program];
  if (pcr_stream)
    write_pcrs(&out, pcr_stream, pcr_in_pes, priv->now, last_pcr);
  std::optional<guint64> pcr;
  if (pcr_in_pes) {
    pcr = priv->now * 300;
    *last_pcr = priv->now;
  }
  pmf::mpegtsmux::write_pes(&out, stream, PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf), pts, dts,
                            pcr);

  PmfBuffer *outbuf = output_buffer(out, m2ts, priv->now * 300);
  PMF_BUFFER_TIMESTAMP(outbuf) = PMF_BUFFER_TIMESTAMP(buf);
  pmf_buffer_set_caps(outbuf, PMF_PAD_CAPS(mux->srcpad));
  return pmf_pad_push(mux->srcpad, outbuf);
}

// Writes the held pictures of |data| whose decode times are known (all when |draining|).
// Collect pads' stream lock held.
PmfFlowReturn write_held(MpegTsMux *mux, MpegTsPadCollect *data, gsize program, bool draining) {
  HeldPictures *held = data->held;
  PmfFlowReturn ret = PMF_FLOW_OK;
  while (held && ret == PMF_FLOW_OK && held->timeline.ready(draining)) {
    pmf::MiniObjectRef<PmfBuffer> buf(pmf::kAdopt, held->buffers.front());
    held->buffers.pop_front();
    const auto [pts, dts] = held->timeline.pop();
    ret = write_buffer(mux, data, program, buf.get(), pts, dts);
  }
  return ret;
}

// Streaming thread, collect pads' stream lock held.
PmfFlowReturn collected(PmfCollectPads *pads, gpointer user_data) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(user_data);
  MpegTsMuxPrivate *priv = mux->priv;
  if (priv->programs.empty())
    build_programs(mux, pads);
  MpegTsPadCollect *data = earliest(pads);
  if (data == nullptr) {
    PMF_DEBUG_OBJECT(mux, "all inputs ended");
    for (GSList *l = pads->data; l; l = l->next) {
      auto *ended = static_cast<MpegTsPadCollect *>(l->data);
      const auto at = priv->program_of.find(ended->collect.pad);
      const PmfFlowReturn ret =
          at == priv->program_of.end() ? PMF_FLOW_OK : write_held(mux, ended, at->second, true);
      if (ret != PMF_FLOW_OK)
        return ret;
    }
    pmf_pad_push_event(mux->srcpad, pmf_event_new_eos());
    return PMF_FLOW_UNEXPECTED;
  }
  pmf::MiniObjectRef<PmfBuffer> buf(pmf::kAdopt, pmf_collect_pads_pop(pads, &data->collect));
  pmf::object_lock(mux)->lock();
  TsStream *stream = data->stream;
  MpegTsPadData prepare = data->prepare;
  pmf::object_lock(mux)->unlock();
  const auto program = priv->program_of.find(data->collect.pad);
  if (stream == nullptr) {
    PMF_ELEMENT_ERROR(mux, STREAM, FORMAT, (nullptr),
                      ("data on %s before its caps", PMF_PAD_NAME(data->collect.pad)));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (program == priv->program_of.end()) {
    PMF_ELEMENT_ERROR(
        mux, STREAM, MUX, (nullptr),
        ("%s was added after the programmes were written", PMF_PAD_NAME(data->collect.pad)));
    return PMF_FLOW_ERROR;
  }
  if (prepare.prepare_func) {
    PmfBuffer *prepared = prepare.prepare_func(buf.get(), &data->prepare, mux);
    if (prepared == nullptr) {
      PMF_WARNING_OBJECT(mux, "dropping a buffer of %s that could not be prepared",
                         PMF_PAD_NAME(data->collect.pad));
      return PMF_FLOW_OK;
    }
    buf.reset(prepared);
  }

  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buf.get());
  const gint64 ts90 =
      PMF_CLOCK_TIME_IS_VALID(ts) ? gint64(pmf_util_uint64_scale(ts, 9, 100000)) : kNoTime;
  // The clock follows the presentation times of the input as it comes (held pictures are
  // written later); the constant delay added to every time keeps each decode time after it.
  if (ts90 != kNoTime)
    priv->now = std::max(priv->now, guint64(ts90));
  if (!reorders(stream->stream_type))
    return write_buffer(mux, data, program->second, buf.get(), ts90, kNoTime);
  // Decode order in, decode times found from the presentation times of a window.
  if (data->held == nullptr)
    data->held = new HeldPictures();
  data->held->buffers.push_back(buf.release());
  data->held->timeline.push(ts90);
  return write_held(mux, data, program->second, false);
}

// The lowest free stream PID of those |pids| leaves, or the one |name| asks for
// ("sink_<pid>"); 0 when none is free.
guint16 choose_pid(const std::map<guint16, PmfPad *> &pids, const gchar *name) {
  if (name != nullptr && g_str_has_prefix(name, "sink_")) {
    gchar *end = nullptr;
    const guint64 pid = g_ascii_strtoull(name + 5, &end, 10);
    if (end != name + 5 && *end == '\0' && pid >= kFirstStreamPid && pid <= kLastStreamPid &&
        pids.count(guint16(pid)) == 0)
      return guint16(pid);
  }
  for (guint pid = kFirstStreamPid; pid <= kLastStreamPid; pid++)
    if (pids.count(guint16(pid)) == 0)
      return guint16(pid);
  return 0;
}

// Application thread.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(element);
  if (PMF_PAD_TEMPLATE_DIRECTION(templ) != PMF_PAD_SINK)
    return nullptr;
  pmf::object_lock(mux)->lock();
  const guint16 pid = choose_pid(mux->priv->locked.get(mux).pids, name);
  if (pid != 0)
    mux->priv->locked.get(mux).pids[pid] = nullptr;
  pmf::object_lock(mux)->unlock();
  if (pid == 0) {
    PMF_WARNING_OBJECT(mux, "no free PID for a new stream");
    return nullptr;
  }
  pmf::GCharPtr padname(g_strdup_printf("sink_%u", pid));
  PmfPad *pad = pmf_pad_new_from_template(templ, padname.get());
  pmf_pad_set_setcaps_function(pad, sink_setcaps);
  PmfCollectData *data =
      pmf_collect_pads_add_pad_full(mux->collect, pad, sizeof(MpegTsPadCollect), pad_collect_free);
  pmf_pad_set_element_private(pad, data);
  pmf::object_lock(mux)->lock();
  mux->priv->locked.get(mux).pids[pid] = pad;
  pmf::object_lock(mux)->unlock();
  if (!pmf_element_add_pad(element, pad)) {
    pmf_collect_pads_remove_pad(mux->collect, pad);
    pmf::object_lock(mux)->lock();
    mux->priv->locked.get(mux).pids.erase(pid);
    pmf::object_lock(mux)->unlock();
    return nullptr;
  }
  return pad;
}

// Application thread.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(element);
  pmf::object_lock(mux)->lock();
  std::map<guint16, PmfPad *> &pids = mux->priv->locked.get(mux).pids;
  for (auto it = pids.begin(); it != pids.end(); ++it)
    if (it->second == pad) {
      pids.erase(it);
      break;
    }
  pmf::object_lock(mux)->unlock();
  pmf_collect_pads_remove_pad(mux->collect, pad);
  pmf_element_remove_pad(element, pad);
}

// Resets the muxing state for a new stream. Collect pads' stream lock held.
void reset(MpegTsMuxPrivate *priv) {
  priv->programs.clear();
  priv->program_of.clear();
  priv->last_pmt.clear();
  priv->started = false;
  priv->pat_cc = 0;
  priv->now = 0;
  priv->last_pat.reset();
  priv->last_pcr.clear();
}

// Drops the pictures the pads still hold from an earlier run. Collect pads' stream lock held.
void drop_held(PmfCollectPads *pads) {
  pmf::object_lock(pads)->lock();
  for (GSList *l = pads->data; l; l = l->next) {
    auto *data = static_cast<MpegTsPadCollect *>(l->data);
    if (data->held == nullptr)
      continue;
    for (PmfBuffer *buffer : data->held->buffers)
      pmf_buffer_unref(buffer);
    delete data->held;
    data->held = nullptr;
  }
  pmf::object_lock(pads)->unlock();
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(element);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      PMF_COLLECT_PADS_STREAM_LOCK(mux->collect);
      reset(mux->priv);
      drop_held(mux->collect);
      PMF_COLLECT_PADS_STREAM_UNLOCK(mux->collect);
      pmf_collect_pads_start(mux->collect);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      pmf_collect_pads_stop(mux->collect);
      break;
    default:
      break;
  }
  return PMF_ELEMENT_CLASS(mpegtsmux_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(object);
  MpegTsMuxPrivate *priv = mux->priv;
  pmf::object_lock(mux)->lock();
  switch (prop_id) {
    case PROP_PROG_MAP: {
      const auto *s = static_cast<const PmfStructure *>(g_value_get_boxed(value));
      if (priv->locked.get(mux).prog_map)
        pmf_structure_free(priv->locked.get(mux).prog_map);
      priv->locked.get(mux).prog_map = s ? pmf_structure_copy(s) : nullptr;
      break;
    }
    case PROP_M2TS_MODE:
      priv->locked.get(mux).m2ts_mode = g_value_get_boolean(value);
      break;
    case PROP_PAT_INTERVAL:
      priv->locked.get(mux).pat_interval = g_value_get_uint(value);
      break;
    case PROP_PMT_INTERVAL:
      priv->locked.get(mux).pmt_interval = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mux)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(object);
  MpegTsMuxPrivate *priv = mux->priv;
  pmf::object_lock(mux)->lock();
  switch (prop_id) {
    case PROP_PROG_MAP:
      g_value_set_boxed(value, priv->locked.get(mux).prog_map);
      break;
    case PROP_M2TS_MODE:
      g_value_set_boolean(value, priv->locked.get(mux).m2ts_mode);
      break;
    case PROP_PAT_INTERVAL:
      g_value_set_uint(value, priv->locked.get(mux).pat_interval);
      break;
    case PROP_PMT_INTERVAL:
      g_value_set_uint(value, priv->locked.get(mux).pmt_interval);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mux)->unlock();
}

void finalize(GObject *object) noexcept {
  MpegTsMux *mux = PMF_MPEGTSMUX(object);
  pmf_object_unref(mux->collect);
  mpegtsmux_private_delete(mux);
  G_OBJECT_CLASS(mpegtsmux_parent_class)->finalize(object);
}

}  // namespace

static void mpegtsmux_class_init(MpegTsMuxClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;

  g_object_class_install_property(
      object_class, PROP_PROG_MAP,
      g_param_spec_boxed(
          "prog-map", "Program map", "A PmfStructure mapping from sink pad names to programs",
          PMF_TYPE_STRUCTURE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_M2TS_MODE,
      g_param_spec_boolean("m2ts-mode", "M2TS(192 bytes) Mode",
                           "Set to TRUE to output Blu-Ray disc format with 192 byte packets. "
                           "FALSE for standard TS format with 188 byte packets.",
                           FALSE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_PAT_INTERVAL,
      g_param_spec_uint("pat-interval", "PAT interval",
                        "Set the interval (in ticks of the 90kHz clock) for writing out the PAT "
                        "table",
                        1, G_MAXUINT, kDefaultPatInterval,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_PMT_INTERVAL,
      g_param_spec_uint("pmt-interval", "PMT interval",
                        "Set the interval (in ticks of the 90kHz clock) for writing out the PMT "
                        "table",
                        1, G_MAXUINT, kDefaultPmtInterval,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "MPEG Transport Stream Muxer", "Codec/Muxer",
                                       "Multiplexes media streams into an MPEG "
                                       "Transport Stream",
                                       "Plumora developers");
}

static void mpegtsmux_init(MpegTsMux *mux) {
  mux->priv = mpegtsmux_private_new(mux);
  mux->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(mux->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(mux), mux->srcpad);
  mux->collect = pmf_collect_pads_new();
  pmf_collect_pads_set_function(mux->collect, collected, mux);
}
