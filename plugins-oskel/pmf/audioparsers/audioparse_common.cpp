// Caps and the lost-sync warning shared by the audio parsers.
#include "plugins-oskel/pmf/audioparsers/audioparse_common.h"

namespace pmf::audioparsers {

// Puts new caps on the source pad only when they differ from the negotiated ones, releasing the
// caller's reference either way, and warns of skipped bytes only while the parser still counts as
// in sync.
void set_src_caps(PmfBaseParse *parse, PmfCaps *caps) {
  PmfCaps *current = pmf_pad_get_negotiated_caps(parse->srcpad);
  if (!current || !pmf_caps_is_equal(current, caps)) {
    PMF_DEBUG_OBJECT(parse, "source caps %" PMF_PTR_FORMAT, caps);
    pmf_pad_set_caps(parse->srcpad, caps);
  }
  if (current)
    pmf_caps_unref(current);
  pmf_caps_unref(caps);
}

void warn_lost_sync(PmfBaseParse *parse, gint skip) {
  if (!PMF_BASE_PARSE_LOST_SYNC(parse))
    PMF_WARNING_OBJECT(parse, "lost sync; skipping %d bytes to the next frame", skip);
}

}  // namespace pmf::audioparsers
