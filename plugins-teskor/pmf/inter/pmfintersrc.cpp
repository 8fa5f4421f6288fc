// What the two inter sources share.

#include "plugins-teskor/pmf/inter/pmfintersrc.h"

namespace pmf::inter {

void src_get_times(PmfBaseSrc *, PmfBuffer *buffer, PmfClockTime *start,
                   PmfClockTime *end) noexcept {
  pmf_buffer_get_times(buffer, start, end);
}

void src_stamp(PmfBuffer *buffer, PmfClockTime start, PmfClockTime end, guint64 offset,
               guint64 offset_end) {
  PMF_BUFFER_TIMESTAMP(buffer) = start;
  // The times are unsigned, so end must not lie before start.
  PMF_BUFFER_DURATION(buffer) = end - start;
  PMF_BUFFER_OFFSET(buffer) = offset;
  PMF_BUFFER_OFFSET_END(buffer) = offset_end;
  // The flag is cleared as well as set, because the video source sends the same surface frame
  // repeatedly and that frame may carry a mark from the pipeline it came from.
  if (offset == 0)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  else
    PMF_BUFFER_FLAG_UNSET(buffer, PMF_BUFFER_FLAG_DISCONT);
}

void src_init_live(PmfBaseSrc *src) {
  pmf_base_src_set_live(src, TRUE);
  pmf_base_src_set_format(src, PMF_FORMAT_TIME);
}

}  // namespace pmf::inter
