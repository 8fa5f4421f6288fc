// Caps probing of classic OSS audio devices.
#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"

#include <linux/soundcard.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

// Finds out what an open OSS descriptor accepts by configuring it again and again and reading back
// what the driver settled on. For each candidate format the outer rates are asked first, then the
// span between them is bisected, and the outcome becomes one caps structure holding either a rate
// range or a sorted rate list. A PmfOssProbe carries the descriptor, the format and the growing
// list of answered rates through these steps. The requests really reconfigure the device, so the
// probe has to come before the device is set to the format it will run with.
#define PMF_CAT_DEFAULT pmf_oss_debug

namespace {

// The formats probed, in order: the format bits from bit 30 down to bit 0 inside this mask.
constexpr gint kProbedFormats = 0xD8;
// Exact answers to bisection requests after which the driver is taken to accept every rate.
constexpr gint kExactRatesAssumed = 20;

// A new "audio/x-raw-int" structure with the sample fields of OSS format |format|.
PmfStructure *format_structure(gint format) {
  gint width;
  gboolean is_signed;
  // Zero doubles as "no byte order", which leaves the field out for the 8-bit formats.
  gint endianness = 0;
  switch (format) {
    case AFMT_U8:
      width = 8, is_signed = FALSE;
      break;
    case AFMT_S8:
      width = 8, is_signed = TRUE;
      break;
    case AFMT_S16_LE:
      width = 16, is_signed = TRUE, endianness = G_LITTLE_ENDIAN;
      break;
    case AFMT_U16_LE:
      width = 16, is_signed = FALSE, endianness = G_LITTLE_ENDIAN;
      break;
    case AFMT_S16_BE:
      width = 16, is_signed = TRUE, endianness = G_BIG_ENDIAN;
      break;
    case AFMT_U16_BE:
      width = 16, is_signed = FALSE, endianness = G_BIG_ENDIAN;
      break;
    // A format bit added to kProbedFormats needs a case above, or a device that takes it aborts
    // the process here.
    default:
      g_assert_not_reached();
  }
  PmfStructure *structure =
      pmf_structure_new("audio/x-raw-int", "width", G_TYPE_INT, width, "depth", G_TYPE_INT, width,
                        "signed", G_TYPE_BOOLEAN, is_signed, NULL);
  if (endianness)
    pmf_structure_set(structure, "endianness", G_TYPE_INT, endianness, NULL);
  return structure;
}

// Asks the device for |*value| with |request|; whether it answered.
bool ask(gint fd, unsigned long request, gint *value) {
  // The driver overwrites *value with what it chose, so success alone does not mean the request
  // was met; callers compare the value afterwards.
  return ioctl(fd, request, value) >= 0;
}

// The bisection of [probe->min + 1, probe->max - 1]: whether the driver answered more than
// kExactRatesAssumed requests exactly, from the first on (then it takes every rate).
bool bisect(PmfOssProbe *probe) {
  // Ranges are taken from the front and added at the back, so the early requests are spread over
  // the whole span and a run of exact answers says something about all of it.
  std::deque<PmfOssRange> ranges;
  pmf_oss_helper_rate_add_range(&ranges, probe->min + 1, probe->max - 1);
  gint exact_rates = 0;
  bool all_exact = true;
  while (!ranges.empty()) {
    const PmfOssRange range = ranges.front();
    ranges.pop_front();
    PMF_DEBUG("checking [%d,%d]", range.min, range.max);
    const gint mid = (range.min + range.max) / 2;
    const gint rate = pmf_oss_helper_rate_check_rate(probe, mid);
    if (rate == -1)
      PMF_DEBUG("unexpected check_rate error");
    // An exact answer says nothing about the neighbours, so both sides stay open. The 21st exact
    // answer ends the search, provided no inexact one came before it.
    if (rate == mid) {
      if (all_exact)
        exact_rates++;
      if (exact_rates > kExactRatesAssumed) {
        PMF_DEBUG("got %d exact rates, assuming all are exact", kExactRatesAssumed);
        return true;
      }
      pmf_oss_helper_rate_add_range(&ranges, range.min, mid - 1);
      pmf_oss_helper_rate_add_range(&ranges, mid + 1, range.max);
    } else if (rate > mid) {
      all_exact = false;
      // The answer is the nearest supported rate, so nothing closer to mid exists on the other
      // side either. With mid 40000 answered by 44100, the distance of 4100 rules out 35901 to
      // 44099, leaving [min, 35900] and [44101, max].
      pmf_oss_helper_rate_add_range(&ranges, range.min, 2 * mid - rate);
      pmf_oss_helper_rate_add_range(&ranges, rate + 1, range.max);
    } else {
      all_exact = false;
      // The mirror case: mid 28000 answered by 22050 leaves [min, 22049] and [33950, max]. A
      // refusal (-1) also lands here and makes both ranges empty, which drops the whole range.
      pmf_oss_helper_rate_add_range(&ranges, range.min, rate - 1);
      pmf_oss_helper_rate_add_range(&ranges, 2 * mid - rate, range.max);
    }
  }
  return false;
}

// The probed structure of |format|, or NULL when the device does not take it.
PmfStructure *probe_format(gint fd, gint format) {
  PmfOssProbe probe = {fd, format, 2, g_array_new(FALSE, FALSE, sizeof(gint)), -1, -1};
  PmfStructure *structure = nullptr;
  probe.min = pmf_oss_helper_rate_check_rate(&probe, 1000);
  probe.max = pmf_oss_helper_rate_check_rate(&probe, 100000);
  const gint at_48000 = pmf_oss_helper_rate_check_rate(&probe, 48000);
  // A driver may answer 100000 with 44100 and still take 48000; the higher answer then becomes the
  // upper bound. A refused 100000 request (-1) is replaced here too if 48000 was accepted.
  if (at_48000 > probe.max) {
    PMF_ERROR(
        "Driver bug recognized (driver does not round rates correctly).  Please file a "
        "bug report.");
    probe.max = at_48000;
  }
  // Some drivers refuse far-off rates instead of rounding them, so both ends are asked again with
  // common rates. A device that refuses the format fails here as well and yields NULL.
  if (probe.min == -1 || probe.max == -1) {
    probe.min = pmf_oss_helper_rate_check_rate(&probe, 8000);
    probe.max = pmf_oss_helper_rate_check_rate(&probe, 48000);
  }
  if (probe.min == -1 || probe.max == -1) {
    PMF_DEBUG("unexpected check_rate error");
  } else {
    const bool continuous = bisect(&probe);
    GValue rate = G_VALUE_INIT;
    if (continuous) {
      g_value_init(&rate, PMF_TYPE_INT_RANGE);
      pmf_value_set_int_range(&rate, probe.min, probe.max);
    } else {
      // Rates were collected in the order the bisection met them; the caps list them ascending.
      g_array_sort(probe.rates, pmf_oss_helper_rate_int_compare);
      g_value_init(&rate, PMF_TYPE_LIST);
      GValue one = G_VALUE_INIT;
      g_value_init(&one, G_TYPE_INT);
      for (guint i = 0; i < probe.rates->len; i++) {
        g_value_set_int(&one, g_array_index(probe.rates, gint, i));
        pmf_value_list_append_value(&rate, &one);
      }
      g_value_unset(&one);
    }
    structure = format_structure(format);
    pmf_structure_set(structure, "channels", PMF_TYPE_INT_RANGE, 1, 2, NULL);
    // The structure takes over the value, so rate is not unset here.
    pmf_structure_take_value(structure, "rate", &rate);
  }
  g_array_free(probe.rates, TRUE);
  return structure;
}

}  // namespace

// Dropping empty ranges is what ends the bisection: bisect passes its splits unchecked. Bounds of
// 8000 and 8001, for example, give [8001, 8000], and nothing is queued.
void pmf_oss_helper_rate_add_range(std::deque<PmfOssRange> *queue, gint min, gint max) {
  if (max >= min)
    queue->push_back({min, max});
}

gint pmf_oss_helper_rate_int_compare(gconstpointer a, gconstpointer b) {
  // Comparing instead of subtracting cannot overflow.
  const gint va = *static_cast<const gint *>(a);
  const gint vb = *static_cast<const gint *>(b);
  return va < vb ? -1 : va > vb ? 1 : 0;
}

gint pmf_oss_helper_rate_check_rate(PmfOssProbe *probe, gint rate) {
  PMF_LOG("checking format %d, channels %d, rate %d", probe->format, probe->n_channels, rate);
  // Format, channels and rate are set in that order on each call, since in OSS an earlier setting
  // can limit what the later ones may be.
  gint format = probe->format;
  if (!ask(probe->fd, SNDCTL_DSP_SETFMT, &format) || format != probe->format) {
    PMF_DEBUG("unsupported format: %d (%d)", probe->format, format);
    return -1;
  }
  gint channels = probe->n_channels;
  if (!ask(probe->fd, SNDCTL_DSP_CHANNELS, &channels) || channels != probe->n_channels) {
    PMF_DEBUG("unsupported channels: %d (%d)", probe->n_channels, channels);
    return -1;
  }
  gint answered = rate;
  if (!ask(probe->fd, SNDCTL_DSP_SPEED, &answered)) {
    PMF_DEBUG("unsupported rate: %d (%d)", rate, answered);
    return -1;
  }
  PMF_DEBUG("rate %d -> %d", rate, answered);
  // Drivers that derive the rate from a clock divider can miss by one; 11024 for a requested 11025
  // counts as exact, so such a driver can still be recognised as continuous.
  if (answered == rate - 1 || answered == rate + 1)
    answered = rate;
  for (guint i = 0; i < probe->rates->len; i++)
    if (g_array_index(probe->rates, gint, i) == answered)
      return answered;
  PMF_DEBUG("supported rate: %d", answered);
  g_array_append_val(probe->rates, answered);
  return answered;
}

PmfCaps *pmf_oss_helper_probe_caps(gint fd) {
  PmfCaps *caps = pmf_caps_new_empty();
  // Bit 30 is the highest that keeps the shifted value positive in a gint. The mask 0xD8 has bits
  // 7, 6, 4 and 3 set, so four formats are probed, in that order.
  for (gint bit = 30; bit >= 0; bit--) {
    const gint format = 1 << bit;
    if (!(format & kProbedFormats))
      continue;
    if (PmfStructure *structure = probe_format(fd, format))
      pmf_caps_append_structure(caps, structure);
  }
  if (pmf_caps_is_empty(caps))
    PMF_WARNING("Your OSS device could not be probed correctly");
  PMF_DEBUG("probed caps: %" PMF_PTR_FORMAT, caps);
  return caps;
}
