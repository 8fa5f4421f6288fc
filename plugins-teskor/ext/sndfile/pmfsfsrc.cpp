// "sfsrc": any byte range of a sound file's decoded samples, through libsndfile.
#include "plugins-teskor/ext/sndfile/pmfsfsrc.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "plugins-teskor/ext/sndfile/pmfsndfile.h"

// Created at class set-up.
PMF_DEBUG_CATEGORY_STATIC(pmf_sf_src_debug);
#define PMF_CAT_DEFAULT pmf_sf_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_SF_AUDIO_CAPS));

enum { PROP_0, PROP_LOCATION };

// The readers share the PmfSFReader signature so that set_caps can store whichever fits; the
// channel count goes unnamed here because sf_readf_* counts in frames and already knows the file's
// channels. |data| must hold |frames| times the channel count of samples.
sf_count_t read_int16(SNDFILE *file, gpointer data, sf_count_t frames, gint) {
  return sf_readf_short(file, static_cast<short *>(data), frames);
}
sf_count_t read_int32(SNDFILE *file, gpointer data, sf_count_t frames, gint) {
  return sf_readf_int(file, static_cast<int *>(data), frames);
}
// Serves integer files too: by default the library scales their samples to the range -1.0 to 1.0,
// so no second float reader is needed.
sf_count_t read_float(SNDFILE *file, gpointer data, sf_count_t frames, gint) {
  return sf_readf_float(file, static_cast<float *>(data), frames);
}

// Floating-point samples as integers of |Int|'s full range, clipped (read as integers the
// library would truncate them to -1, 0 and 1, or scale them to the file's peak).
template <typename Int>
sf_count_t read_float_as(SNDFILE *file, gpointer data, sf_count_t frames, gint channels) {
  // The library fills the buffer with interleaved samples, so it needs room for frames times
  // channels: 1024 stereo frames take 2048 doubles.
  std::vector<double> samples(std::size_t(frames) * std::size_t(channels));
  const sf_count_t got = sf_readf_double(file, samples.data(), frames);
  // Double holds the largest 32-bit integer exactly, which float cannot. For 16 bits the factor is
  // 32767: 1.0 becomes 32767, -1.0 becomes -32767, and 1.5 is clipped to 32767. Only input below
  // -1.0 can reach -32768.
  constexpr double kFull = double(std::numeric_limits<Int>::max());
  auto *out = static_cast<Int *>(data);
  // A negative |got| would turn into a huge unsigned bound, so it counts as zero here and is still
  // returned for create to report.
  for (std::size_t i = 0; i < std::size_t(got > 0 ? got : 0) * std::size_t(channels); i++)
    out[i] = Int(std::lrint(std::clamp(samples[i] * kFull, -kFull - 1, kFull)));
  return got;
}

}  // namespace

G_DEFINE_TYPE(PmfSFSrc, pmf_sf_src, PMF_TYPE_BASE_SRC)

namespace {

gboolean start(PmfBaseSrc *base) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(base);
  pmf::GCharPtr location;
  {
    // The path is copied under the lock and the file opened after it is released, so a slow open
    // does not hold up threads reading or setting properties.
    pmf::MutexGuard guard(pmf::object_lock(src));
    g_return_val_if_fail(src->file == NULL, FALSE);
    location.reset(g_strdup(src->location));
  }
  if (!location) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, (NULL), (NULL));
    return FALSE;
  }
  // For reading, the library wants the format field zeroed beforehand; it fills in the structure
  // itself.
  SF_INFO info = {};
  SNDFILE *file = sf_open(location.get(), SFM_READ, &info);
  if (!file) {
    // With no handle to ask, sf_strerror(NULL) gives the reason for the failed open.
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, (NULL), ("soundfile error: %s", sf_strerror(NULL)));
    return FALSE;
  }
  // The subtype bits tell how samples are coded, whatever the container. Only float and double
  // count as floating; every other coding, compressed ones included, takes the integer path in
  // get_caps and set_caps.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  // The handle and what was learnt from it are published under one lock, so get_caps cannot see an
  // open file with the channels or rate still unset.
  pmf::MutexGuard guard(pmf::object_lock(src));
  src->file = file;
  src->channels = info.channels;
  src->rate = info.samplerate;
  src->floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
  src->offset = 0;
  return TRUE;
}

gboolean stop(PmfBaseSrc *base) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(base);
  SNDFILE *file;
  pmf::GCharPtr location;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    file = std::exchange(src->file, nullptr);
    // Copied with the file taken: the setter may replace it as soon as no file is open.
    location.reset(g_strdup(src->location));
    src->channels = 0;
    src->rate = 0;
  }
  src->offset = 0;
  // Zero makes create and get_size refuse work until set_caps has run again for the next file,
  // whose channel count may differ.
  src->bytes_per_frame = 0;
  if (!file) {
    g_warning("this->file != NULL");
    return TRUE;
  }
  pmf::sndfile::close_file(PMF_ELEMENT(src), file, location.get());
  return TRUE;
}

gboolean is_seekable(PmfBaseSrc *) noexcept {
  return TRUE;
}
gboolean check_get_range(PmfBaseSrc *) noexcept {
  return TRUE;
}

// The decoded stream's size in bytes, in the layout the caps chose.
gboolean get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(base);
  SNDFILE *file;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    file = src->file;
  }
  // Without caps there is no frame size, so the length in bytes is unknown even though the file is
  // open.
  if (!file || src->bytes_per_frame <= 0)
    return FALSE;
  // Seeking to the end returns the frame count. With 1000 stereo frames of 16-bit samples, the
  // result is 1000 * 4 = 4000 bytes.
  const sf_count_t frames = sf_seek(file, 0, SEEK_END);
  // The read pointer must go back to |offset|, even if the first seek failed: create skips its own
  // seek when the wanted position equals |offset| and would otherwise read from the end of the
  // file.
  sf_seek(file, sf_count_t(src->offset), SEEK_SET);
  if (frames < 0)
    return FALSE;
  *size = guint64(frames) * guint64(src->bytes_per_frame);
  return TRUE;
}

// The template's formats with the file's channels and rate; the file's own sample kind
// (float or integer) first, so that negotiation keeps the samples as they are.
PmfCaps *get_caps(PmfBaseSrc *base) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(base);
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(base->srcpad);
  pmf::MutexGuard guard(pmf::object_lock(src));
  // Before start nothing is known of the file, so the whole template is offered.
  if (!src->file)
    return pmf_caps_copy(templ);
  PmfCaps *caps = pmf_caps_new_empty();
  for (const bool floats : {true, false}) {
    for (guint i = 0; i < pmf_caps_get_size(templ); ++i) {
      const PmfStructure *s = pmf_caps_get_structure(templ, i);
      // The first pass keeps the file's own kind and the second the other, whatever |floats|
      // suggests. For an integer file, the first pass compares true with false, so float
      // structures are skipped and integer ones kept; the second pass does the reverse.
      if (pmf_structure_has_name(s, "audio/x-raw-float") != (floats == bool(src->floating)))
        continue;
      PmfStructure *copy = pmf_structure_copy(s);
      pmf_structure_set(copy, "channels", G_TYPE_INT, src->channels, "rate", G_TYPE_INT, src->rate,
                        NULL);
      pmf_caps_append_structure(caps, copy);
    }
  }
  return caps;
}

gboolean set_caps(PmfBaseSrc *base, PmfCaps *caps) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(base);
  bool open, floating;
  gint channels;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    open = src->file != NULL;
    floating = src->floating;
    channels = src->channels;
  }
  // The channel count, and so the frame size, comes from the open file, which means start has to
  // run before caps are set.
  if (!open) {
    PMF_WARNING_OBJECT(src, "file has to be open in order to set caps");
    return FALSE;
  }
  gint sample_bytes = 0;
  PmfSFReader reader = NULL;
  // Float files need the converting readers for integer output, while integer files can use the
  // library's own conversion. An unsupported layout leaves |reader| null and the previous reader
  // and frame size untouched.
  switch (pmf::sndfile::layout_of(pmf_caps_get_structure(caps, 0), &sample_bytes)) {
    case pmf::sndfile::SampleLayout::kInt16:
      reader = floating ? read_float_as<gint16> : read_int16;
      break;
    case pmf::sndfile::SampleLayout::kInt32:
      reader = floating ? read_float_as<gint32> : read_int32;
      break;
    case pmf::sndfile::SampleLayout::kFloat:
      reader = read_float;
      break;
    case pmf::sndfile::SampleLayout::kNone:
      break;
  }
  if (!reader) {
    g_warning("something impossible happened");
    return FALSE;
  }
  src->reader = reader;
  // Stereo 16-bit output gives 2 * 2 = 4 bytes per frame, the unit in which create and get_size
  // convert between bytes and frames.
  src->bytes_per_frame = channels * sample_bytes;
  return TRUE;
}

void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  pmf::sndfile::fixate_sample_fields(pmf_caps_get_structure(caps, 0));
}

// The frames covering |offset| and |length| bytes. Streaming thread or a downstream pull.
PmfFlowReturn create(PmfBaseSrc *base, guint64 offset, guint length, PmfBuffer **out) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(base);
  // A range asked for before caps set the frame size cannot be cut into frames.
  if (src->bytes_per_frame <= 0 || !src->reader) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL), ("data asked for before caps were set"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint bpf = guint(src->bytes_per_frame);
  // Offset and length must both fall on frame boundaries: with 4 bytes per frame, offset 4096 is
  // frame 1024, while 4098 would start inside a frame and is refused.
  if (offset % bpf != 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, SEEK, (NULL),
                      ("offset %" G_GUINT64_FORMAT " not divisible by %d bytes per frame", offset,
                       src->bytes_per_frame));
    return PMF_FLOW_ERROR;
  }
  if (length % bpf != 0) {
    PMF_ELEMENT_ERROR(
        src, RESOURCE, SEEK, (NULL),
        ("length %u not divisible by %d bytes per frame", length, src->bytes_per_frame));
    return PMF_FLOW_ERROR;
  }
  SNDFILE *file;
  gint channels, rate;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    file = src->file;
    channels = src->channels;
    rate = src->rate;
  }
  const guint64 position = offset / bpf;
  // Consecutive requests carry on where the library's read pointer stands, so only a jump costs a
  // seek. |offset| changes only once the library confirms the exact frame asked for.
  if (position != src->offset) {
    const sf_count_t pos = sf_seek(file, sf_count_t(position), SEEK_SET);
    if (pos < 0 || guint64(pos) != position) {
      PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL), ("system error: %s", g_strerror(errno)));
      return PMF_FLOW_ERROR;
    }
    src->offset = position;
  }

  const sf_count_t frames = length / bpf;
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(length);
  const sf_count_t got = src->reader(file, PMF_BUFFER_DATA(buffer), frames, channels);
  if (got < 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL), ("system error: %s", g_strerror(errno)));
    return PMF_FLOW_ERROR;
  }
  // Nothing read means the end of the file, unless nothing was asked for: a request of zero length
  // gets an empty buffer instead.
  if (got == 0 && frames > 0) {
    pmf_buffer_unref(buffer);
    PMF_DEBUG_OBJECT(src, "EOS, baby");
    return PMF_FLOW_UNEXPECTED;
  }
  // The last range of the file may hold fewer frames than asked: its offsets and duration
  // still cover the whole request.
  PMF_BUFFER_OFFSET(buffer) = position;
  PMF_BUFFER_OFFSET_END(buffer) = position + guint64(frames);
  // Only the bytes really read are exposed: 36 frames out of 64 at 4 bytes each leave a size of
  // 144 in a buffer allocated for 256.
  PMF_BUFFER_SIZE(buffer) = guint(got) * bpf;
  const PmfClockTime start = pmf_util_uint64_scale_int(position, PMF_SECOND, rate);
  PMF_BUFFER_TIMESTAMP(buffer) = start;
  // The duration is the difference of two times scaled from absolute frame positions, so a buffer
  // ends exactly where the next one starts and rounding does not add up over a long file.
  PMF_BUFFER_DURATION(buffer) =
      pmf_util_uint64_scale_int(position + guint64(frames), PMF_SECOND, rate) - start;
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(base->srcpad));
  src->offset += guint64(frames);
  *out = buffer;
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(object);
  if (prop_id != PROP_LOCATION) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // The lock covers both the check for an open file and the replacement of the string, so start
  // cannot copy the path while it is being freed.
  pmf::MutexGuard guard(pmf::object_lock(src));
  pmf::sndfile::set_location(&src->location, src->file, value, "sfsrc");
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSFSrc *src = PMF_SF_SRC(object);
  if (prop_id != PROP_LOCATION) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  pmf::MutexGuard guard(pmf::object_lock(src));
  // GLib copies the string into |value|, so the caller's result does not depend on |location| once
  // the lock is released.
  g_value_set_string(value, src->location);
}

// No other reference is left by now, so the guarded field is read without the lock. Closing the
// file is the work of stop.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_free(PMF_SF_SRC(object)->location);
  G_OBJECT_CLASS(pmf_sf_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sf_src_class_init(PmfSFSrcClass *klass) {
  if (!pmf_sf_src_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_sf_src_debug, "sfsrc", 0, "sfsrc element");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location", "Location of the file to read", NULL,
                          G_PARAM_READWRITE));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Sndfile source", "Source/Audio",
                                       "Read audio streams from disk using libsndfile",
                                       "Plumora developers");

  PmfBaseSrcClass *src_class = PMF_BASE_SRC_CLASS(klass);
  src_class->start = start;
  src_class->stop = stop;
  src_class->is_seekable = is_seekable;
  src_class->get_size = get_size;
  src_class->create = create;
  src_class->get_caps = get_caps;
  src_class->set_caps = set_caps;
  src_class->check_get_range = check_get_range;
  src_class->fixate = fixate;
}

// GObject zero-fills new instances, which already gives the state start and create test for: no
// location, no open file and a frame size of 0.
static void pmf_sf_src_init(PmfSFSrc *) {}
