// Events that a pad sends while nothing is linked to it yet, handed on before its first
// buffer. A decoding bin goes on from a pad only once its caps are known, which for a decoder
// is just before its first buffer: the segment and tags sent before would otherwise be lost,
// and the sinks would see buffers without a segment.
#pragma once

#include <pmf/pmf.h>

namespace pmf::playback {

// Keeps, from now on, the segments and tags that leave |pad| while it is unlinked (a flush
// forgets them), and pushes them out of |pad| again just before the first buffer that leaves
// it linked (or before the next serialized event that does). Lasts as long as |pad|. Any
// thread; once for a pad (later calls do nothing).
void hold_unlinked_events(PmfPad *pad);

}  // namespace pmf::playback
