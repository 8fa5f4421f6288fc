// What "intervideosrc" and "interaudiosrc" share: both are live sources paced by the clock at
// the times of their buffers.
#pragma once

#include <pmf/base/pmfbasesrc.h>

namespace pmf::inter {

// get_times of both sources: the buffer's own times, so that each waits for the clock.
void src_get_times(PmfBaseSrc *src, PmfBuffer *buffer, PmfClockTime *start,
                   PmfClockTime *end) noexcept;

// Gives |buffer| the times from |start| to |end| and the offsets from |offset| to
// |offset_end|; the first buffer a source sends (|offset| 0) is marked discontinuous.
void src_stamp(PmfBuffer *buffer, PmfClockTime start, PmfClockTime end, guint64 offset,
               guint64 offset_end);

// Makes |src| a live source in time, as both are from instance set-up on.
void src_init_live(PmfBaseSrc *src);

}  // namespace pmf::inter
