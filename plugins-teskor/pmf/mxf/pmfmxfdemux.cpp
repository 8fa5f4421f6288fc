// "mxfdemux": MXF files into their essence tracks.
#include "plugins-teskor/pmf/mxf/pmfmxfdemux.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfdemuxsrc.h>
#include <pmf/cxx/bytecursor.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/mxf/mxfmetadata.h"
#include "plugins-teskor/pmf/mxf/mxfparse.h"

PMF_DEBUG_CATEGORY_STATIC(mxfdemux_debug);
#define PMF_CAT_DEFAULT mxfdemux_debug

namespace {

using pmf::mxf::EssenceTrack;
using pmf::mxf::KeyKind;
using pmf::mxf::KlvHeader;
using pmf::mxf::KlvRead;

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/mxf"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("track_%u", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// The header partition may follow a run-in of at most this many bytes.
constexpr std::size_t kMaxRunIn = 65536;
// Structures larger than this are passed over unread.
constexpr guint64 kMaxStructure = 16 * 1024 * 1024;
// Seeking walks at most this many KLV headers through a partition.
constexpr int kMaxWalk = 200000;
// Returned by a read in push mode when the bytes have not arrived yet.
constexpr PmfFlowReturn kNeedMore = PMF_FLOW_CUSTOM_SUCCESS;

struct Stream {
  EssenceTrack track;
  PmfPad *pad = nullptr;  // owned by the element once added
  // Edit units (pictures) or samples (sound) before the next buffer.
  guint64 units = 0;
  // MPEG video: the edit unit of the first picture of the current group of pictures.
  guint64 gop_start = 0;
  bool discont = true;
  bool eos = false;
  std::unique_ptr<PmfTagList, decltype(&pmf_tag_list_free)> tags{nullptr, pmf_tag_list_free};
};

struct Partition {
  guint64 offset = 0;
  guint64 body_offset = 0;
  guint32 body_sid = 0;
  guint64 essence_start = G_MAXUINT64;  // the first generic container item, if known
};

// What the object lock guards: the duration and the position.
struct MXFDemuxLocked {
  PmfClockTime duration = PMF_CLOCK_TIME_NONE;
  PmfClockTime position = PMF_CLOCK_TIME_NONE;
};

}  // namespace

struct _PmfMXFDemuxPrivate {
  pmf::ObjectLocked<MXFDemuxLocked> locked;

  // The rest belongs to the streaming thread: the sink pad's task in pull mode (its stream
  // lock held), upstream's pushing thread in push mode.
  guint64 pos = 0;  // the file offset read next
  // Push mode: the bytes received and not yet passed, the file offset of the first, and
  // whether upstream ended.
  std::vector<guint8> queued;
  guint64 queued_offset = 0;
  bool upstream_eos = false;
  bool ended = false;  // the streams have been ended
  // Pull mode: the last range pulled, which a read's bytes point into.
  pmf::MiniObjectRef<PmfBuffer> pulled;
  guint64 upstream_size = G_MAXUINT64;

  bool found_header = false;
  pmf::mxf::Primer primer;
  pmf::mxf::Metadata metadata;
  bool resolved = false;
  std::vector<Partition> partitions;
  std::vector<pmf::mxf::IndexSegment> index;
  bool index_loaded = false;

  // Inside an essence element: its stream (none: passed over), the bytes left and the size of
  // the pieces it is cut into.
  Stream *element_stream = nullptr;
  guint64 element_left = 0;
  guint64 element_unit = 0;

  std::vector<std::unique_ptr<Stream>> streams;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfMXFDemux, pmf_mxf_demux, PMF_TYPE_BASE_DEMUX)

namespace {

PmfBaseDemux *base_of(PmfMXFDemux *self) {
  return PMF_BASE_DEMUX_CAST(self);
}

// After PAUSED to READY: removes the pads and forgets the file. Application thread, streaming
// stopped.
gboolean stop(PmfBaseDemux *demux) noexcept {
  PmfMXFDemux *self = PMF_MXF_DEMUX(demux);
  PmfMXFDemuxPrivate *priv = self->priv;
  for (auto &stream : priv->streams)
    pmf_base_demux_remove_src_pad(demux, stream->pad);
  priv->streams.clear();
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    priv->locked.get(self).duration = PMF_CLOCK_TIME_NONE;
    priv->locked.get(self).position = PMF_CLOCK_TIME_NONE;
  }
  priv->pos = 0;
  priv->queued.clear();
  priv->queued_offset = 0;
  priv->upstream_eos = false;
  priv->ended = false;
  priv->pulled = {};
  priv->upstream_size = G_MAXUINT64;
  priv->found_header = false;
  priv->primer.clear();
  priv->metadata.clear();
  priv->resolved = false;
  priv->partitions.clear();
  priv->index.clear();
  priv->index_loaded = false;
  priv->element_stream = nullptr;
  priv->element_left = 0;
  priv->element_unit = 0;
  return TRUE;
}

// The |size| bytes at file offset |offset| into |out| (borrowed until the next read): fewer
// only at the end of the file. UNEXPECTED when none are left, kNeedMore in push mode before
// they arrived. Streaming thread.
PmfFlowReturn read(PmfMXFDemux *self, guint64 offset, guint64 size, std::span<const guint8> *out) {
  PmfMXFDemuxPrivate *priv = self->priv;
  if (size > G_MAXUINT)
    return PMF_FLOW_ERROR;
  if (pmf_base_demux_is_pull_mode(base_of(self))) {
    PmfBuffer *buffer = nullptr;
    const PmfFlowReturn ret =
        pmf_pad_pull_range(base_of(self)->sinkpad, offset, static_cast<guint>(size), &buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
    priv->pulled = pmf::MiniObjectRef<PmfBuffer>(pmf::kAdopt, buffer);
    if (PMF_BUFFER_SIZE(buffer) == 0 && size > 0)
      return PMF_FLOW_UNEXPECTED;
    *out = {PMF_BUFFER_DATA(buffer), std::min<std::size_t>(PMF_BUFFER_SIZE(buffer), size)};
    return PMF_FLOW_OK;
  }
  const guint64 end = priv->queued_offset + priv->queued.size();
  if (offset < priv->queued_offset)
    return PMF_FLOW_ERROR;  // passed already: never asked for
  if (end < offset + size && !priv->upstream_eos)
    return kNeedMore;
  if (offset >= end)
    return PMF_FLOW_UNEXPECTED;
  const std::size_t at = static_cast<std::size_t>(offset - priv->queued_offset);
  *out = {priv->queued.data() + at, std::min<std::size_t>(priv->queued.size() - at, size)};
  return PMF_FLOW_OK;
}

// Whether |bytes|, the start of a picture of the MPEG or H.264 |caps_name|, begins a key unit.
bool is_key_unit(const std::string &caps_name, std::span<const guint8> bytes) {
  const bool h264 = caps_name == "video/x-h264";
  if (!h264 && caps_name != "video/mpeg")
    return true;
  for (std::size_t i = 0; i + 5 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1)
      continue;
    const guint8 code = bytes[i + 3];
    if (h264) {
      if ((code & 0x1f) == 5)
        return true;
      if ((code & 0x1f) == 1)
        return false;
    } else if (code == 0x00) {
      // A picture header: 10 bits of temporal reference, then the coding type (1: I).
      return ((bytes[i + 5] >> 3) & 0x07) == 1;
    }
  }
  return false;
}

// The time of |units| of |stream|: samples of sound, edit units of anything else.
PmfClockTime units_time(const Stream &stream, guint64 units) {
  const EssenceTrack &t = stream.track;
  if (t.kind == EssenceTrack::Kind::kSound && t.sample_rate.num > 0 && t.sample_rate.den > 0)
    return pmf_util_uint64_scale(units, PMF_SECOND * static_cast<guint64>(t.sample_rate.den),
                                 static_cast<guint64>(t.sample_rate.num));
  if (t.edit_rate.num > 0 && t.edit_rate.den > 0)
    return pmf_util_uint64_scale(units, PMF_SECOND * static_cast<guint64>(t.edit_rate.den),
                                 static_cast<guint64>(t.edit_rate.num));
  return PMF_CLOCK_TIME_NONE;
}

// The rate at which |t|'s essence goes out: a picture's edit rate; for sound its edit rate when
// that counts whole pieces of at most a hundredth of a second, else its package's (timecode)
// rate, else 25 pieces a second.
pmf::mxf::Rational piece_rate(const EssenceTrack &t) {
  auto usable = [](const pmf::mxf::Rational &r) {
    return r.num > 0 && r.den > 0 && (r.num + r.den - 1) / r.den <= 100;
  };
  if (t.kind != EssenceTrack::Kind::kSound)
    return t.edit_rate;
  if (usable(t.edit_rate))
    return t.edit_rate;
  if (usable(t.package_rate))
    return t.package_rate;
  return {25, 1};
}

// The bytes of one piece of sound, 0 when it cannot be told.
guint64 sound_unit_bytes(const EssenceTrack &t) {
  const pmf::mxf::Rational rate = piece_rate(t);
  if (t.kind != EssenceTrack::Kind::kSound || rate.num <= 0 || rate.den <= 0 ||
      t.sample_rate.num <= 0 || t.sample_rate.den <= 0 || t.block_align == 0)
    return 0;
  const guint64 samples = pmf_util_uint64_scale(
      static_cast<guint64>(t.sample_rate.num), static_cast<guint64>(rate.den),
      static_cast<guint64>(t.sample_rate.den) * static_cast<guint64>(rate.num));
  return samples * t.block_align;
}

// The bytes of a DV frame starting with |bytes| (its first DIF block): ten DIF sequences of
// 150 blocks of 80 bytes for 525 lines, twelve for 625; 0 when it is no DIF header block.
guint64 dv_frame_bytes(std::span<const guint8> bytes) {
  if (bytes.size() < 80 || (bytes[0] >> 5) != 0)
    return 0;
  return ((bytes[3] & 0x80) != 0 ? 12 : 10) * 150 * 80;
}

// The segment on every pad, then each stream's tags on its own. Streaming thread.
void send_segment(PmfMXFDemux *self) {
  pmf_base_demux_push_segment(base_of(self));
  for (auto &stream : self->priv->streams) {
    if (stream->tags)
      pmf_pad_push_event(stream->pad, pmf_event_new_tag(stream->tags.release()));
  }
}

// Pushes |buffer| on |stream|'s pad, which ends that stream alone when it is at its end, and
// returns the flow of all streams. Streaming thread.
PmfFlowReturn push_piece(PmfMXFDemux *self, Stream *stream, PmfBuffer *buffer) {
  const PmfFlowReturn ret = pmf_pad_push(stream->pad, buffer);
  if (ret == PMF_FLOW_UNEXPECTED)
    stream->eos = true;
  return pmf_base_demux_combine_flow(base_of(self), stream->pad, ret);
}

// The header metadata is complete: the tags go out, a pad per track we can play, then
// no-more-pads. Streaming thread.
PmfFlowReturn resolve(PmfMXFDemux *self) {
  PmfMXFDemuxPrivate *priv = self->priv;
  priv->resolved = true;
  if (!priv->metadata.has_preface()) {
    PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr), ("the MXF file has no header metadata"));
    return PMF_FLOW_CUSTOM_ERROR;
  }
  PmfTagList *tags = pmf_tag_list_new();
  if (PmfStructure *tree = priv->metadata.preface_structure()) {
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, "mxf-structure", tree, NULL);
    pmf_structure_free(tree);
  }
  const std::string umid = priv->metadata.material_package_umid();
  if (!umid.empty())
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, "mxf-umid", umid.c_str(), NULL);
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_tag(PMF_OBJECT(self), tags));

  for (const EssenceTrack &track : priv->metadata.essence_tracks()) {
    // Pads are named after the track ID: a second track with the same ID would get a pad
    // name that is taken.
    if (std::any_of(priv->streams.begin(), priv->streams.end(),
                    [&track](const auto &s) { return s->track.track_id == track.track_id; })) {
      PMF_ELEMENT_WARNING(self, STREAM, DEMUX, (nullptr),
                          ("a second essence track with the ID %u is left out", track.track_id));
      continue;
    }
    PmfTagList *stream_tags = nullptr;
    PmfCaps *caps = pmf::mxf::essence_track_caps(track, &stream_tags);
    if (caps == nullptr) {
      if (stream_tags)
        pmf_tag_list_free(stream_tags);
      PMF_ELEMENT_WARNING(
          self, STREAM, CODEC_NOT_FOUND, (nullptr),
          ("no handler takes the essence container %s of track %u",
           pmf::mxf::ul_to_string(track.essence_container).c_str(), track.track_id));
      continue;
    }
    auto stream = std::make_unique<Stream>();
    stream->track = track;
    stream->tags.reset(stream_tags);
    gchar *name = g_strdup_printf("track_%u", track.track_id);
    stream->pad = pmf_pad_new_from_static_template(&src_template, name);
    g_free(name);
    pmf_pad_set_element_private(stream->pad, stream.get());
    pmf_pad_use_fixed_caps(stream->pad);
    pmf_pad_set_active(stream->pad, TRUE);
    pmf_pad_set_caps(stream->pad, caps);
    pmf_caps_unref(caps);
    priv->streams.push_back(std::move(stream));
  }
  if (priv->streams.empty()) {
    PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr), ("the MXF file has no essence track"));
    return PMF_FLOW_CUSTOM_ERROR;
  }
  const PmfClockTime duration = priv->metadata.duration();
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    priv->locked.get(self).duration = duration;
  }
  for (auto &stream : priv->streams)
    pmf_base_demux_add_src_pad(base_of(self), stream->pad);
  pmf_element_no_more_pads(PMF_ELEMENT(self));
  PmfSegment &segment = base_of(self)->segment;
  if (segment.duration < 0 && duration != PMF_CLOCK_TIME_NONE) {
    pmf::MutexGuard guard(pmf::object_lock(self));
    segment.duration = static_cast<gint64>(duration);
  }
  return PMF_FLOW_OK;
}

Stream *stream_of_track(PmfMXFDemux *self, guint32 track_number) {
  for (auto &stream : self->priv->streams) {
    if (stream->track.track_number == track_number)
      return stream.get();
  }
  return nullptr;
}

// Starts an essence element of |length| bytes whose value is at |pos|; its first piece tells
// how it is cut.
void enter_element(PmfMXFDemux *self, Stream *stream, guint64 length) {
  PmfMXFDemuxPrivate *priv = self->priv;
  priv->element_stream = stream;
  priv->element_left = length;
  priv->element_unit = 0;
}

// How the element starting with |bytes| (the first of |length|) of |stream| is cut: a clip of
// sound an edit unit at a time, a clip of pictures by the index's constant edit unit size when
// the body holds that one stream, else by the DV frame size. Streaming thread.
guint64 element_unit(PmfMXFDemux *self, const Stream &stream, std::span<const guint8> bytes,
                     guint64 length) {
  PmfMXFDemuxPrivate *priv = self->priv;
  guint64 unit = sound_unit_bytes(stream.track);
  if (unit == 0 && stream.track.kind == EssenceTrack::Kind::kPicture) {
    if (priv->streams.size() == 1) {
      for (const auto &segment : priv->index) {
        if (segment.edit_unit_byte_count > 0)
          unit = segment.edit_unit_byte_count;
      }
    }
    const std::string caps_name =
        pmf_structure_get_name(pmf_caps_get_structure(PMF_PAD_CAPS(stream.pad), 0));
    if (unit == 0 && caps_name == "video/x-dv")
      unit = dv_frame_bytes(bytes);
  }
  return unit > 0 && length >= unit * 2 ? unit : length;
}

// The edit unit at which the MPEG video picture |bytes| stored as edit unit |stream->units|
// shows, by its picture header's temporal reference within its group of pictures (which
// starts at |stream->gop_start|, or here at a group header); none without a picture header.
std::optional<guint64> shown_by_picture_header(Stream *stream, std::span<const guint8> bytes) {
  for (std::size_t i = 0; i + 5 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1)
      continue;
    if (bytes[i + 3] == 0xB8)
      stream->gop_start = stream->units;
    if (bytes[i + 3] == 0x00)
      return stream->gop_start + ((guint64(bytes[i + 4]) << 2) | (bytes[i + 5] >> 6));
  }
  return std::nullopt;
}

// The edit unit at which the picture stored as edit unit |stored| shows: the index entry of
// the edit unit |d| whose temporal offset points at it (|d| + offset = |stored|), as pictures
// coded out of order (long-GOP MPEG-2, H.264) are stored; none without an index entry.
// Streaming thread.
std::optional<guint64> display_unit(const PmfMXFDemuxPrivate *priv, guint64 stored) {
  constexpr gint64 kMaxOffset = 128;  // temporal offsets are signed bytes
  for (const auto &segment : priv->index) {
    const gint64 count = gint64(segment.entries.size());
    const gint64 first = std::max<gint64>(gint64(stored) - kMaxOffset, segment.start_position);
    const gint64 last =
        std::min<gint64>(gint64(stored) + kMaxOffset, segment.start_position + count - 1);
    for (gint64 d = first; d <= last; ++d) {
      const auto &entry = segment.entries[std::size_t(d - segment.start_position)];
      if (d + entry.temporal_offset == gint64(stored))
        return guint64(d);
    }
  }
  return std::nullopt;
}

// The edit unit at which the piece |bytes| of |stream| shows: sound and most pictures where
// they are stored; pictures coded out of order by the index, or (an index not read yet, in
// push mode) by MPEG video's picture headers. Streaming thread.
guint64 shown_unit(const PmfMXFDemuxPrivate *priv, Stream *stream, const std::string &caps_name,
                   std::span<const guint8> bytes) {
  if (stream->track.kind == EssenceTrack::Kind::kSound)
    return stream->units;
  const std::optional<guint64> by_header =
      caps_name == "video/mpeg" ? shown_by_picture_header(stream, bytes) : std::nullopt;
  if (const std::optional<guint64> by_index = display_unit(priv, stream->units))
    return *by_index;
  return by_header.value_or(stream->units);
}

void load_index(PmfMXFDemux *self);

// The next piece of the current essence element. Streaming thread.
PmfFlowReturn essence_step(PmfMXFDemux *self) {
  PmfMXFDemuxPrivate *priv = self->priv;
  Stream *stream = priv->element_stream;
  // Pictures take their times from the index's temporal offsets, read before the first.
  if (!priv->index_loaded && pmf_base_demux_is_pull_mode(base_of(self)))
    load_index(self);
  if (stream == nullptr || stream->eos) {
    priv->pos += priv->element_left;
    priv->element_left = 0;
    return PMF_FLOW_OK;
  }
  std::span<const guint8> bytes;
  PmfFlowReturn ret;
  if (priv->element_unit == 0) {
    ret = read(self, priv->pos, std::min<guint64>(priv->element_left, 80), &bytes);
    if (ret != PMF_FLOW_OK)
      return ret;
    priv->element_unit = element_unit(self, *stream, bytes, priv->element_left);
  }
  const guint64 size = std::min(priv->element_left, priv->element_unit);
  ret = read(self, priv->pos, size, &bytes);
  if (ret != PMF_FLOW_OK)
    return ret;
  if (bytes.size() < size) {
    PMF_DEBUG_OBJECT(self, "the file ends inside an essence element");
    return PMF_FLOW_UNEXPECTED;
  }
  PmfBaseDemux *demux = base_of(self);
  if (demux->need_segment)
    send_segment(self);
  const std::string caps_name =
      pmf_structure_get_name(pmf_caps_get_structure(PMF_PAD_CAPS(stream->pad), 0));
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(size));
  if (buffer == nullptr) {
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, (nullptr),
                      ("no memory for %" G_GUINT64_FORMAT " bytes", size));
    return PMF_FLOW_CUSTOM_ERROR;
  }
  std::memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), size);
  const bool sound = stream->track.kind == EssenceTrack::Kind::kSound;
  const guint64 advance =
      sound && stream->track.block_align > 0 ? size / stream->track.block_align : 1;
  const guint64 shown = shown_unit(priv, stream, caps_name, bytes);
  const PmfClockTime start = units_time(*stream, shown);
  const PmfClockTime end = units_time(*stream, shown + advance);
  PMF_BUFFER_TIMESTAMP(buffer) = start;
  PMF_BUFFER_DURATION(buffer) = start != PMF_CLOCK_TIME_NONE && end != PMF_CLOCK_TIME_NONE
                                    ? end - start
                                    : PMF_CLOCK_TIME_NONE;
  PMF_BUFFER_OFFSET(buffer) = stream->units;
  PMF_BUFFER_OFFSET_END(buffer) = stream->units + advance;
  if (!sound && !is_key_unit(caps_name, bytes))
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  if (stream->discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    stream->discont = false;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(stream->pad));
  stream->units += advance;
  priv->pos += size;
  priv->element_left -= size;
  if (demux->segment.stop >= 0 && start != PMF_CLOCK_TIME_NONE &&
      start >= static_cast<PmfClockTime>(demux->segment.stop)) {
    pmf_buffer_unref(buffer);
    stream->eos = true;
  } else {
    {
      pmf::MutexGuard guard(pmf::object_lock(self));
      if (start != PMF_CLOCK_TIME_NONE)
        priv->locked.get(self).position = start;
      demux->segment.last_stop = static_cast<gint64>(start);
    }
    ret = push_piece(self, stream, buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  const bool all_ended =
      std::all_of(priv->streams.begin(), priv->streams.end(), [](const auto &s) { return s->eos; });
  return all_ended ? PMF_FLOW_UNEXPECTED : PMF_FLOW_OK;
}

// Keeps what a partition pack says for seeking. Streaming thread.
void note_partition(PmfMXFDemux *self, guint64 offset, const pmf::mxf::PartitionPack &pack) {
  PmfMXFDemuxPrivate *priv = self->priv;
  for (const Partition &known : priv->partitions) {
    if (known.offset == offset)
      return;
  }
  priv->partitions.push_back({offset, pack.body_offset, pack.body_sid, G_MAXUINT64});
}

void note_essence_start(PmfMXFDemux *self, guint64 offset) {
  PmfMXFDemuxPrivate *priv = self->priv;
  Partition *last = nullptr;
  for (Partition &partition : priv->partitions) {
    if (partition.offset < offset && (last == nullptr || partition.offset > last->offset))
      last = &partition;
  }
  if (last != nullptr && last->essence_start == G_MAXUINT64)
    last->essence_start = offset;
}

void note_index(PmfMXFDemux *self, pmf::mxf::IndexSegment segment) {
  PmfMXFDemuxPrivate *priv = self->priv;
  for (const auto &known : priv->index) {
    if (known.index_sid == segment.index_sid && known.start_position == segment.start_position)
      return;  // repeated in a later partition
  }
  priv->index.push_back(std::move(segment));
}

// One KLV of the file, or one piece of an essence element. Streaming thread.
PmfFlowReturn step(PmfMXFDemux *self) {
  PmfMXFDemuxPrivate *priv = self->priv;
  if (priv->element_left > 0)
    return essence_step(self);
  std::span<const guint8> bytes;
  PmfFlowReturn ret;
  if (!priv->found_header) {
    // A run-in may come before the header partition pack.
    static constexpr guint8 kHeaderKey[14] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01,
                                              0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x02};
    ret = read(self, priv->pos, kMaxRunIn + sizeof kHeaderKey, &bytes);
    if (ret != PMF_FLOW_OK && ret != PMF_FLOW_UNEXPECTED)
      return ret;
    const auto found =
        std::search(bytes.begin(), bytes.end(), std::begin(kHeaderKey), std::end(kHeaderKey));
    if (found == bytes.end()) {
      PMF_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, (nullptr),
                        ("no MXF header partition in the first %zu bytes", kMaxRunIn));
      return PMF_FLOW_CUSTOM_ERROR;
    }
    priv->pos += static_cast<guint64>(found - bytes.begin());
    priv->found_header = true;
  }
  ret = read(self, priv->pos, pmf::mxf::kMaxKlvHeader, &bytes);
  if (ret != PMF_FLOW_OK)
    return ret;
  KlvHeader klv;
  const KlvRead header = pmf::mxf::read_klv_header(bytes, &klv);
  if (header == KlvRead::kNeedMore)
    return PMF_FLOW_UNEXPECTED;  // only the end of the file cuts a header short
  if (header == KlvRead::kInvalid) {
    PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr),
                      ("no KLV packet at offset %" G_GUINT64_FORMAT, priv->pos));
    return PMF_FLOW_CUSTOM_ERROR;
  }
  if (klv.length > G_MAXUINT64 - klv.header_size - priv->pos) {
    PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr),
                      ("a KLV packet at offset %" G_GUINT64_FORMAT " is too long", priv->pos));
    return PMF_FLOW_CUSTOM_ERROR;
  }
  const guint64 at = priv->pos;
  const guint64 next = at + klv.header_size + klv.length;
  const KeyKind kind = pmf::mxf::classify_key(klv.key);
  if (kind == KeyKind::kEssenceElement || kind == KeyKind::kSystemItem) {
    note_essence_start(self, at);
    if (!priv->resolved && (ret = resolve(self)) != PMF_FLOW_OK)
      return ret;
    if (kind == KeyKind::kSystemItem) {
      priv->pos = next;
      return PMF_FLOW_OK;
    }
    priv->pos = at + klv.header_size;
    enter_element(self, stream_of_track(self, pmf::mxf::essence_track_number(klv.key)), klv.length);
    return PMF_FLOW_OK;
  }
  const bool wanted = kind == KeyKind::kPartitionPack || kind == KeyKind::kPrimerPack ||
                      (kind == KeyKind::kMetadataSet && !priv->resolved) ||
                      kind == KeyKind::kIndexSegment;
  if (!wanted || klv.length > kMaxStructure) {
    priv->pos = next;
    return PMF_FLOW_OK;
  }
  ret = read(self, at + klv.header_size, klv.length, &bytes);
  if (ret != PMF_FLOW_OK)
    return ret;
  if (bytes.size() < klv.length)
    return PMF_FLOW_UNEXPECTED;
  switch (kind) {
    case KeyKind::kPartitionPack: {
      pmf::mxf::PartitionPack pack;
      if (pmf::mxf::parse_partition_pack(klv.key, bytes, &pack)) {
        note_partition(self, at, pack);
        // A partition after the header's: the header metadata is over.
        if (pack.kind != pmf::mxf::PartitionKind::kHeader && !priv->resolved &&
            priv->metadata.has_preface() && (ret = resolve(self)) != PMF_FLOW_OK)
          return ret;
      }
      break;
    }
    case KeyKind::kPrimerPack:
      if (!priv->resolved && !pmf::mxf::parse_primer_pack(bytes, &priv->primer))
        PMF_WARNING_OBJECT(self, "damaged primer pack at %" G_GUINT64_FORMAT, at);
      break;
    case KeyKind::kMetadataSet: {
      pmf::mxf::MetadataSet set;
      if (pmf::mxf::parse_metadata_set(klv.key, bytes, priv->primer, &set))
        priv->metadata.add(std::move(set));
      else
        PMF_WARNING_OBJECT(self, "damaged metadata set at %" G_GUINT64_FORMAT, at);
      break;
    }
    case KeyKind::kIndexSegment: {
      pmf::mxf::IndexSegment segment;
      if (pmf::mxf::parse_index_segment(bytes, &segment))
        note_index(self, std::move(segment));
      break;
    }
    default:
      break;
  }
  priv->pos = next;
  return PMF_FLOW_OK;
}

// What the streams need before they end after |ret|, and the flow they end with: a file that
// ends before its essence is an error of its own; a segment not sent yet goes out with the
// streams' tags. Streaming thread.
PmfFlowReturn before_end(PmfMXFDemux *self, PmfFlowReturn ret) {
  if (ret != PMF_FLOW_UNEXPECTED)
    return ret;
  if (!self->priv->resolved) {
    PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr), ("the MXF file ends before its essence"));
    return PMF_FLOW_CUSTOM_ERROR;
  }
  if (base_of(self)->need_segment)
    send_segment(self);
  return ret;
}

// Push mode: ends the streams after |ret|. Upstream's streaming thread, the push over.
void end_streams(PmfMXFDemux *self, PmfFlowReturn ret) {
  PmfBaseDemux *demux = base_of(self);
  self->priv->ended = true;
  ret = before_end(self, ret);
  if (ret == PMF_FLOW_CUSTOM_ERROR) {
    // The error has been posted with its own text.
    pmf_base_demux_push_event(demux, pmf_event_new_eos());
    return;
  }
  if (PmfEvent *eos = pmf::detail::end_task(
          PMF_ELEMENT(self), &demux->segment, ret,
          demux->seqnum != 0 ? std::optional<guint32>(demux->seqnum) : std::nullopt))
    pmf_base_demux_push_event(demux, eos);
}

// Pull mode: the size of the file (where its random index pack ends), asked of upstream
// until it answers. The stream lock held.
void learn_upstream_size(PmfMXFDemux *self) {
  PmfMXFDemuxPrivate *priv = self->priv;
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (priv->upstream_size == G_MAXUINT64 &&
      pmf_pad_query_peer_duration(base_of(self)->sinkpad, &format, &size) &&
      format == PMF_FORMAT_BYTES && size > 0)
    priv->upstream_size = static_cast<guint64>(size);
}

// Pull mode: before the first KLV. The task, the stream lock held.
PmfFlowReturn open_file(PmfBaseDemux *demux) noexcept {
  learn_upstream_size(PMF_MXF_DEMUX(demux));
  return PMF_FLOW_OK;
}

// Pull mode: one KLV, or one piece of an essence element. The task, the stream lock held.
PmfFlowReturn read_packet(PmfBaseDemux *demux) noexcept {
  PmfMXFDemux *self = PMF_MXF_DEMUX(demux);
  const PmfFlowReturn ret = step(self);
  return ret == PMF_FLOW_OK ? ret : before_end(self, ret);
}

// Pull mode: the partitions from the random index pack, each walked to its index segments
// and the start of its essence. Task stopped, stream lock held.
void load_index(PmfMXFDemux *self) {
  PmfMXFDemuxPrivate *priv = self->priv;
  if (priv->index_loaded)
    return;
  // Reads cut short by a flushing seek leave the index to be read again.
  bool flushed = false;
  auto read_index = [&](guint64 offset, guint64 size, std::span<const guint8> *out) {
    const PmfFlowReturn ret = read(self, offset, size, out);
    flushed |= ret == PMF_FLOW_WRONG_STATE;
    return ret;
  };
  std::vector<guint64> offsets;
  std::span<const guint8> bytes;
  if (priv->upstream_size != G_MAXUINT64 && priv->upstream_size > 4 &&
      read_index(priv->upstream_size - 4, 4, &bytes) == PMF_FLOW_OK && bytes.size() == 4) {
    const guint32 length = pmf::load_be<guint32>(bytes.data());
    KlvHeader klv;
    std::vector<pmf::mxf::RipEntry> entries;
    if (length >= 21 && length <= priv->upstream_size && length <= kMaxStructure &&
        read_index(priv->upstream_size - length, length, &bytes) == PMF_FLOW_OK &&
        pmf::mxf::read_klv_header(bytes, &klv) == KlvRead::kOk &&
        pmf::mxf::classify_key(klv.key) == KeyKind::kRandomIndexPack &&
        klv.header_size + klv.length == bytes.size() &&
        pmf::mxf::parse_random_index_pack(bytes.subspan(klv.header_size), &entries)) {
      for (const auto &entry : entries)
        offsets.push_back(entry.offset);
    }
  }
  for (const Partition &known : priv->partitions)
    offsets.push_back(known.offset);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  for (const guint64 offset : offsets) {
    guint64 p = offset;
    bool first = true;
    for (int walked = 0; walked < kMaxWalk; ++walked) {
      KlvHeader klv;
      if (read_index(p, pmf::mxf::kMaxKlvHeader, &bytes) != PMF_FLOW_OK ||
          pmf::mxf::read_klv_header(bytes, &klv) != KlvRead::kOk ||
          klv.length > G_MAXUINT64 - klv.header_size - p)
        break;
      const KeyKind kind = pmf::mxf::classify_key(klv.key);
      if (kind == KeyKind::kEssenceElement || kind == KeyKind::kSystemItem) {
        note_essence_start(self, p);
        break;
      }
      if (kind == KeyKind::kPartitionPack || kind == KeyKind::kIndexSegment) {
        if (kind == KeyKind::kPartitionPack && !first)
          break;
        if (klv.length > kMaxStructure ||
            read_index(p + klv.header_size, klv.length, &bytes) != PMF_FLOW_OK ||
            bytes.size() < klv.length)
          break;
        if (kind == KeyKind::kPartitionPack) {
          pmf::mxf::PartitionPack pack;
          if (!pmf::mxf::parse_partition_pack(klv.key, bytes, &pack))
            break;
          note_partition(self, offset, pack);
        } else {
          pmf::mxf::IndexSegment segment;
          if (pmf::mxf::parse_index_segment(bytes, &segment))
            note_index(self, std::move(segment));
        }
      } else if (first) {
        break;  // no partition starts here
      }
      first = false;
      p += klv.header_size + klv.length;
    }
  }
  priv->index_loaded = !flushed;
}

// Whether the picture of an index entry starts a key unit: random access, or a picture
// predicted from no other (an I picture of an open group, which ffmpeg leaves unmarked).
bool is_key_entry(const pmf::mxf::IndexEntry &entry) {
  return (entry.flags & 0x80) != 0 || (entry.flags & 0x30) == 0;
}

// The stored position of the picture shown at position |shown| of a segment's entries (the
// temporal offset of entry |shown| leads there).
std::size_t stored_position(const std::vector<pmf::mxf::IndexEntry> &entries, std::size_t shown) {
  const auto stored = static_cast<std::ptrdiff_t>(shown) + entries[shown].temporal_offset;
  return stored >= 0 && static_cast<std::size_t>(stored) < entries.size()
             ? static_cast<std::size_t>(stored)
             : shown;
}

// The position at which the picture stored at |stored| is shown: the entry whose temporal
// offset leads to it, within the reach of an offset.
std::size_t shown_position(const std::vector<pmf::mxf::IndexEntry> &entries, std::size_t stored) {
  const std::size_t from = stored >= 128 ? stored - 128 : 0;
  const std::size_t to = std::min(entries.size(), stored + 128);
  for (std::size_t shown = from; shown < to; ++shown) {
    if (static_cast<std::ptrdiff_t>(shown) + entries[shown].temporal_offset ==
        static_cast<std::ptrdiff_t>(stored))
      return shown;
  }
  return stored;
}

// The stream offset of the key unit at or before the edit unit nearest |time| in the index,
// the time that key unit is shown at and the time of its place in the stored order (where the
// content packages are read from), and its body. Stream lock held.
bool key_unit_offset(PmfMXFDemux *self, PmfClockTime time, guint64 *offset, PmfClockTime *key_time,
                     PmfClockTime *stored_time, guint32 *body_sid) {
  for (const auto &segment : self->priv->index) {
    const pmf::mxf::Rational rate = segment.edit_rate;
    if (segment.start_position < 0 || rate.num <= 0 || rate.den <= 0)
      continue;
    const guint64 num = static_cast<guint64>(rate.num), den = static_cast<guint64>(rate.den);
    const guint64 unit = pmf_util_uint64_scale_round(time, num, PMF_SECOND * den);
    const guint64 first = static_cast<guint64>(segment.start_position);
    guint64 key, stored;
    if (segment.edit_unit_byte_count > 0) {
      if (unit < first || (segment.duration > 0 && unit >= first + guint64(segment.duration)))
        continue;
      key = stored = unit;
      *offset = (unit - first) * segment.edit_unit_byte_count;
    } else {
      if (unit < first || unit - first >= segment.entries.size())
        continue;
      // From the picture shown at |unit| back to the first key picture shown at or before it.
      const auto shown = static_cast<std::size_t>(unit - first);
      std::size_t i = stored_position(segment.entries, shown);
      while (i > 0 &&
             (!is_key_entry(segment.entries[i]) || shown_position(segment.entries, i) > shown))
        --i;
      key = first + shown_position(segment.entries, i);
      stored = first + i;
      *offset = segment.entries[i].stream_offset;
    }
    *key_time = pmf_util_uint64_scale(key, PMF_SECOND * den, num);
    *stored_time = pmf_util_uint64_scale(stored, PMF_SECOND * den, num);
    *body_sid = segment.body_sid;
    return true;
  }
  return false;
}

// Places the reading at stream offset |offset| of body |body_sid|: at the KLV there, or inside
// the essence element holding it. Stream lock held.
bool go_to(PmfMXFDemux *self, guint64 offset, guint32 body_sid) {
  PmfMXFDemuxPrivate *priv = self->priv;
  const Partition *best = nullptr;
  for (const Partition &partition : priv->partitions) {
    if (partition.body_sid != body_sid || partition.essence_start == G_MAXUINT64 ||
        partition.body_offset > offset)
      continue;
    if (best == nullptr || partition.body_offset > best->body_offset)
      best = &partition;
  }
  if (best == nullptr)
    return false;
  const guint64 target = best->essence_start + (offset - best->body_offset);
  guint64 p = best->essence_start;
  std::span<const guint8> bytes;
  for (int walked = 0; walked < kMaxWalk; ++walked) {
    KlvHeader klv;
    if (read(self, p, pmf::mxf::kMaxKlvHeader, &bytes) != PMF_FLOW_OK ||
        pmf::mxf::read_klv_header(bytes, &klv) != KlvRead::kOk ||
        klv.length > G_MAXUINT64 - klv.header_size - p)
      return false;
    const guint64 next = p + klv.header_size + klv.length;
    if (p == target) {
      priv->pos = p;
      priv->element_left = 0;
      return true;
    }
    if (target < next) {
      // Inside a clip: its edit units count from the start of its value.
      const guint64 at = target + klv.header_size;
      if (pmf::mxf::classify_key(klv.key) != KeyKind::kEssenceElement || at >= next)
        return false;
      enter_element(self, stream_of_track(self, pmf::mxf::essence_track_number(klv.key)),
                    klv.length);
      priv->pos = at;
      priv->element_left = next - at;
      return true;
    }
    p = next;
  }
  return false;
}

// Pull mode: repositions to the key unit at or before |segment|'s start, found through the
// index (the header must have been read). The seeking thread, the task stopped and the stream
// lock held.
gboolean seek_segment(PmfBaseDemux *demux, PmfSegment *segment) noexcept {
  PmfMXFDemux *self = PMF_MXF_DEMUX(demux);
  PmfMXFDemuxPrivate *priv = self->priv;
  PMF_DEBUG_OBJECT(self, "seek to %" G_GINT64_FORMAT ", header read: %d", segment->start,
                   priv->resolved && !priv->streams.empty());
  if (!priv->resolved || priv->streams.empty())
    return FALSE;
  // Upstream serves ranges again once streaming stopped: the index may have to be read.
  learn_upstream_size(self);
  load_index(self);
  // The seek lands on the nearest piece of the first picture track (else of the first
  // track), then on the key unit at or before it.
  const Stream *reference = priv->streams.front().get();
  for (const auto &stream : priv->streams) {
    if (stream->track.kind == EssenceTrack::Kind::kPicture) {
      reference = stream.get();
      break;
    }
  }
  const pmf::mxf::Rational rate_ref = piece_rate(reference->track);
  if (rate_ref.num <= 0 || rate_ref.den <= 0)
    return FALSE;
  const guint64 num = static_cast<guint64>(rate_ref.num);
  const guint64 den = static_cast<guint64>(rate_ref.den);
  const guint64 piece =
      pmf_util_uint64_scale_round(static_cast<guint64>(segment->start), num, PMF_SECOND * den);
  const PmfClockTime time = pmf_util_uint64_scale(piece, PMF_SECOND * den, num);
  guint64 offset = 0;
  PmfClockTime key_time = 0, stored_time = 0;
  guint32 body_sid = 0;
  if (!key_unit_offset(self, time, &offset, &key_time, &stored_time, &body_sid)) {
    PMF_DEBUG_OBJECT(self, "no index entry for %" PMF_TIME_FORMAT, PMF_TIME_ARGS(time));
    return FALSE;
  }
  if (!go_to(self, offset, body_sid)) {
    PMF_DEBUG_OBJECT(self, "cannot find stream offset %" G_GUINT64_FORMAT " of body %u", offset,
                     body_sid);
    return FALSE;
  }
  PMF_DEBUG_OBJECT(self, "seek lands at %" PMF_TIME_FORMAT ", offset %" G_GUINT64_FORMAT,
                   PMF_TIME_ARGS(key_time), priv->pos);
  for (auto &stream : priv->streams) {
    const EssenceTrack &t = stream->track;
    if (t.kind == EssenceTrack::Kind::kSound && t.sample_rate.num > 0 && t.sample_rate.den > 0)
      stream->units = pmf_util_uint64_scale(stored_time, static_cast<guint64>(t.sample_rate.num),
                                            PMF_SECOND * static_cast<guint64>(t.sample_rate.den));
    else if (t.edit_rate.num > 0 && t.edit_rate.den > 0)
      stream->units = pmf_util_uint64_scale(stored_time, static_cast<guint64>(t.edit_rate.num),
                                            PMF_SECOND * static_cast<guint64>(t.edit_rate.den));
    stream->discont = true;
    stream->eos = false;
  }
  if ((segment->flags & PMF_SEEK_FLAG_KEY_UNIT) != 0)
    segment->start = segment->time = segment->last_stop = static_cast<gint64>(key_time);
  pmf::MutexGuard guard(pmf::object_lock(self));
  priv->locked.get(self).position = key_time;
  return TRUE;
}

// Push mode: queues the bytes and reads as far as they go. Upstream's streaming thread.
PmfFlowReturn chain(PmfBaseDemux *demux, PmfBuffer *buffer) noexcept {
  PmfMXFDemux *self = PMF_MXF_DEMUX(demux);
  PmfMXFDemuxPrivate *priv = self->priv;
  priv->queued.insert(priv->queued.end(), PMF_BUFFER_DATA(buffer),
                      PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  PmfFlowReturn ret;
  do {
    // What lies before the reading position is never read again.
    const guint64 passed = std::min<guint64>(priv->pos - std::min(priv->pos, priv->queued_offset),
                                             priv->queued.size());
    priv->queued.erase(priv->queued.begin(),
                       priv->queued.begin() + static_cast<std::ptrdiff_t>(passed));
    priv->queued_offset += passed;
    ret = step(self);
  } while (ret == PMF_FLOW_OK);
  if (ret == kNeedMore)
    return PMF_FLOW_OK;
  if (ret == PMF_FLOW_CUSTOM_ERROR) {
    end_streams(self, ret);
    return PMF_FLOW_ERROR;
  }
  if (ret == PMF_FLOW_UNEXPECTED)
    end_streams(self, ret);
  return ret;
}

// Push mode: the end of the input reads what is left. Upstream's streaming thread.
gboolean sink_event(PmfBaseDemux *demux, PmfEvent *event) noexcept {
  PmfMXFDemux *self = PMF_MXF_DEMUX(demux);
  PmfMXFDemuxPrivate *priv = self->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS: {
      pmf_event_unref(event);
      if (priv->ended)
        return TRUE;
      priv->upstream_eos = true;
      PmfFlowReturn ret;
      do
        ret = step(self);
      while (ret == PMF_FLOW_OK);
      const bool fatal = ret == PMF_FLOW_CUSTOM_ERROR || pmf::detail::flow_is_fatal(ret);
      end_streams(self, fatal ? ret : PMF_FLOW_UNEXPECTED);
      return TRUE;
    }
    case PMF_EVENT_NEWSEGMENT:
    case PMF_EVENT_FLUSH_START:
    case PMF_EVENT_FLUSH_STOP:
      pmf_event_unref(event);
      return TRUE;
    default:
      return pmf_pad_event_default(demux->sinkpad, event);
  }
}

void finalize(GObject *object) noexcept {
  PMF_MXF_DEMUX(object)->priv->~PmfMXFDemuxPrivate();
  G_OBJECT_CLASS(pmf_mxf_demux_parent_class)->finalize(object);
}

// QoS and navigation stop here, and a seek backwards is refused before anything moves (the
// reading goes forwards only); the rest is the base's. Any thread.
gboolean src_event(PmfBaseDemux *demux, PmfPad *pad, PmfEvent *event) noexcept {
  gdouble rate = 1.0;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK)
    pmf_event_parse_seek(event, &rate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (pmf::demux_drops_event(event) || rate <= 0.0) {
    PMF_DEBUG_OBJECT(demux, "%s event refused (rate %g)", PMF_EVENT_TYPE_NAME(event), rate);
    pmf_event_unref(event);
    return FALSE;
  }
  return PMF_BASE_DEMUX_CLASS(pmf_mxf_demux_parent_class)->src_event(demux, pad, event);
}

gint64 known(PmfClockTime time) {
  return time == PMF_CLOCK_TIME_NONE ? gint64(-1) : static_cast<gint64>(time);
}

// The duration from the header metadata, once read. Any thread.
gint64 duration(PmfBaseDemux *demux) noexcept {
  PmfMXFDemux *self = PMF_MXF_DEMUX(demux);
  pmf::MutexGuard guard(pmf::object_lock(self));
  return known(self->priv->locked.get(self).duration);
}

// The time of the last buffer pushed, or where the last seek landed. Any thread.
gint64 position(PmfBaseDemux *demux) noexcept {
  PmfMXFDemux *self = PMF_MXF_DEMUX(demux);
  pmf::MutexGuard guard(pmf::object_lock(self));
  return known(self->priv->locked.get(self).position);
}

}  // namespace

static void pmf_mxf_demux_class_init(PmfMXFDemuxClass *klass) {
  if (mxfdemux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(mxfdemux_debug, "mxfdemux", 0, "MXF demuxer");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfBaseDemuxClass *demux_class = PMF_BASE_DEMUX_CLASS(klass);
  demux_class->stop = stop;
  demux_class->open = open_file;
  demux_class->read_packet = read_packet;
  demux_class->seek = seek_segment;
  demux_class->duration = duration;
  demux_class->position = position;
  demux_class->chain = chain;
  demux_class->sink_event = sink_event;
  demux_class->src_event = src_event;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "MXF Demuxer", "Codec/Demuxer",
                                       "Demux MXF files", "Plumora developers");
}

static void pmf_mxf_demux_init(PmfMXFDemux *self) {
  self->priv = static_cast<PmfMXFDemuxPrivate *>(pmf_mxf_demux_get_instance_private(self));
  new (self->priv) PmfMXFDemuxPrivate();
}
