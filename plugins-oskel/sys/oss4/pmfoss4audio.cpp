// The oss4 device layer: template caps, the caps probe, format set-up and the version check.
#include "plugins-oskel/sys/oss4/pmfoss4audio.h"

#include <pmf/audio/multichannel.h>
#include <pmf/interfaces/propertyprobe.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "plugins-oskel/sys/oss4/oss4-soundcard.h"
#include "plugins-oskel/sys/oss4/pmfoss4sink.h"
#include "plugins-oskel/sys/oss4/pmfoss4src.h"

// Translates between the framework's caps and ring buffer settings and the ioctls of an OSS 4
// device. A single format table feeds the template caps, the caps probe and the format set-up, so
// the three agree on what is supported. The probe reads the engine information once, builds
// structures for the formats, puts the rates on them and crosses them with the channel layouts.
// Set-up goes the other way, pushing a negotiated format to the driver and reading back its
// fragment sizes. No state is kept here: callers own the descriptor and the caps they get.
#define PMF_CAT_DEFAULT pmf_oss4_debug

namespace pmf::oss4 {

namespace {

// Every format of the module, in the order of the structures of every caps set built here.
constexpr PmfOss4AudioFormat fmt_map[] = {
    {PMF_MU_LAW, AFMT_MU_LAW, "audio/x-mulaw", 0, 0, 0, FALSE},
    {PMF_A_LAW, AFMT_A_LAW, "audio/x-alaw", 0, 0, 0, FALSE},
    {PMF_S32_LE, AFMT_S32_LE, "audio/x-raw-int", 32, 32, 1234, TRUE},
    {PMF_S32_BE, AFMT_S32_BE, "audio/x-raw-int", 32, 32, 4321, TRUE},
    {PMF_S24_LE, AFMT_S24_LE, "audio/x-raw-int", 24, 32, 1234, TRUE},
    {PMF_S24_BE, AFMT_S24_BE, "audio/x-raw-int", 24, 32, 4321, TRUE},
    {PMF_S24_3LE, AFMT_S24_PACKED, "audio/x-raw-int", 24, 24, 1234, TRUE},
    {PMF_S16_LE, AFMT_S16_LE, "audio/x-raw-int", 16, 16, 1234, TRUE},
    {PMF_S16_BE, AFMT_S16_BE, "audio/x-raw-int", 16, 16, 4321, TRUE},
    {PMF_U16_LE, AFMT_U16_LE, "audio/x-raw-int", 16, 16, 1234, FALSE},
    {PMF_U16_BE, AFMT_U16_BE, "audio/x-raw-int", 16, 16, 4321, FALSE},
    {PMF_S8, AFMT_S8, "audio/x-raw-int", 8, 8, 0, TRUE},
    {PMF_U8, AFMT_U8, "audio/x-raw-int", 8, 8, 0, FALSE},
};

// The formats OSS converts in software: the bits of every row above.
constexpr int kConvertible = 0x5b1fb;
// A row added to the table without its bit in kConvertible stops the build here, as does a bit
// without a row.
static_assert([] {
  int bits = 0;
  for (const PmfOss4AudioFormat &row : fmt_map)
    bits |= row.oss_fmt;
  return bits == kConvertible;
}());

// Both limits bound the template caps and the probed values alike, so a probe cannot offer a rate
// or channel count beyond the template.
constexpr int kMaxRate = 192000, kMaxChannels = 4096;
// The layout of a device that tells none: left, right, centre, LFE, left and right surround,
// left and right rear.
constexpr guint64 kDefaultLayout = 0x87654321;

// OSS channel identifiers (one hexadecimal digit of a layout) as channel positions.
constexpr PmfAudioChannelPosition kChannelPositions[16] = {
    PMF_AUDIO_CHANNEL_POSITION_NONE,        PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_LFE,         PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,  PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT,  PMF_AUDIO_CHANNEL_POSITION_NONE,
    PMF_AUDIO_CHANNEL_POSITION_NONE,        PMF_AUDIO_CHANNEL_POSITION_NONE,
    PMF_AUDIO_CHANNEL_POSITION_NONE,        PMF_AUDIO_CHANNEL_POSITION_NONE,
    PMF_AUDIO_CHANNEL_POSITION_NONE,        PMF_AUDIO_CHANNEL_POSITION_NONE,
};

// Rows with no width and depth, the mu-law and A-law ones, yield the bare media type. The 8-bit
// rows get no endianness field, as byte order means nothing there. Rate and channels are left for
// the caller to add.
PmfStructure *format_structure(const PmfOss4AudioFormat &row) {
  PmfStructure *s = pmf_structure_new_empty(row.name);
  if (row.width != 0 && row.depth != 0)
    pmf_structure_set(s, "width", G_TYPE_INT, row.width, "depth", G_TYPE_INT, row.depth, "signed",
                      G_TYPE_BOOLEAN, row.signedness, NULL);
  if (row.endianness != 0)
    pmf_structure_set(s, "endianness", G_TYPE_INT, row.endianness, NULL);
  return s;
}

// Sets |value| on every structure of |caps|.
void set_on_all(PmfCaps *caps, const char *field, const GValue *value) {
  for (guint i = 0; i < pmf_caps_get_size(caps); i++)
    pmf_structure_set_value(pmf_caps_get_structure(caps, i), field, value);
}

// The device's formats: the native ones first, then those OSS converts.
PmfCaps *probe_formats(int formats) {
  PmfCaps *caps = pmf_caps_new_empty();
  int converted = 0;
  // Since kConvertible covers the whole table, each row lands in exactly one of the two passes. A
  // device reporting just AFMT_S16_LE gets that structure first and the other twelve after it in
  // table order.
  for (const PmfOss4AudioFormat &row : fmt_map) {
    if (formats & row.oss_fmt)
      pmf_caps_append_structure(caps, format_structure(row));
    else
      converted |= row.oss_fmt & kConvertible;
  }
  for (const PmfOss4AudioFormat &row : fmt_map)
    if (converted & row.oss_fmt)
      pmf_caps_append_structure(caps, format_structure(row));
  pmf_caps_do_simplify(caps);
  return caps;
}

// The rate value of the device, or false when it tells none that makes sense.
bool probe_rates(PmfObject *object, const oss_audioinfo &ai, GValue *value) {
  int min = ai.min_rate, max = ai.max_rate;
  if (min > max) {
    PMF_WARNING_OBJECT(object, "min_rate %d > max_rate %d (buggy driver?)", min, max);
    std::swap(min, max);
  }
  // The order of the clamps matters: the top is cut and checked before the bottom is raised, and
  // only then are the two compared. A claim of 8000 to 384000 becomes 8000 to 192000, while 200000
  // to 384000 leaves nothing.
  max = std::min(max, kMaxRate);
  if (max < 1) {
    PMF_WARNING_OBJECT(object, "max_rate < %d, which makes no sense", 1);
    return false;
  }
  min = std::max(min, 1);
  // Every rate the device claims lies above the highest one taken: none is left.
  if (min > max)
    return false;
  // With this capability the device takes any rate between its limits, so a range describes it. A
  // range needs two different ends, hence the plain integer when they are equal.
  if (ai.caps & PCM_CAP_FREERATE) {
    if (min == max) {
      g_value_init(value, G_TYPE_INT);
      g_value_set_int(value, max);
    } else {
      g_value_init(value, PMF_TYPE_INT_RANGE);
      pmf_value_set_int_range(value, min, max);
    }
    return true;
  }
  // A driver may claim more rates than the structure holds.
  const guint nrates = std::min<guint>(ai.nrates, OSS_MAX_SAMPLE_RATES);
  g_value_init(value, PMF_TYPE_LIST);
  GValue rate = G_VALUE_INIT;
  g_value_init(&rate, G_TYPE_INT);
  for (guint i = 0; i < nrates; i++) {
    // Listed rates are held to the same limits, so a 384000 entry is skipped. |min| is at least 1
    // here, which makes the casts to unsigned harmless, and what passes fits an int.
    if (ai.rates[i] < guint(min) || ai.rates[i] > guint(max))
      continue;
    g_value_set_int(&rate, int(ai.rates[i]));
    pmf_value_list_append_value(value, &rate);
  }
  g_value_unset(&rate);
  // An empty list would match no rate, so it counts as a failure. The value is unset here because
  // the caller unsets it only after success.
  if (pmf_value_list_get_size(value) == 0) {
    g_value_unset(value);
    return false;
  }
  return true;
}

// One channel structure of |k| positioned channels, from |layout|.
PmfStructure *positioned_channels(PmfObject *object, int k, guint64 layout) {
  // There is room for eight positions, so |k| must not exceed 8; the loop in probe_channels keeps
  // to that.
  PmfAudioChannelPosition positions[8];
  bool unknown = false;
  for (int i = 0; i < k; i++) {
    // The lowest digit belongs to the first channel. In 0x87654321 channel 0 reads 1, front left,
    // and channel 2 reads 3, front centre.
    const guint digit = guint((layout >> (4 * i)) & 0xf);
    positions[i] = kChannelPositions[digit];
    if (positions[i] == PMF_AUDIO_CHANNEL_POSITION_NONE) {
      // Digit 0 names no position and is passed over quietly, while other unmapped digits are
      // logged. Either way the whole structure loses its positions.
      if (digit != 0)
        PMF_WARNING_OBJECT(object, "unknown OSS channel position %x", digit);
      unknown = true;
    }
  }
  // A layout naming a position twice (or mixing named and unnamed ones) is no layout either:
  // the channels go unpositioned.
  if (!unknown && !pmf_audio_check_channel_positions(positions, guint(k))) {
    PMF_WARNING_OBJECT(object, "OSS channel layout 0x%" G_GINT64_MODIFIER "x is not valid", layout);
    unknown = true;
  }
  if (unknown)
    std::fill(positions, positions + k, PMF_AUDIO_CHANNEL_POSITION_NONE);
  // The name "x" is never offered to anyone: pmf_oss4_audio_probe_caps copies just the channel
  // fields into the format structures.
  PmfStructure *s = pmf_structure_new("x", "channels", G_TYPE_INT, k, NULL);
  pmf_audio_set_channel_positions(s, positions);
  return s;
}

// The channel structures of the device (each named "x"), or NULL when it tells none.
PmfCaps *probe_channels(PmfObject *object, int fd, const oss_audioinfo &ai) {
  int min = ai.min_channels, max = ai.max_channels;
  if (min > max) {
    PMF_WARNING_OBJECT(object, "min_chans %d > max_chans %d (buggy driver?)", min, max);
    std::swap(min, max);
  }
  max = std::min(max, kMaxChannels);
  if (max < 1) {
    PMF_WARNING_OBJECT(object, "max_chans < %d, which makes no sense", 1);
    return nullptr;
  }
  min = std::max(min, 1);
  // Every channel count the device claims lies above the highest one taken: none is left.
  if (min > max)
    return nullptr;
  PmfCaps *caps = pmf_caps_new_empty();
  // Mono and stereo are offered without positions. A device with 1 to 8 channels gets the range 1
  // to 2 here, then structures for 4, 6 and 8 below.
  if (min == 1 && max == 1) {
    pmf_caps_append_structure(caps, pmf_structure_new("x", "channels", G_TYPE_INT, 1, NULL));
  } else if (max >= 2 && min <= 2) {
    PmfStructure *s = pmf_structure_new_empty("x");
    // A device that starts at two channels gets the plain number 2; one that also does mono gets
    // the range.
    if (min == 2)
      pmf_structure_set(s, "channels", G_TYPE_INT, 2, NULL);
    else
      pmf_structure_set(s, "channels", PMF_TYPE_INT_RANGE, 1, 2, NULL);
    pmf_caps_append_structure(caps, s);
  }
  if (max > 2) {
    guint64 layout = 0;
    if (ioctl(fd, SNDCTL_DSP_GET_CHNORDER, &layout) < 0) {
      PMF_WARNING_OBJECT(object, "couldn't query channel layout, assuming default");
      layout = kDefaultLayout;
    }
    const char *forced = g_getenv("PMF_OSS4_CHANNEL_LAYOUT");
    if (forced && *forced) {
      const int length = int(strlen(forced));
      // The string holds one hexadecimal digit per channel, so its length is also the new channel
      // maximum. "4321" on a device with 1 to 8 channels sets |max| to 4 and leaves 1 to 2 and 4
      // channels on offer. As the number is read from its low end, the last character describes
      // the first channel.
      if (length >= min && length <= max) {
        layout = g_ascii_strtoull(forced, nullptr, 16);
        max = length;
        PMF_DEBUG_OBJECT(object, "forced channel layout: %08lx ('%s'), maxchans now %d",
                         gulong(layout), forced, max);
      } else {
        PMF_WARNING_OBJECT(object,
                           "ignoring forced channel layout: layout has %d channel positions but "
                           "maxchans is %d",
                           length, max);
      }
    }
    for (int k = std::max(min, 3); k <= std::min(max, 8); k++) {
      // Odd counts are left out unless they are the device's maximum: with a maximum of 7 the loop
      // adds 4, 6 and 7.
      if ((k & 1) && k != max) {
        PMF_DEBUG_OBJECT(object, "not adding layout with %d channels", k);
        continue;
      }
      pmf_caps_append_structure(caps, positioned_channels(object, k, layout));
    }
    if (max > 8) {
      // Beyond eight channels there are no positions to give. The range starts at 9, or at |min|
      // if that is higher, so a maximum of 9 or equal limits would make it a single value and the
      // plain integer is used.
      if (max == 9 || max == min)
        pmf_caps_append_structure(caps, pmf_structure_new("x", "channels", G_TYPE_INT, max, NULL));
      else
        pmf_caps_append_structure(caps, pmf_structure_new("x", "channels", PMF_TYPE_INT_RANGE,
                                                          std::max(min, 9), max, NULL));
    }
  }
  return caps;
}

// Posts the settings error of a failed set-up with |debug| as its debug text.
void settings_error(PmfObject *object, gchar *debug) {
  // Callers hand over a freshly allocated |debug| and do not free it afterwards.
  pmf_element_message_full(PMF_ELEMENT(object), PMF_MESSAGE_ERROR, PMF_RESOURCE_ERROR,
                           PMF_RESOURCE_ERROR_SETTINGS, nullptr, debug, __FILE__, G_STRFUNC,
                           __LINE__);
}

bool is_source(PmfObject *object) {
  return PMF_IS_OSS4_SOURCE(object);
}

// Asks the device for *|value| with |request|, leaving in *|value| what the driver set;
// false after posting the error.
bool set_value(PmfObject *object, int fd, unsigned long request, const char *name, int *value) {
  // The ioctl overwrites *|value|, so the requested number is saved for the error text. Success
  // only means that the driver answered; the caller still has to compare what it set.
  const int wanted = *value;
  if (ioctl(fd, request, value) < 0) {
    settings_error(object, g_strdup_printf("%s(%d) failed: %s", name, wanted, g_strerror(errno)));
    return false;
  }
  return true;
}

}  // namespace

}  // namespace pmf::oss4

using namespace pmf::oss4;

PmfCaps *pmf_oss4_audio_get_template_caps(void) {
  PmfCaps *caps = pmf_caps_new_empty();
  for (const PmfOss4AudioFormat &row : fmt_map)
    pmf_caps_append_structure(caps, format_structure(row));
  // Simplifying comes before rate and channels are added; both are then set to the same ranges on
  // whatever structures remain.
  pmf_caps_do_simplify(caps);
  for (guint i = 0; i < pmf_caps_get_size(caps); i++)
    pmf_structure_set(pmf_caps_get_structure(caps, i), "rate", PMF_TYPE_INT_RANGE, 1, kMaxRate,
                      "channels", PMF_TYPE_INT_RANGE, 1, kMaxChannels, NULL);
  return caps;
}

PmfCaps *pmf_oss4_audio_probe_caps(PmfObject *object, int fd) {
  oss_audioinfo ai;
  memset(&ai, 0, sizeof ai);
  // A device number of -1 asks for the engine behind this descriptor rather than one chosen by
  // index.
  ai.dev = -1;
  if (ioctl(fd, SNDCTL_ENGINEINFO, &ai) < 0) {
    PMF_WARNING_OBJECT(object, "ENGINEINFO supported formats probe failed: %s", g_strerror(errno));
    return nullptr;
  }
  // Anything that is not a sink is treated as a capture device.
  const int formats = PMF_IS_OSS4_SINK(object) ? ai.oformats : ai.iformats;
  PmfCaps *format_caps = probe_formats(formats);

  GValue rates = G_VALUE_INIT;
  if (!probe_rates(object, ai, &rates)) {
    PMF_WARNING_OBJECT(object, "failed to detect supported sample rates");
    pmf_caps_unref(format_caps);
    return nullptr;
  }
  // The engine reports one set of rates, not one per format, so the same value goes on each
  // structure.
  set_on_all(format_caps, "rate", &rates);
  g_value_unset(&rates);

  PmfCaps *channel_caps = probe_channels(object, fd, ai);
  if (!channel_caps) {
    PMF_WARNING_OBJECT(object, "failed to detect supported channels");
    pmf_caps_unref(format_caps);
    return nullptr;
  }

  PmfCaps *caps = pmf_caps_new_empty();
  // Every format is paired with every channel structure: 3 formats and 4 channel structures give
  // 12. Formats form the outer loop, so the native ones stay in front with all their channel
  // variants.
  for (guint f = 0; f < pmf_caps_get_size(format_caps); f++) {
    const PmfStructure *format = pmf_caps_get_structure(format_caps, f);
    for (guint c = 0; c < pmf_caps_get_size(channel_caps); c++) {
      const PmfStructure *channels = pmf_caps_get_structure(channel_caps, c);
      PmfStructure *s = pmf_structure_copy(format);
      pmf_structure_set_value(s, "channels", pmf_structure_get_value(channels, "channels"));
      // Only structures for 3 to 8 channels carry positions; the others are copied without the
      // field.
      if (const GValue *positions = pmf_structure_get_value(channels, "channel-positions"))
        pmf_structure_set_value(s, "channel-positions", positions);
      pmf_caps_append_structure(caps, s);
    }
  }
  pmf_caps_unref(format_caps);
  pmf_caps_unref(channel_caps);
  PMF_INFO_OBJECT(object, "probed caps: %" PMF_PTR_FORMAT, caps);
  return caps;
}

gboolean pmf_oss4_audio_set_format(PmfObject *object, int fd, PmfRingBufferSpec *spec) {
  const PmfOss4AudioFormat *row = nullptr;
  for (const PmfOss4AudioFormat &r : fmt_map)
    if (r.pmf_fmt == spec->format)
      row = &r;
  if (!row || row->oss_fmt == 0) {
    settings_error(object, g_strdup_printf("Unable to get format %d", int(spec->format)));
    return FALSE;
  }
  // These widths are whole bytes, which the division by 8 further down relies on.
  if (spec->type == PMF_BUFTYPE_LINEAR && spec->width != 8 && spec->width != 16 &&
      spec->width != 24 && spec->width != 32) {
    settings_error(object, g_strdup_printf("unexpected width %d", spec->width));
    return FALSE;
  }
  // Format, channels and rate are set in the order OSS expects, as a later request may depend on
  // the earlier ones. The chain stops at the first failure, whose error has already been posted.
  int format = row->oss_fmt, channels = spec->channels, rate = spec->rate;
  if (!set_value(object, fd, SNDCTL_DSP_SETFMT, "DSP_SETFMT", &format) ||
      !set_value(object, fd, SNDCTL_DSP_CHANNELS, "DSP_CHANNELS", &channels) ||
      !set_value(object, fd, SNDCTL_DSP_SPEED, "DSP_SPEED", &rate))
    return FALSE;
  // A driver may succeed and still choose a nearby value, say 48000 for a requested 44100. Going
  // on would play or record at the wrong speed or misread the samples, so any difference is an
  // error.
  if (format != row->oss_fmt || channels != spec->channels || rate != spec->rate) {
    settings_error(object,
                   g_strdup("Format actually configured wasn't the one we requested. This is "
                            "probably either a bug in the driver or in the format probing code."));
    return FALSE;
  }
  const bool source = is_source(object);
  audio_buf_info info;
  memset(&info, 0, sizeof info);
  // Capture and playback report their fragments through different requests, and using the wrong
  // one would describe the other direction.
  if (ioctl(fd, source ? SNDCTL_DSP_GETISPACE : SNDCTL_DSP_GETOSPACE, &info) < 0) {
    settings_error(object,
                   g_strdup_printf(source ? "DSP_GETISPACE failed: %s" : "DSP_GETOSPACE failed: %s",
                                   g_strerror(errno)));
    return FALSE;
  }
  // One segment of the ring buffer is one device fragment. The segment count is the device's own
  // plus four, so 16 fragments give 20 segments.
  spec->segsize = info.fragsize;
  spec->segtotal = info.fragstotal + 4;
  // This is the size of a whole frame over all channels: 16 bits and 2 channels give 4 bytes.
  spec->bytes_per_sample = (spec->width / 8) * spec->channels;
  PMF_DEBUG_OBJECT(object, "got segsize: %d, segtotal: %d, value: %08x", spec->segsize,
                   spec->segtotal, info.fragsize);
  return TRUE;
}

int pmf_oss4_audio_get_version(PmfObject *object, int fd) {
  int version = 0;
  if (ioctl(fd, OSS_GETVERSION, &version) < 0) {
    PMF_LOG_OBJECT(object, "OSS_GETVERSION failed: %s", g_strerror(errno));
    return -1;
  }
  PMF_LOG_OBJECT(object, "OSS version: 0x%08x", version);
  return version;
}

gboolean pmf_oss4_audio_check_version(PmfObject *object, int fd) {
  // The -1 of a failed request falls below the limit too, so a device that cannot tell its version
  // is refused. 0x40002 itself is refused and 0x40003 is the first accepted.
  return pmf_oss4_audio_get_version(object, fd) > 0x40002;
}

gchar *pmf_oss4_audio_find_device(PmfObject *object) {
  gchar *device = nullptr;
  GValueArray *values =
      pmf_property_probe_probe_and_get_values_name(PMF_PROPERTY_PROBE(object), "device");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (values) {
    // The string is duplicated because freeing the array takes its values along. An empty list
    // leaves |device| NULL, as a missing one does.
    if (values->n_values > 0)
      device = g_value_dup_string(g_value_array_get_nth(values, 0));
    g_value_array_free(values);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  PMF_LOG_OBJECT(object, "first device found: %s", device ? device : "(NULL)");
  return device;
}

gchar *pmf_oss4_enum_string(const oss_mixer_enuminfo *list, int index) {
  // Both the index and the offset read from the list are checked before use, since either could
  // point outside the arrays.
  if (index < 0 || index >= OSS_ENUM_MAXVALUE)
    return nullptr;
  const int offset = list->strindex[index];
  if (offset < 0 || offset >= OSS_ENUM_STRINGSIZE)
    return nullptr;
  // The copy ends at the string's terminator or at the end of the string area, whichever comes
  // first, and is always terminated itself.
  return g_strndup(list->strings + offset, gsize(OSS_ENUM_STRINGSIZE - offset));
}
