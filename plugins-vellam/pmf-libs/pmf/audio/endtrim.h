/* The samples a container marks to drop at the end of one coded audio packet: the padding of a
 * stream's last frame (Matroska's DiscardPadding, as libavformat gives it). The demuxer sets
 * them on the packet's buffer, and the decoder leaves them out of what it decodes the packet
 * to.
 *
 * Threads: setting needs the buffer's metadata writable (a buffer the caller holds alone);
 * reading is safe while the buffer is shared. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Marks the last |samples| samples (per channel) that |buffer| decodes to as padding; 0 clears
 * the mark. */
void pmf_audio_buffer_set_end_trim(PmfBuffer *buffer, guint64 samples);

/* The samples |buffer| marks as padding at its end, 0 when it marks none. */
guint64 pmf_audio_buffer_get_end_trim(PmfBuffer *buffer);

G_END_DECLS
