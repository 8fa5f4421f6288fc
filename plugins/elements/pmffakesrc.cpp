// "fakesrc": a source of buffers of chosen sizes and contents.

#include "plugins/elements/pmffakesrc.h"

#include "plugins/elements/handoff_signal.h"
#include "plugins/elements/last_message.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <algorithm>
#include <cstring>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_fake_src_debug);
// Builds the "fakesrc" element on the base source class, which calls create for each buffer it
// needs. create takes a copy of the settings under the object lock, picks a size, allocates or
// cuts the buffer, fills it, stamps it with its position and time, then dumps, reports and signals
// it as asked. The stream position, the running fill pattern and the shared parent buffer last
// from one buffer to the next; start resets them and a seek moves the position. The property
// functions touch the settings alone, so a change shows from the next buffer made.
#define PMF_CAT_DEFAULT pmf_fake_src_debug

// The nicks in the last column are the texts the "data" property accepts. GLib finds the end of
// the table by its zeroed row.
constexpr GEnumValue kFakeSrcDataTypeValues[] = {
    {PMF_FAKE_SRC_DATA_ALLOCATE, "PMF_FAKE_SRC_DATA_ALLOCATE", "allocate"},
    {PMF_FAKE_SRC_DATA_SUBBUFFER, "PMF_FAKE_SRC_DATA_SUBBUFFER", "subbuffer"},
    {0, nullptr, nullptr},
};

GType pmf_fake_src_data_type_get_type(void) {
  // Static so that the type registered by the first call is found by the later ones.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFakeSrcDataType", kFakeSrcDataTypeValues);
}
constexpr GEnumValue kFakeSrcSizeTypeValues[] = {
    {PMF_FAKE_SRC_SIZETYPE_EMPTY, "PMF_FAKE_SRC_SIZETYPE_EMPTY", "empty"},
    {PMF_FAKE_SRC_SIZETYPE_FIXED, "PMF_FAKE_SRC_SIZETYPE_FIXED", "fixed"},
    {PMF_FAKE_SRC_SIZETYPE_RANDOM, "PMF_FAKE_SRC_SIZETYPE_RANDOM", "random"},
    {0, nullptr, nullptr},
};

GType pmf_fake_src_size_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFakeSrcSizeType", kFakeSrcSizeTypeValues);
}
// The nick of PATTERN_CONT is "pattern-span", so the text an application sets differs from the C
// name here.
constexpr GEnumValue kFakeSrcFillTypeValues[] = {
    {PMF_FAKE_SRC_FILLTYPE_NOTHING, "PMF_FAKE_SRC_FILLTYPE_NOTHING", "nothing"},
    {PMF_FAKE_SRC_FILLTYPE_ZERO, "PMF_FAKE_SRC_FILLTYPE_ZERO", "zero"},
    {PMF_FAKE_SRC_FILLTYPE_RANDOM, "PMF_FAKE_SRC_FILLTYPE_RANDOM", "random"},
    {PMF_FAKE_SRC_FILLTYPE_PATTERN, "PMF_FAKE_SRC_FILLTYPE_PATTERN", "pattern"},
    {PMF_FAKE_SRC_FILLTYPE_PATTERN_CONT, "PMF_FAKE_SRC_FILLTYPE_PATTERN_CONT", "pattern-span"},
    {0, nullptr, nullptr},
};

GType pmf_fake_src_fill_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFakeSrcFillType", kFakeSrcFillTypeValues);
}

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Each id is also the slot of its spec in properties, and id 0 is reserved by GObject.
// N_PROPERTIES must stay last, as it sizes the array.
enum {
  PROP_0,
  PROP_DATA,
  PROP_SIZETYPE,
  PROP_SIZEMIN,
  PROP_SIZEMAX,
  PROP_PARENTSIZE,
  PROP_FILLTYPE,
  PROP_DATARATE,
  PROP_SYNC,
  PROP_SILENT,
  PROP_SIGNAL_HANDOFFS,
  PROP_DUMP,
  PROP_LAST_MESSAGE,
  PROP_CAN_ACTIVATE_PUSH,
  PROP_CAN_ACTIVATE_PULL,
  PROP_IS_LIVE,
  PROP_FORMAT,
  N_PROPERTIES
};
// Outlives class init because report and report_buffer hand on the "last-message" spec with each
// text.
GParamSpec *properties[N_PROPERTIES];

enum { SIGNAL_HANDOFF, N_SIGNALS };
guint signals[N_SIGNALS];

// The properties of the source's own, as create reads them.
struct Settings {
  PmfFakeSrcDataType data = PMF_FAKE_SRC_DATA_ALLOCATE;
  // With this default the buffers hold no bytes, so the stream position stands still and every
  // buffer gets the same offset until a size type is chosen.
  PmfFakeSrcSizeType sizetype = PMF_FAKE_SRC_SIZETYPE_EMPTY;
  gint sizemin = 0;
  // Serves two size types: the exact size for "fixed" and the upper end for "random".
  gint sizemax = 4096;
  // A lower bound in effect, not an exact size: cut_piece makes a larger parent when one piece
  // needs more.
  gint parentsize = 4096 * 10;
  PmfFakeSrcFillType filltype = PMF_FAKE_SRC_FILLTYPE_NOTHING;
  gint datarate = 0;  // bytes per second, 0: no timestamps from sizes
  bool sync = false;
  bool silent = false;
  bool signal_handoffs = false;
  bool dump = false;
  // Kept here rather than in the base class, since check_get_range is what answers with it. The
  // push flag is the base class's own field.
  bool can_activate_pull = true;
  // A copy of what was passed to the base class, kept so that get_property can return it.
  PmfFormat format = PMF_FORMAT_BYTES;
};

}  // namespace

struct _PmfFakeSrcPrivate {
  Settings settings;  // object lock

  // Streaming thread (live lock), reset at start:
  guint64 bytes_sent = 0;                // stream position of the next buffer
  // Wraps from 255 to 0 by unsigned arithmetic, which gives the pattern its period of 256.
  guint8 pattern_byte = 0;               // next byte of "pattern-span"
  pmf::MiniObjectRef<PmfBuffer> parent;  // "subbuffer": the buffer pieces are cut from
  // Never more than the parent's size: cut_piece checks the room left before it advances this, and
  // its unsigned subtraction relies on that.
  guint parent_offset = 0;               // where the next piece starts in it

  pmf::elements::LastMessage last_message;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFakeSrc, pmf_fake_src, PMF_TYPE_BASE_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfFakeSrc, pmf_fake_src, PmfFakeSrcPrivate)

namespace {

Settings read_settings(PmfFakeSrc *src) {
  // The copy is made before the guard is released, so the caller gets one consistent set of values
  // and can then work, and call out, without holding the lock.
  pmf::MutexGuard guard(pmf::object_lock(src));
  return src->priv->settings;
}

void report(PmfFakeSrc *src, gchar *text) {
  src->priv->last_message.set(PMF_ELEMENT_CAST(src), properties[PROP_LAST_MESSAGE], text);
}

// Reports that |action| was done to |buffer|.
void report_buffer(PmfFakeSrc *src, const gchar *action, PmfBuffer *buffer) {
  src->priv->last_message.set_buffer(PMF_ELEMENT_CAST(src), properties[PROP_LAST_MESSAGE], action,
                                     PMF_BASE_SRC_PAD(src), buffer);
}

// "sizemin" has a part in "random" sizes only; "fixed" looks at "sizemax" alone, and an unknown
// type gives 0 like "empty".
guint choose_size(const Settings &settings) {
  switch (settings.sizetype) {
    case PMF_FAKE_SRC_SIZETYPE_FIXED:
      return static_cast<guint>(settings.sizemax);
    case PMF_FAKE_SRC_SIZETYPE_RANDOM: {
      // Keeps the range valid when "sizemin" is above "sizemax": with 5000 and 4096, low becomes
      // 4096 and the result is 4096. The upper bound of g_random_int_range is exclusive, so the
      // largest size is passed plus one.
      const gint low = std::min(settings.sizemin, settings.sizemax);
      return static_cast<guint>(g_random_int_range(low, settings.sizemax + 1));
    }
    case PMF_FAKE_SRC_SIZETYPE_EMPTY:
    default:
      return 0;
  }
}

// Works on whatever block was allocated: one buffer with "allocate", but a whole parent with
// "subbuffer", so there the patterns run across the pieces.
void fill(PmfFakeSrcPrivate *priv, PmfFakeSrcFillType filltype, guint8 *data, guint size) {
  switch (filltype) {
    case PMF_FAKE_SRC_FILLTYPE_ZERO:
      std::memset(data, 0, size);
      break;
    case PMF_FAKE_SRC_FILLTYPE_RANDOM:
      // The upper bound is exclusive, so bytes from 0 to 255 come out.
      for (guint i = 0; i < size; ++i)
        data[i] = static_cast<guint8>(g_random_int_range(0, 256));
      break;
    case PMF_FAKE_SRC_FILLTYPE_PATTERN:
      // Starts again at 0 for each block and repeats after 256 bytes: byte 300 holds 44.
      for (guint i = 0; i < size; ++i)
        data[i] = static_cast<guint8>(i);
      break;
    case PMF_FAKE_SRC_FILLTYPE_PATTERN_CONT:
      // Goes on where the last block stopped: after a first block of 10 bytes, the next begins
      // with 10. That is why the counter lives in priv.
      for (guint i = 0; i < size; ++i)
        data[i] = priv->pattern_byte++;
      break;
    // Leaves the bytes as the allocator gave them, which saves time but makes the contents
    // unpredictable.
    case PMF_FAKE_SRC_FILLTYPE_NOTHING:
    default:
      break;
  }
}

// A piece of |size| bytes of the parent buffer, starting a new parent when the piece does
// not fit in what is left of it. The parent is filled as a whole when it is made.
PmfBuffer *cut_piece(PmfFakeSrcPrivate *priv, const Settings &settings, guint size) {
  // With a parent of 40960 bytes and pieces of 4096, ten pieces fit and the eleventh finds 0 bytes
  // left, so it starts a new parent. With pieces of 3000, thirteen fit and the last 1960 bytes go
  // unused, as a piece never spans two parents.
  if (!priv->parent || PMF_BUFFER_SIZE(priv->parent.get()) - priv->parent_offset < size) {
    // Taking the larger of the two ensures that the piece fits even when "parentsize" is smaller
    // than it, or 0.
    const guint parent_size = std::max(static_cast<guint>(settings.parentsize), size);
    priv->parent.reset(pmf_buffer_new_and_alloc(parent_size));
    // Must go back to 0 along with the new parent; an old offset would point into the wrong buffer
    // and break the room check.
    priv->parent_offset = 0;
    // Filled once here and not per piece, so a changed "filltype" or "parentsize" shows only when
    // the next parent is made.
    fill(priv, settings.filltype, PMF_BUFFER_DATA(priv->parent.get()), parent_size);
  }
  PmfBuffer *piece = pmf_buffer_create_sub(priv->parent.get(), priv->parent_offset, size);
  // Advanced after the cut, so the piece starts at the old offset and the next one directly behind
  // it.
  priv->parent_offset += size;
  return piece;
}

PmfBuffer *make_buffer(PmfFakeSrcPrivate *priv, const Settings &settings, guint size) {
  // The parent is already filled in cut_piece, so this path skips the fill below; filling per
  // piece would restart "pattern" in every one.
  if (settings.data == PMF_FAKE_SRC_DATA_SUBBUFFER)
    return cut_piece(priv, settings, size);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  fill(priv, settings.filltype, PMF_BUFFER_DATA(buffer), size);
  return buffer;
}

// The running time of the clock now, for a live source without a data rate.
PmfClockTime running_time_now(PmfFakeSrc *src) {
  // Adopted, because pmf_element_get_clock returns a reference of the caller's own; the holder
  // drops it on each way out.
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT_CAST(src)));
  // An element may have no clock, for example before its pipeline has chosen one; the buffer then
  // goes without a timestamp.
  if (!clock)
    return PMF_CLOCK_TIME_NONE;
  const PmfClockTime now = pmf_clock_get_time(clock.get());
  const PmfClockTime base_time = pmf_element_get_base_time(PMF_ELEMENT_CAST(src));
  // Both times are unsigned, so a clock still short of the base time would wrap to a huge value;
  // it counts as 0 instead.
  return now > base_time ? now - base_time : 0;
}

// Expects bytes_sent to be still the position where this buffer begins; create adds the size only
// afterwards.
void stamp(PmfFakeSrc *src, const Settings &settings, PmfBuffer *buffer) {
  const guint64 position = src->priv->bytes_sent;
  const guint size = PMF_BUFFER_SIZE(buffer);
  // The end offset is exclusive, so it equals the start offset of the buffer that follows when no
  // seek comes between.
  PMF_BUFFER_OFFSET(buffer) = position;
  PMF_BUFFER_OFFSET_END(buffer) = position + size;
  // The time follows from the bytes sent and not from a clock. At 1000 bytes per second, a buffer
  // of 500 bytes at position 4000 gets the timestamp 4 s and the duration 0.5 s. The test also
  // keeps a rate of 0 from becoming a divisor.
  if (settings.datarate > 0) {
    PMF_BUFFER_TIMESTAMP(buffer) =
        pmf_util_uint64_scale_int(position, PMF_SECOND, settings.datarate);
    PMF_BUFFER_DURATION(buffer) = pmf_util_uint64_scale_int(size, PMF_SECOND, settings.datarate);
  } else if (pmf_base_src_is_live(PMF_BASE_SRC_CAST(src))) {
    // Only the time is set here; without a data rate there is nothing to work out a duration from.
    // A source that is neither live nor has a rate sets no time at all.
    PMF_BUFFER_TIMESTAMP(buffer) = running_time_now(src);
  }
}

// The source of the base class's calls for every buffer, without the checked cast's call
// into the type system: the base class only calls them on a fakesrc.
PmfFakeSrc *fake_src_of(PmfBaseSrc *base) {
  // Holds as long as the base source is the first member of the instance struct, which GObject
  // inheritance requires.
  return reinterpret_cast<PmfFakeSrc *>(base);
}

// The size the caller asks for is not used; "sizetype" decides. Runs without the object lock
// beyond the copy of the settings, so a "handoff" handler can get and set properties of the
// source.
PmfFlowReturn create(PmfBaseSrc *base, guint64 offset, guint, PmfBuffer **buf) noexcept {
  PmfFakeSrc *src = fake_src_of(base);
  PmfFakeSrcPrivate *priv = src->priv;
  // One copy serves the whole call, so a property changed halfway cannot mix two configurations in
  // one buffer.
  const Settings settings = read_settings(src);
  // An offset of -1 in unsigned form means that no position was asked for, and the stream goes on
  // from the last buffer. Another value, as in pull mode, becomes the position of this buffer.
  if (offset != static_cast<guint64>(-1))
    priv->bytes_sent = offset;

  PmfBuffer *buffer = make_buffer(priv, settings, choose_size(settings));
  // The result must replace the old pointer, as the call may return another buffer. It has to come
  // before stamp, which writes the offsets and times.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  stamp(src, settings, buffer);

  // From here on the stamps are set, so the report and the handlers see the offsets and times
  // downstream will get.
  if (settings.dump)
    pmf_util_dump_mem(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  if (!settings.silent)
    report_buffer(src, "create", buffer);
  // Emitted synchronously before the buffer is handed to the caller, so handlers see it ahead of
  // downstream and delay it while they run.
  if (settings.signal_handoffs)
    g_signal_emit(src, signals[SIGNAL_HANDOFF], 0, buffer, base->srcpad);

  // Done last, since stamp needed the starting position. Reading the size from the buffer keeps
  // the count true to what really leaves.
  priv->bytes_sent += PMF_BUFFER_SIZE(buffer);
  *buf = buffer;
  return PMF_FLOW_OK;
}

// With "sync", buffers leave at their times.
void get_times(PmfBaseSrc *base, PmfBuffer *buffer, PmfClockTime *start,
               PmfClockTime *end) noexcept {
  // Without "sync" start and end are left as the base class passed them, so no time to wait for is
  // given.
  if (read_settings(fake_src_of(base)).sync)
    pmf_buffer_get_times(buffer, start, end);
}

// Makes each run begin alike: position 0, "pattern-span" from byte 0 and no piece from a parent of
// the run before.
gboolean start(PmfBaseSrc *base) noexcept {
  PmfFakeSrcPrivate *priv = PMF_FAKE_SRC(base)->priv;
  priv->bytes_sent = 0;
  priv->pattern_byte = 0;
  priv->parent.reset();
  priv->parent_offset = 0;
  return TRUE;
}

gboolean stop(PmfBaseSrc *base) noexcept {
  // Drops the source's hold on the parent at once instead of keeping it until the next start. The
  // offset may stay behind, as cut_piece resets it whenever there is no parent.
  PMF_FAKE_SRC(base)->priv->parent.reset();
  return TRUE;
}

gboolean is_seekable(PmfBaseSrc *) noexcept {
  // Any position will do, because the data is made on demand and a seek needs no more than a new
  // count.
  return TRUE;
}

gboolean do_seek(PmfBaseSrc *base, PmfSegment *segment) noexcept {
  // The position is unsigned, so a negative one such as -1 is raised to 0 instead of turning into
  // a huge offset. The parent and the "pattern-span" byte carry on as they were: the seek changes
  // the stamps, not the sequence of contents.
  PMF_FAKE_SRC(base)->priv->bytes_sent =
      static_cast<guint64>(std::max<gint64>(segment->last_stop, 0));
  return TRUE;
}

gboolean check_get_range(PmfBaseSrc *base) noexcept {
  // The base class asks this to learn whether downstream may pull, so "can-activate-pull" takes
  // effect when that question is next asked.
  return read_settings(PMF_FAKE_SRC(base)).can_activate_pull;
}

gboolean event(PmfBaseSrc *base, PmfEvent *event) noexcept {
  PmfFakeSrc *src = PMF_FAKE_SRC(base);
  // Reported before the base class handles the event, so "last-message" names it even if handling
  // it fails.
  if (!read_settings(src).silent)
    report(src, pmf::elements::describe_event("event", base->srcpad, event));
  return PMF_BASE_SRC_CLASS(pmf_fake_src_parent_class)->event(base, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfFakeSrc *src = PMF_FAKE_SRC(object);
  PmfBaseSrc *base = PMF_BASE_SRC_CAST(src);
  // These two go first and return, because they call into the base class, and that is done without
  // holding the object lock taken further down.
  switch (prop_id) {
    case PROP_IS_LIVE:
      pmf_base_src_set_live(base, g_value_get_boolean(value));
      return;
    case PROP_FORMAT: {
      const auto format = static_cast<PmfFormat>(g_value_get_enum(value));
      pmf_base_src_set_format(base, format);
      // Locked only after the base class call has returned; the lock covers just the copy that
      // get_property reads.
      pmf::MutexGuard guard(pmf::object_lock(src));
      src->priv->settings.format = format;
      return;
    }
    default:
      break;
  }
  // One guard covers the rest of the function, matching read_settings, which copies the whole
  // struct under the same lock.
  pmf::MutexGuard guard(pmf::object_lock(src));
  Settings &settings = src->priv->settings;
  switch (prop_id) {
    case PROP_DATA:
      settings.data = static_cast<PmfFakeSrcDataType>(g_value_get_enum(value));
      break;
    case PROP_SIZETYPE:
      settings.sizetype = static_cast<PmfFakeSrcSizeType>(g_value_get_enum(value));
      break;
    case PROP_SIZEMIN:
      settings.sizemin = g_value_get_int(value);
      break;
    case PROP_SIZEMAX:
      settings.sizemax = g_value_get_int(value);
      break;
    case PROP_PARENTSIZE:
      settings.parentsize = g_value_get_int(value);
      break;
    case PROP_FILLTYPE:
      settings.filltype = static_cast<PmfFakeSrcFillType>(g_value_get_enum(value));
      break;
    case PROP_DATARATE:
      settings.datarate = g_value_get_int(value);
      break;
    case PROP_SYNC:
      settings.sync = g_value_get_boolean(value);
      break;
    case PROP_SILENT:
      settings.silent = g_value_get_boolean(value);
      break;
    case PROP_SIGNAL_HANDOFFS:
      settings.signal_handoffs = g_value_get_boolean(value);
      break;
    case PROP_DUMP:
      settings.dump = g_value_get_boolean(value);
      break;
    case PROP_CAN_ACTIVATE_PUSH:
      // A field of the base class, written under the same object lock as the source's own
      // settings.
      base->can_activate_push = g_value_get_boolean(value);
      break;
    case PROP_CAN_ACTIVATE_PULL:
      settings.can_activate_pull = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFakeSrc *src = PMF_FAKE_SRC(object);
  PmfBaseSrc *base = PMF_BASE_SRC_CAST(src);
  // Answered before the guard below is taken, so neither call runs with the object lock held. The
  // string from dup passes to the GValue, which frees it.
  switch (prop_id) {
    case PROP_LAST_MESSAGE:
      g_value_take_string(value, src->priv->last_message.dup(PMF_ELEMENT_CAST(src)));
      return;
    case PROP_IS_LIVE:
      g_value_set_boolean(value, pmf_base_src_is_live(base));
      return;
    default:
      break;
  }
  pmf::MutexGuard guard(pmf::object_lock(src));
  const Settings &settings = src->priv->settings;
  switch (prop_id) {
    case PROP_DATA:
      g_value_set_enum(value, settings.data);
      break;
    case PROP_SIZETYPE:
      g_value_set_enum(value, settings.sizetype);
      break;
    case PROP_SIZEMIN:
      g_value_set_int(value, settings.sizemin);
      break;
    case PROP_SIZEMAX:
      g_value_set_int(value, settings.sizemax);
      break;
    case PROP_PARENTSIZE:
      g_value_set_int(value, settings.parentsize);
      break;
    case PROP_FILLTYPE:
      g_value_set_enum(value, settings.filltype);
      break;
    case PROP_DATARATE:
      g_value_set_int(value, settings.datarate);
      break;
    case PROP_SYNC:
      g_value_set_boolean(value, settings.sync);
      break;
    case PROP_SILENT:
      g_value_set_boolean(value, settings.silent);
      break;
    case PROP_SIGNAL_HANDOFFS:
      g_value_set_boolean(value, settings.signal_handoffs);
      break;
    case PROP_DUMP:
      g_value_set_boolean(value, settings.dump);
      break;
    case PROP_CAN_ACTIVATE_PUSH:
      // Read from the base class, where set_property put it; Settings has no copy.
      g_value_set_boolean(value, base->can_activate_push);
      break;
    case PROP_CAN_ACTIVATE_PULL:
      g_value_set_boolean(value, settings.can_activate_pull);
      break;
    case PROP_FORMAT:
      g_value_set_enum(value, settings.format);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // GLib frees instance memory without running C++ destructors, so the members, among them the
  // parent buffer's holder, are destroyed here, before the parent class finalizes the rest.
  pmf_fake_src_private_delete(PMF_FAKE_SRC(object));
  G_OBJECT_CLASS(pmf_fake_src_parent_class)->finalize(object);
}

void install_properties(GObjectClass *gobject_class) {
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The spec defaults come from the same initializers a new instance uses, so changing a default
  // in Settings is enough.
  const Settings defaults;
  properties[PROP_DATA] = g_param_spec_enum("data", "Data", "How buffers are allocated",
                                            PMF_TYPE_FAKE_SRC_DATA_TYPE, defaults.data, flags);
  properties[PROP_SIZETYPE] =
      g_param_spec_enum("sizetype", "Size type", "How the size of each buffer is chosen",
                        PMF_TYPE_FAKE_SRC_SIZE_TYPE, defaults.sizetype, flags);
  // The lower bound of 0 in the specs of sizes and rate is what lets the code turn them into
  // unsigned values and compare the rate with 0; GLib keeps values set through the property within
  // it.
  properties[PROP_SIZEMIN] =
      g_param_spec_int("sizemin", "Minimum size", "Smallest buffer size of \"random\" sizes", 0,
                       G_MAXINT, defaults.sizemin, flags);
  properties[PROP_SIZEMAX] = g_param_spec_int("sizemax", "Maximum size",
                                              "Size of \"fixed\" buffers, largest \"random\" size",
                                              0, G_MAXINT, defaults.sizemax, flags);
  properties[PROP_PARENTSIZE] = g_param_spec_int(
      "parentsize", "Parent size", "Size of the buffer that \"subbuffer\" buffers are cut from", 0,
      G_MAXINT, defaults.parentsize, flags);
  properties[PROP_FILLTYPE] =
      g_param_spec_enum("filltype", "Fill type", "What the bytes of each buffer are",
                        PMF_TYPE_FAKE_SRC_FILL_TYPE, defaults.filltype, flags);
  properties[PROP_DATARATE] =
      g_param_spec_int("datarate", "Data rate",
                       "Bytes per second the timestamps follow (0: no timestamps from sizes)", 0,
                       G_MAXINT, defaults.datarate, flags);
  properties[PROP_SYNC] = g_param_spec_boolean(
      "sync", "Sync", "Send each buffer when the clock reaches its time", defaults.sync, flags);
  properties[PROP_SILENT] = g_param_spec_boolean("silent", "Silent", "Do not update last-message",
                                                 defaults.silent, flags);
  properties[PROP_SIGNAL_HANDOFFS] = g_param_spec_boolean(
      "signal-handoffs", "Signal handoffs", "Emit \"handoff\" before each buffer leaves",
      defaults.signal_handoffs, flags);
  properties[PROP_DUMP] = g_param_spec_boolean(
      "dump", "Dump", "Dump the contents of buffers on standard output", defaults.dump, flags);
  properties[PROP_LAST_MESSAGE] =
      g_param_spec_string("last-message", "Last message", "What the element last did", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  // The defaults of this property and of "is-live" are literals, as both are held by the base
  // class; they must match what it starts with.
  properties[PROP_CAN_ACTIVATE_PUSH] = g_param_spec_boolean(
      "can-activate-push", "Can activate push", "Whether the source can push", TRUE, flags);
  properties[PROP_CAN_ACTIVATE_PULL] = g_param_spec_boolean(
      "can-activate-pull", "Can activate pull", "Whether downstream can pull from the source",
      defaults.can_activate_pull, flags);
  properties[PROP_IS_LIVE] = g_param_spec_boolean(
      "is-live", "Is live", "Produce only while PLAYING, as a live source", FALSE, flags);
  properties[PROP_FORMAT] =
      g_param_spec_enum("format", "Format", "The format of the segment the source produces in",
                        PMF_TYPE_FORMAT, defaults.format, flags);
  // Hands over all specs at once, which needs every slot but 0 filled.
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);
}

}  // namespace

static void pmf_fake_src_class_init(PmfFakeSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  install_properties(gobject_class);

  // The id is stored for create to emit with. The offset gives subclasses a class slot to use as
  // the default handler.
  signals[SIGNAL_HANDOFF] = pmf::elements::new_handoff_signal(
      G_TYPE_FROM_CLASS(klass), "handoff", G_STRUCT_OFFSET(PmfFakeSrcClass, handoff));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Fake Source", "Source",
                                       "Makes buffers of chosen sizes and contents",
                                       "Plumora developers");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  // These slots are how the base class reaches the code above. event is the one here that chains
  // up, so the base class's handling of events is kept.
  base_class->create = create;
  base_class->get_times = get_times;
  base_class->start = start;
  base_class->stop = stop;
  base_class->is_seekable = is_seekable;
  base_class->do_seek = do_seek;
  base_class->check_get_range = check_get_range;
  base_class->event = event;
}

static void pmf_fake_src_init(PmfFakeSrc *src) {
  // Must run before any property is set or buffer made, as the functions above use priv unchecked.
  // The member initializers give the defaults.
  src->priv = pmf_fake_src_private_new(src);
}
