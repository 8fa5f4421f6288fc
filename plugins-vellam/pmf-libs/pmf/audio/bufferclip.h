/* Clipping raw audio buffers to a segment: the samples of a buffer that lie outside the segment
 * are cut off, so that what comes before a stream's start (an encoder's priming that a container
 * marks) or after its stop is not played or counted. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* |buffer| (transfer full) of raw audio at |rate| samples a second, |frame_size| bytes a sample
 * frame, clipped to |segment| in time: the buffer itself when it lies inside; a buffer of the
 * samples inside, with their timestamp and duration, when it reaches outside; NULL when nothing
 * of it is inside (the buffer is released). Samples are cut at the nearest sample boundary. A
 * buffer without a timestamp, a segment in another format and a rate or frame size of 0 or less
 * leave the buffer as it is. */
PmfBuffer *pmf_audio_buffer_clip(PmfBuffer *buffer, PmfSegment *segment, gint rate,
                                 gint frame_size);

G_END_DECLS
