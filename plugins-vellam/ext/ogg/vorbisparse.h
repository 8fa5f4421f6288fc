// Vorbis header parsing for the Ogg demuxer: the two block sizes from the identification
// header, and from the end of the setup header the block flag of every mode, so that packet
// durations follow from a packet's first byte without decoding.
#pragma once

#include <glib.h>
#include <ogg/ogg.h>

G_BEGIN_DECLS

/* What the demuxer keeps of a logical stream (the fields these parsers fill). */
typedef struct {
  gint short_size; /* block sizes in samples */
  gint long_size;
  gint nln_increments[4];
  gint nsn_increment;
  gint vorbis_log2_num_modes;    /* bits of a packet's mode number */
  guint8 vorbis_mode_sizes[256]; /* 1: the mode uses the long block */
} PmfOggStream;

/* Reads the block sizes from identification packet |op|; FALSE (and |pad| untouched) for a
 * packet shorter than the identification header's 30 bytes. */
gboolean parse_vorbis_header_packet(PmfOggStream *pad, ogg_packet *op);

/* Reads the modes from the end of setup packet |op|; FALSE (and |pad| untouched) when the
 * mode configuration cannot be found inside the packet or has more than the 64 modes Vorbis
 * allows. */
gboolean parse_vorbis_setup_packet(PmfOggStream *pad, ogg_packet *op);

G_END_DECLS
