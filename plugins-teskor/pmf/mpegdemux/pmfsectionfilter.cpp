// Section filter: one section at a time, continuity checked between payloads.
#include "plugins-teskor/pmf/mpegdemux/pmfsectionfilter.h"

// Payloads of one PID gather in an adapter until the length given in the section header is
// reached. A push flagged pusi starts a section, later pushes extend it only while their counters
// follow on, and the return value tells when enough bytes are in. Init has to run first. A
// completed section stays in place, so the caller clears the filter after reading it; otherwise
// the next pusi counts it as lost.
PmfDebugCategory *pmf_mpegsectionfilter_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_mpegsectionfilter_debug

namespace {

// Counters wrap within 0 to 15, so 255 can't be mistaken for a real one.
constexpr guint8 kNoCounter = 255;
constexpr guint16 kNoLength = G_MAXUINT16;
// With the 3 header bytes this makes 4096 in all; the 12-bit field could say up to 4095, so 4094
// and 4095 are refused.
constexpr guint kMaxSectionLength = 4093;

bool in_progress(const PmfSectionFilter *filter) {
  return filter->last_continuity_counter != kNoCounter;
}

}  // namespace

void pmf_section_filter_init(PmfSectionFilter *filter) {
  g_return_if_fail(filter != NULL);
  filter->adapter = pmf_adapter_new();
  filter->last_continuity_counter = kNoCounter;
  filter->section_length = kNoLength;
}

void pmf_section_filter_uninit(PmfSectionFilter *filter) {
  g_return_if_fail(filter != NULL);
  if (filter->adapter)
    g_object_unref(filter->adapter);
  filter->adapter = nullptr;
}

void pmf_section_filter_clear(PmfSectionFilter *filter) {
  g_return_if_fail(filter != NULL);
  if (filter->adapter)
    pmf_adapter_clear(filter->adapter);
  filter->last_continuity_counter = kNoCounter;
  filter->section_length = kNoLength;
}

gboolean pmf_section_filter_push(PmfSectionFilter *filter, gboolean pusi, guint8 continuity_counter,
                                 PmfBuffer *buffer) {
  g_return_val_if_fail(filter != NULL, FALSE);
  g_return_val_if_fail(buffer != NULL, FALSE);
  if (pusi) {
    if (in_progress(filter)) {
      PMF_WARNING(
          "section lost, last continuity counter: %d, we now have a pusi at "
          "continuity counter: %d",
          filter->last_continuity_counter, continuity_counter);
      // Drops the unfinished bytes, so that the new header lands at the front of the adapter.
      pmf_section_filter_clear(filter);
    }
    if (PMF_BUFFER_SIZE(buffer) < 3) {
      PMF_DEBUG("section header cut short");
      pmf_buffer_unref(buffer);
      return FALSE;
    }
    const guint8 *data = PMF_BUFFER_DATA(buffer);
    // The low four bits of the second byte are the high part: 0xB0 0x1D gives 0x01D, or 29, and 32
    // bytes are then awaited.
    const guint length = ((data[1] & 0x0Fu) << 8) | data[2];
    if (length > kMaxSectionLength) {
      PMF_DEBUG("section length too big");
      pmf_buffer_unref(buffer);
      return FALSE;
    }
    filter->section_length = static_cast<guint16>(length);
    pmf_adapter_push(filter->adapter, buffer);
    filter->last_continuity_counter = continuity_counter;
  } else {
    // Wraps from 15 to 0. The idle value 255 would also give 0 here, hence the separate
    // in_progress test below.
    const guint8 expected = (filter->last_continuity_counter + 1) & 0x0F;
    if (!in_progress(filter) || continuity_counter != expected) {
      PMF_WARNING(
          "section lost, last continuity counter: %d, new continuity counter but not "
          "pusi: %d",
          filter->last_continuity_counter, continuity_counter);
      pmf_section_filter_clear(filter);
      pmf_buffer_unref(buffer);
      return FALSE;
    }
    PMF_LOG("section still going, no pusi");
    pmf_adapter_push(filter->adapter, buffer);
    filter->last_continuity_counter = continuity_counter;
  }
  const guint need = filter->section_length + 3u;
  const guint avail = pmf_adapter_available(filter->adapter);
  if (avail < need)
    return FALSE;
  // Surplus bytes stay in the adapter and the section still counts as complete.
  if (avail > need)
    PMF_DEBUG("section length seems to be less than available bytes for rest of section.");
  return TRUE;
}
