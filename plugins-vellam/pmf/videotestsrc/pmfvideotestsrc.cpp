// "videotestsrc": the element. The pictures come from videopatterns.cpp, the pixel formats
// from videoframewriter.cpp.

#include "plugins-vellam/pmf/videotestsrc/pmfvideotestsrc.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "plugins-vellam/pmf/videotestsrc/videoframewriter.h"
#include "plugins-vellam/pmf/videotestsrc/videopatterns.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_test_src_debug);
#define PMF_CAT_DEFAULT pmf_video_test_src_debug

namespace {

using pmf::MutexGuard;
using pmf::videotestsrc::Color;
using pmf::videotestsrc::FrameWriter;

constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;
constexpr int kDefaultFpsN = 30;
constexpr int kDefaultFpsD = 1;
constexpr guint32 kDefaultForeground = 0xffffffff;  // opaque white
constexpr guint32 kDefaultBackground = 0xff000000;  // opaque black

// PROP_IS_LIVE has no field in Settings, since the base class keeps that value.
enum {
  PROP_0,
  PROP_PATTERN,
  PROP_TIMESTAMP_OFFSET,
  PROP_IS_LIVE,
  PROP_PEER_ALLOC,
  PROP_HORIZONTAL_SPEED,
  PROP_FOREGROUND_COLOR,
  PROP_BACKGROUND_COLOR,
};

// The properties a frame is made with, copied under the object lock.
struct Settings {
  // These defaults must match the param specs in install_properties: the specs carry no construct
  // flag, so GObject does not apply their defaults to a new object.
  PmfVideoTestSrcPattern pattern = PMF_VIDEO_TEST_SRC_SMPTE;
  gint64 timestamp_offset = 0;
  gboolean peer_alloc = TRUE;
  gint horizontal_speed = 0;
  guint32 foreground = kDefaultForeground;
  guint32 background = kDefaultBackground;
};

}  // namespace

// A frame is counted twice: frame runs on across caps changes, while frames_at_rate restarts with
// each accepted rate and gives, with time_base, the timestamp. start and do_seek set the counters
// again, and set_caps installs the writer and row buffers that paint_frame needs.
struct _PmfVideoTestSrcPrivate {
  // Guarded by the object lock.
  pmf::ObjectLocked<Settings> settings;

  // Streaming state: touched by set_caps, do_seek and create, which run with the source pad's
  // stream lock held or before streaming starts.
  std::optional<FrameWriter> writer;  // for the negotiated caps
  gint fps_n = 0;
  gint fps_d = 1;
  guint64 frame = 0;            // number of the next frame: its offset
  PmfClockTime time_base = 0;   // time of the first frame at the current rate
  guint64 frames_at_rate = 0;   // frames made since time_base
  // paint_frame lends it to the pattern code through PaintContext and takes it back after the last
  // row.
  std::uint32_t random = 0;     // noise state carried from frame to frame
  std::vector<Color> line;      // one painted row
  std::vector<Color> scrolled;  // the row moved by "horizontal-speed"
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfVideoTestSrc, pmf_video_test_src, PMF_TYPE_PUSH_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfVideoTestSrc, pmf_video_test_src, PmfVideoTestSrcPrivate)

namespace {

PmfVideoTestSrcPrivate *priv_of(gpointer src) {
  return PMF_VIDEO_TEST_SRC(src)->priv;
}

// --- caps ----------------------------------------------------------------------------------

// Every format of the raw-video library, any size and rate (transfer full).
PmfCaps *new_template_caps() {
  std::vector<PmfVideoFormat> formats;
  // Relies on the format enum being contiguous from I420 to r210; a value outside this span would
  // not be offered.
  for (int f = PMF_VIDEO_FORMAT_I420; f <= PMF_VIDEO_FORMAT_r210; ++f)
    formats.push_back(static_cast<PmfVideoFormat>(f));
  return pmf_video_format_new_template_caps(formats.data(), static_cast<guint>(formats.size()));
}

PmfPadTemplate *new_src_template() {
  return pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, new_template_caps());
}

// Narrows the first structure to the single values nearest to 320x240 at 30/1. If the caps allow
// widths of 1 to 200, the result is 200. Size and rate are taken as present, while pixel aspect
// ratio and interlacing are fixed only where the caps have them.
void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_fixate_field_nearest_int(s, "width", kDefaultWidth);
  pmf_structure_fixate_field_nearest_int(s, "height", kDefaultHeight);
  pmf_structure_fixate_field_nearest_fraction(s, "framerate", kDefaultFpsN, kDefaultFpsD);
  if (pmf_structure_has_field(s, "pixel-aspect-ratio"))
    pmf_structure_fixate_field_nearest_fraction(s, "pixel-aspect-ratio", 1, 1);
  if (pmf_structure_has_field(s, "interlaced"))
    pmf_structure_fixate_field_boolean(s, "interlaced", FALSE);
}

// The template's formats, the paletted one with its palette (transfer full).
PmfCaps *get_caps(PmfBaseSrc *src) noexcept {
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(src), "src");
  // The template's caps are shared, so the palette is added to a copy.
  PmfCaps *caps = pmf_caps_copy(pmf_pad_template_get_caps(templ));
  pmf::MiniObjectRef<PmfBuffer> palette(pmf::kAdopt, pmf::videotestsrc::new_palette_buffer());
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    PmfStructure *s = pmf_caps_get_structure(caps, i);
    gint bpp = 0;
    if (pmf_structure_has_name(s, "video/x-raw-rgb") && pmf_structure_get_int(s, "bpp", &bpp) &&
        bpp == 8)
      pmf_structure_set(s, "palette_data", PMF_TYPE_BUFFER, palette.get(), NULL);
  }
  return caps;
}

// Takes a new format before or in the middle of a stream. The writer is built in a local first, so
// unusable caps leave the current one in place.
gboolean set_caps(PmfBaseSrc *src, PmfCaps *caps) noexcept {
  PmfVideoTestSrcPrivate *priv = priv_of(src);
  std::optional<FrameWriter> writer = FrameWriter::for_caps(caps);
  int fps_n = 0, fps_d = 1;
  // A rate of 0/1 is accepted and means one still picture. A negative numerator or a denominator
  // of 0 or less is refused, since the time calculations scale with and divide by them.
  if (!writer || !pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d) || fps_n < 0 || fps_d <= 0) {
    PMF_DEBUG_OBJECT(src, "refusing caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  // Frames already made keep their times; the new rate counts from the next one.
  if (priv->fps_n > 0) {
    // After 60 frames at 30/1 the base moves on by 60 * 1 s / 30 = 2 s, so at a new rate of 25/1
    // the next frame starts at 2 s and the one after at 2.04 s. An old rate of 0 is skipped, as it
    // cannot be a divisor.
    priv->time_base +=
        pmf_util_uint64_scale(priv->frames_at_rate, priv->fps_d * PMF_SECOND, priv->fps_n);
  }
  priv->frames_at_rate = 0;
  priv->fps_n = fps_n;
  priv->fps_d = fps_d;
  // The function is noexcept, so an escaping bad_alloc would end the process; it is turned into
  // refused caps.
  try {
    priv->line.resize(static_cast<std::size_t>(writer->width()));
    priv->scrolled.resize(priv->line.size());
  } catch (const std::bad_alloc &) {
    PMF_DEBUG_OBJECT(src, "no memory for rows of %d pixels", writer->width());
    return FALSE;
  }
  priv->writer = std::move(writer);
  PMF_DEBUG_OBJECT(src, "producing %" PMF_PTR_FORMAT, caps);
  return TRUE;
}

// --- streaming -----------------------------------------------------------------------------

gboolean start(PmfBaseSrc *src) noexcept {
  PmfVideoTestSrcPrivate *priv = priv_of(src);
  priv->frame = 0;
  priv->time_base = 0;
  priv->frames_at_rate = 0;
  priv->random = g_random_int() | 1;
  return TRUE;
}

gboolean is_seekable(PmfBaseSrc *) noexcept {
  return TRUE;
}

// Turns the segment's position in nanoseconds into a frame number: 2 s at 30/1 gives 60. create
// then carries on from that frame.
gboolean do_seek(PmfBaseSrc *src, PmfSegment *segment) noexcept {
  PmfVideoTestSrcPrivate *priv = priv_of(src);
  // A negative position would become a huge number as unsigned, so it counts as 0.
  const auto position = static_cast<guint64>(MAX(segment->last_stop, 0));
  if (priv->fps_n > 0) {
    priv->frame = pmf_util_uint64_scale(position, priv->fps_n, priv->fps_d * PMF_SECOND);
  } else {
    // A still picture shows at the start only.
    priv->frame = position > 0 ? 1 : 0;
  }
  priv->time_base = 0;
  // Times after a seek count from 0 as though the current rate had held throughout, so both
  // counters are equal: frame 60 at 30/1 gets 0 + 60 / 30 = 2 s again.
  priv->frames_at_rate = priv->frame;
  PMF_DEBUG_OBJECT(src, "seek to %" PMF_TIME_FORMAT ": frame %" G_GUINT64_FORMAT,
                   PMF_TIME_ARGS(position), priv->frame);
  return TRUE;
}

// The time of the frame |frames| frames after the time base.
PmfClockTime frame_time(const PmfVideoTestSrcPrivate *priv, guint64 frames) {
  // Works from the frame count instead of adding durations, so rounding does not build up: at
  // 30/1, frame 3 falls on 100000000 ns, where three steps of 33333333 ns would give 99999999.
  // Callers must make sure that fps_n is above 0.
  return priv->time_base + pmf_util_uint64_scale(frames, priv->fps_d * PMF_SECOND, priv->fps_n);
}

void get_times(PmfBaseSrc *src, PmfBuffer *buffer, PmfClockTime *start,
               PmfClockTime *end) noexcept {
  *start = PMF_CLOCK_TIME_NONE;
  *end = PMF_CLOCK_TIME_NONE;
  // Only a live source plays at the pace of the clock.
  if (pmf_base_src_is_live(src))
    pmf_buffer_get_times(buffer, start, end);
}

// On success the caller gets a buffer with room for one frame of the current writer.
PmfFlowReturn allocate(PmfBaseSrc *src, bool peer_alloc, PmfBuffer **buffer) {
  PmfVideoTestSrcPrivate *priv = priv_of(src);
  // A reference of its own keeps these caps alive even if the pad's caps are replaced during the
  // allocation.
  pmf::CapsRef caps(pmf::kNewRef, PMF_PAD_CAPS(src->srcpad));
  if (peer_alloc) {
    // Downstream may answer with other caps, which become ours (set_caps runs again).
    PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(
        src->srcpad, priv->frame, static_cast<gint>(priv->writer->size()), caps.get(), buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
  } else {
    *buffer = pmf_buffer_try_new_and_alloc(priv->writer->size());
    if (!*buffer) {
      PMF_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, (NULL),
                        ("could not allocate a frame of %u bytes", priv->writer->size()));
      return PMF_FLOW_ERROR;
    }
    pmf_buffer_set_caps(*buffer, caps.get());
  }
  // The writer is looked at afresh, because a set_caps run inside the peer allocation may have
  // replaced it with one for another size.
  if (PMF_BUFFER_SIZE(*buffer) < priv->writer->size()) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL),
                      ("a buffer of %u bytes cannot hold a frame of %u bytes",
                       PMF_BUFFER_SIZE(*buffer), priv->writer->size()));
    // create passes only the error on, so the buffer has to be released here.
    pmf_buffer_unref(*buffer);
    *buffer = nullptr;
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

// Fills data with the next frame; data must have room for writer.size() bytes, which allocate
// checks. A single-colour picture is filled in one go when the writer can do it; otherwise each
// row is painted as colours, scrolled if asked, and handed to write_row.
void paint_frame(PmfVideoTestSrcPrivate *priv, const Settings &settings, std::uint8_t *data) {
  const FrameWriter &writer = *priv->writer;
  // Padding at the row ends and below odd sizes is zero rather than whatever memory held.
  std::fill_n(data, writer.size(), 0);
  pmf::videotestsrc::PaintContext context;
  context.width = writer.width();
  context.height = writer.height();
  context.frame = priv->frame;
  context.foreground = Color::from_argb(settings.foreground);
  context.background = Color::from_argb(settings.background);
  context.random = priv->random;

  // A frame of one colour goes through the fill kernels where the layout allows.
  if (const auto color = pmf::videotestsrc::solid_color(settings.pattern, context);
      color && writer.fill_solid(data, *color))
    return;

  // "horizontal-speed" moves the picture left by that many pixels a frame.
  const gint64 width = writer.width();
  // Taking the frame number modulo the width first keeps the product small enough for 64 bits and
  // does not change the final remainder. For width 320, frame 325 and speed 2 it is 5 * 2 = 10.
  const gint64 moved =
      static_cast<gint64>(priv->frame % static_cast<guint64>(width)) * settings.horizontal_speed;
  // C++ remainders take the sign of the dividend, so the width is added to bring the shift into 0
  // to width - 1. Speed -3 at frame 1 gives -3, then 317: left by 317 is right by 3.
  const auto shift = static_cast<std::ptrdiff_t>(((moved % width) + width) % width);
  for (int y = 0; y < writer.height(); ++y) {
    pmf::videotestsrc::paint_row(settings.pattern, context, y, priv->line);
    if (shift == 0) {
      writer.write_row(data, y, priv->line);
      continue;
    }
    // The pixel at shift becomes the first one, and the pixels pushed out on the left return on
    // the right.
    std::rotate_copy(priv->line.begin(), priv->line.begin() + shift, priv->line.end(),
                     priv->scrolled.begin());
    writer.write_row(data, y, priv->scrolled);
  }
  // Carrying the state on lets the next frame's noise continue from here. The solid-fill return
  // skips this, leaving the state as it was.
  priv->random = context.random;
}

// Makes one buffer: checks negotiation, copies the settings, gets memory, paints, then stamps. The
// order matters, since the allocation can run set_caps and so change the writer, the rate and the
// time base that the later steps read.
PmfFlowReturn create(PmfPushSrc *push_src, PmfBuffer **out) noexcept {
  auto *src = PMF_BASE_SRC_CAST(push_src);
  PmfVideoTestSrcPrivate *priv = priv_of(src);
  if (!priv->writer) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before get function"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // A frame rate of 0 is one still picture.
  if (priv->fps_n == 0 && priv->frame > 0)
    return PMF_FLOW_UNEXPECTED;

  Settings settings;
  {
    // The lock is held just for the copy, so painting does not block property access and a whole
    // frame uses one set of values.
    MutexGuard guard(pmf::object_lock(src));
    settings = priv->settings.get(src);
  }
  PmfBuffer *buffer = nullptr;
  if (PmfFlowReturn ret = allocate(src, settings.peer_alloc, &buffer); ret != PMF_FLOW_OK)
    return ret;
  // The allocation may have changed the format: the frame to write follows it.
  paint_frame(priv, settings, PMF_BUFFER_DATA(buffer));

  // Offsets count frames from 0 after start, or from the sought frame after a seek.
  PMF_BUFFER_OFFSET(buffer) = priv->frame;
  PMF_BUFFER_OFFSET_END(buffer) = priv->frame + 1;
  if (priv->fps_n > 0) {
    const PmfClockTime start = frame_time(priv, priv->frames_at_rate);
    const PmfClockTime next = frame_time(priv, priv->frames_at_rate + 1);
    PMF_BUFFER_TIMESTAMP(buffer) = start + static_cast<PmfClockTime>(settings.timestamp_offset);
    // Taken as the distance to the next start, so consecutive buffers at one rate meet without
    // gaps or overlaps from rounding.
    PMF_BUFFER_DURATION(buffer) = next - start;
  } else {
    // With fps_n at 0 there is no rate to divide by: the picture sits at the offset and has no
    // duration.
    PMF_BUFFER_TIMESTAMP(buffer) = static_cast<PmfClockTime>(settings.timestamp_offset);
    PMF_BUFFER_DURATION(buffer) = PMF_CLOCK_TIME_NONE;
  }
  // The counters move only after a finished frame; an error return above does not use up a frame
  // number.
  ++priv->frame;
  ++priv->frames_at_rate;
  *out = buffer;
  return PMF_FLOW_OK;
}

// --- GObject -------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *src = PMF_BASE_SRC_CAST(object);
  // The base class keeps this value, so it goes there before the object lock is taken and without
  // touching Settings.
  if (prop_id == PROP_IS_LIVE) {
    pmf_base_src_set_live(src, g_value_get_boolean(value));
    return;
  }
  MutexGuard guard(pmf::object_lock(src));
  Settings &settings = priv_of(src)->settings.get(src);
  switch (prop_id) {
    case PROP_PATTERN:
      settings.pattern = static_cast<PmfVideoTestSrcPattern>(g_value_get_enum(value));
      break;
    case PROP_TIMESTAMP_OFFSET:
      settings.timestamp_offset = g_value_get_int64(value);
      break;
    case PROP_PEER_ALLOC:
      settings.peer_alloc = g_value_get_boolean(value);
      break;
    case PROP_HORIZONTAL_SPEED:
      settings.horizontal_speed = g_value_get_int(value);
      break;
    case PROP_FOREGROUND_COLOR:
      settings.foreground = g_value_get_uint(value);
      break;
    case PROP_BACKGROUND_COLOR:
      settings.background = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *src = PMF_BASE_SRC_CAST(object);
  if (prop_id == PROP_IS_LIVE) {
    g_value_set_boolean(value, pmf_base_src_is_live(src));
    return;
  }
  MutexGuard guard(pmf::object_lock(src));
  const Settings &settings = priv_of(src)->settings.get(src);
  switch (prop_id) {
    case PROP_PATTERN:
      g_value_set_enum(value, settings.pattern);
      break;
    case PROP_TIMESTAMP_OFFSET:
      g_value_set_int64(value, settings.timestamp_offset);
      break;
    case PROP_PEER_ALLOC:
      g_value_set_boolean(value, settings.peer_alloc);
      break;
    case PROP_HORIZONTAL_SPEED:
      g_value_set_int(value, settings.horizontal_speed);
      break;
    case PROP_FOREGROUND_COLOR:
      g_value_set_uint(value, settings.foreground);
      break;
    case PROP_BACKGROUND_COLOR:
      g_value_set_uint(value, settings.background);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_video_test_src_private_delete(PMF_VIDEO_TEST_SRC(object));
  G_OBJECT_CLASS(pmf_video_test_src_parent_class)->finalize(object);
}

void install_properties(GObjectClass *gobject_class) {
  // The static-strings flag tells GObject not to copy the names and descriptions, so they must
  // outlive the param specs, as literals do.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_PATTERN,
      g_param_spec_enum("pattern", "Pattern", "Type of test pattern to generate",
                        PMF_TYPE_VIDEO_TEST_SRC_PATTERN, PMF_VIDEO_TEST_SRC_SMPTE, flags));
  // GObject clamps a set value to the spec's range, so a negative offset becomes 0.
  g_object_class_install_property(
      gobject_class, PROP_TIMESTAMP_OFFSET,
      g_param_spec_int64("timestamp-offset", "Timestamp offset",
                         "An offset added to timestamps set on buffers (in ns)", 0, G_MAXINT64, 0,
                         flags));
  g_object_class_install_property(
      gobject_class, PROP_IS_LIVE,
      g_param_spec_boolean("is-live", "Is Live", "Whether to act as a live source", FALSE, flags));
  g_object_class_install_property(
      gobject_class, PROP_PEER_ALLOC,
      g_param_spec_boolean("peer-alloc", "Peer Alloc", "Ask the peer to allocate an output buffer",
                           TRUE, flags));
  g_object_class_install_property(
      gobject_class, PROP_HORIZONTAL_SPEED,
      g_param_spec_int("horizontal-speed", "Horizontal Speed",
                       "Scroll image number of pixels per frame (positive is scroll to the left)",
                       G_MININT, G_MAXINT, 0, flags));
  g_object_class_install_property(gobject_class, PROP_FOREGROUND_COLOR,
                                  g_param_spec_uint("foreground-color", "Foreground Color",
                                                    "Foreground color to use (big-endian ARGB)", 0,
                                                    G_MAXUINT32, kDefaultForeground, flags));
  g_object_class_install_property(gobject_class, PROP_BACKGROUND_COLOR,
                                  g_param_spec_uint("background-color", "Background Color",
                                                    "Background color to use (big-endian ARGB)", 0,
                                                    G_MAXUINT32, kDefaultBackground, flags));
}

}  // namespace

GType pmf_video_test_src_pattern_get_type(void) {
  // GObject keeps a pointer to the table, so it is static, and the zero entry marks its end. The
  // third column holds the nicks, the short names by which a value can be looked up.
  static const GEnumValue kPatterns[] = {
      {PMF_VIDEO_TEST_SRC_SMPTE, "SMPTE color bars", "smpte"},
      {PMF_VIDEO_TEST_SRC_SNOW, "Random (television snow)", "snow"},
      {PMF_VIDEO_TEST_SRC_BLACK, "100% Black", "black"},
      {PMF_VIDEO_TEST_SRC_WHITE, "100% White", "white"},
      {PMF_VIDEO_TEST_SRC_RED, "Red", "red"},
      {PMF_VIDEO_TEST_SRC_GREEN, "Green", "green"},
      {PMF_VIDEO_TEST_SRC_BLUE, "Blue", "blue"},
      {PMF_VIDEO_TEST_SRC_CHECKERS1, "Checkers 1px", "checkers-1"},
      {PMF_VIDEO_TEST_SRC_CHECKERS2, "Checkers 2px", "checkers-2"},
      {PMF_VIDEO_TEST_SRC_CHECKERS4, "Checkers 4px", "checkers-4"},
      {PMF_VIDEO_TEST_SRC_CHECKERS8, "Checkers 8px", "checkers-8"},
      {PMF_VIDEO_TEST_SRC_CIRCULAR, "Circular", "circular"},
      {PMF_VIDEO_TEST_SRC_BLINK, "Blink", "blink"},
      {PMF_VIDEO_TEST_SRC_SMPTE75, "SMPTE 75% color bars", "smpte75"},
      {PMF_VIDEO_TEST_SRC_ZONE_PLATE, "Zone plate", "zone-plate"},
      {PMF_VIDEO_TEST_SRC_GAMUT, "Gamut checkers", "gamut"},
      {PMF_VIDEO_TEST_SRC_CHROMA_ZONE_PLATE, "Chroma zone plate", "chroma-zone-plate"},
      {PMF_VIDEO_TEST_SRC_SOLID, "Solid color", "solid-color"},
      {PMF_VIDEO_TEST_SRC_BALL, "Moving ball", "ball"},
      {PMF_VIDEO_TEST_SRC_SMPTE100, "SMPTE 100% color bars", "smpte100"},
      {PMF_VIDEO_TEST_SRC_BAR, "Bar", "bar"},
      {0, nullptr, nullptr},
  };
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfVideoTestSrcPattern", kPatterns);
}

static void pmf_video_test_src_class_init(PmfVideoTestSrcClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *base_class = PMF_BASE_SRC_CLASS(klass);

  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  install_properties(gobject_class);

  // get_caps looks this template up by the name src, so it must be added under that name.
  pmf_element_class_add_pad_template(element_class, new_src_template());
  pmf_element_class_set_details_simple(element_class, "Video test source", "Source/Video",
                                       "Creates a test video stream",
                                       "Plumora developers <dev@plumora.invalid>");

  base_class->get_caps = get_caps;
  base_class->set_caps = set_caps;
  base_class->fixate = fixate;
  base_class->start = start;
  base_class->is_seekable = is_seekable;
  base_class->do_seek = do_seek;
  base_class->get_times = get_times;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_video_test_src_init(PmfVideoTestSrc *src) {
  src->priv = pmf_video_test_src_private_new(src);
  // Segments are then in time, which do_seek relies on when it reads the position as nanoseconds.
  pmf_base_src_set_format(PMF_BASE_SRC_CAST(src), PMF_FORMAT_TIME);
}
