// Kate stream caps and header packets.
#include "plugins-teskor/ext/kate/kateutil.h"

#include <pmf/base/pmfstreamheader.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>

// The module's debug categories, created by its init.
PMF_DEBUG_CATEGORY(pmf_katedec_debug);
PMF_DEBUG_CATEGORY(pmf_kateenc_debug);
PMF_DEBUG_CATEGORY(pmf_kateparse_debug);
PMF_DEBUG_CATEGORY(pmf_katetag_debug);
PMF_DEBUG_CATEGORY(pmf_kateutil_debug);
#define PMF_CAT_DEFAULT pmf_kateutil_debug

namespace pmf::kate {

namespace {

constexpr const char *kSubtitleCategories[] = {"SUB", "CC", "TRX", "LRC", "K-SLM-SUB"};

bool is_subtitle_category(const char *category) {
  if (!category)
    return false;
  for (const char *c : kSubtitleCategories)
    if (g_ascii_strcasecmp(c, category) == 0)
      return true;
  return false;
}

}  // namespace

PmfCaps *caps_with_headers(const char *category, const std::vector<PmfBuffer *> &headers) {
  PmfCaps *caps = pmf_caps_from_string(is_subtitle_category(category) ? "subtitle/x-kate"
                                                                      : "application/x-kate");
  pmf_base_caps_set_streamheader(caps, headers.data(), static_cast<guint>(headers.size()));
  return caps;
}

std::vector<PmfBuffer *> headers_of_caps(const PmfCaps *caps) {
  std::vector<PmfBuffer *> headers;
  if (!caps || pmf_caps_get_size(caps) == 0)
    return headers;
  const GValue *array = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "streamheader");
  if (!array || !PMF_VALUE_HOLDS_ARRAY(array))
    return headers;
  for (guint i = 0; i < pmf_value_array_get_size(array); i++) {
    const GValue *value = pmf_value_array_get_value(array, i);
    if (PMF_VALUE_HOLDS_BUFFER(value))
      headers.push_back(pmf_value_get_buffer(value));
  }
  return headers;
}

int HeaderReader::read(PmfBuffer *header) {
  // The headers come in a fixed order, each typed 0x80 plus its index. libkate takes a later
  // one (a font header) first, then crashes clearing what it half-filled: refused here.
  if (PMF_BUFFER_SIZE(header) == 0 || PMF_BUFFER_DATA(header)[0] != kHeaderTypeBase + count_) {
    PMF_DEBUG("header packet %d out of order", count_);
    return KATE_E_BAD_PACKET;
  }
  // libkate sizes the comment list from the count the packet states before it reads a single
  // comment: a hostile count has it allocate and clear gigabytes. The record is checked here
  // first, every comment read within the packet.
  if (PMF_BUFFER_DATA(header)[0] == kCommentHeaderType) {
    PmfTagList *tags =
        pmf_tag_list_from_vorbiscomment_buffer(header, kCommentId, sizeof kCommentId, nullptr);
    if (!tags) {
      PMF_DEBUG("comment header cut short or malformed");
      return KATE_E_BAD_PACKET;
    }
    pmf_tag_list_free(tags);
  }
  // libkate leaves a header it refuses half-filled (a font header's count of ranges set over
  // ranges it never read), which kate_info_clear would then free: the reader goes back to what
  // it held before, giving up what the refused header allocated.
  const kate_info info_before = info_;
  const kate_comment comment_before = comment_;
  kate_packet packet;
  kate_packet_wrap(&packet, PMF_BUFFER_SIZE(header), PMF_BUFFER_DATA(header));
  const int ret = kate_decode_headerin(&info_, &comment_, &packet);
  if (ret < 0) {
    PMF_DEBUG("header packet %d refused: %d", count_, ret);
    info_ = info_before;
    comment_ = comment_before;
    return ret;
  }
  ++count_;
  return 0;
}

PmfClockTime HeaderReader::granule_time(gint64 granulepos) const {
  if (granulepos < 0 || !complete())
    return PMF_CLOCK_TIME_NONE;
  // The base (the earliest event still active) and the offset from it.
  const int shift = kate_granule_shift(&info_);
  if (shift < 0 || shift > 62)
    return PMF_CLOCK_TIME_NONE;  // no offset bits a granule position can hold
  const gint64 base = granulepos >> shift;
  const gint64 offset = granulepos & ((gint64{1} << shift) - 1);
  return granules_to_time(info_, base + offset);
}

PmfClockTime granules_to_time(const kate_info &info, kate_int64_t granules) {
  if (granules <= 0 || info.gps_numerator == 0)
    return 0;
  return pmf_util_uint64_scale(static_cast<guint64>(granules), PMF_SECOND * info.gps_denominator,
                               info.gps_numerator);
}

kate_int64_t time_to_granules(const kate_info &info, PmfClockTime time) {
  if (info.gps_denominator == 0)
    return 0;
  return static_cast<kate_int64_t>(
      pmf_util_uint64_scale(time, info.gps_numerator, PMF_SECOND * info.gps_denominator));
}

void event_times(const kate_info &info, const kate_event *event, PmfClockTime *start,
                 PmfClockTime *duration) {
  *start = granules_to_time(info, event->start);
  // The end of an event lasting past the 64-bit range is the end of the range.
  kate_int64_t end = 0;
  if (__builtin_add_overflow(event->start, event->duration, &end))
    end = event->duration > 0 ? G_MAXINT64 : G_MININT64;
  *duration = granules_to_time(info, end) - *start;
}

}  // namespace pmf::kate
