// The comment headers of a stream's own header packets put back into the Ogg header pages
// that libavformat's muxer wrote (it builds its own comment header from its metadata, losing
// the stream's vendor string and comments).
#pragma once

#include <pmf/pmf.h>

#include <vector>

namespace pmf::ogg {

// Rewrites |size| bytes of Ogg pages at |header| (every page written before the first data
// packet) into |out|: for each logical stream, in the order of its first page, whose caps in
// |caps| carry a "streamheader" of a codec whose second header is its comments (Vorbis,
// Theora, Speex, Opus), that second header replaces the one written. Streams whose pages
// would then change in number keep theirs (later pages' sequence numbers follow them). False
// when nothing was rewritten.
bool restore_comment_headers(const guint8 *header, gsize size,
                             const std::vector<const PmfCaps *> &caps, GByteArray *out);

}  // namespace pmf::ogg
