/* AC-3 frame padder: finds and checks the sync frames of an AC-3 stream given in arbitrary
 * pieces and wraps each into a 6144-byte IEC 61937 data burst (16-bit words big-endian). */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define AC3P_IEC_FRAME_SIZE 6144

/* The burst as it is sent. */
typedef struct {
  guint8 header[8]; /* Pa, Pb, Pc, Pd */
  guint8 sync_byte1;
  guint8 sync_byte2;
  guint8 crc1[2];
  guint8 code;    /* fscod, frmsizecod */
  guint8 bsidmod; /* bsid, bsmod */
  guint8 acmod;
  guint8 data[AC3P_IEC_FRAME_SIZE - 15];
} ac3p_iec958_burst_frame;

G_STATIC_ASSERT(sizeof(ac3p_iec958_burst_frame) == AC3P_IEC_FRAME_SIZE);

/* ac3p_parse's answers. */
#define AC3P_EVENT_PUSH 1  /* needs more data */
#define AC3P_EVENT_FRAME 2 /* frame holds a complete burst */

typedef struct {
  guint state; /* 1, 2: looking for the sync word; 3: the 5 bytes after it; 4: the rest */
  guint8 *buffer;
  gint buffer_end;
  gint buffer_size;
  gint buffer_cur;
  gint frame_start;     /* queue position of the current candidate's sync word */
  guint ac3_frame_size; /* in 16-bit words */
  guint skipped;
  guint rate;
  ac3p_iec958_burst_frame frame;
} ac3_padder;

void ac3p_init(ac3_padder *padder);
void ac3p_clear(ac3_padder *padder);
void ac3p_push_data(ac3_padder *padder, const guint8 *data, guint size);
/* AC3P_EVENT_FRAME when frame holds a new burst (call again), AC3P_EVENT_PUSH when the
 * queue is used up. */
gint ac3p_parse(ac3_padder *padder);

G_END_DECLS
