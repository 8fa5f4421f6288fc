// The MVE 8-bit frame decoder: one stream of palette bytes and opcode arguments.
#include "plugins-teskor/pmf/mve/mvevideodec.h"

gint ipvideo_decode_frame8(const PmfMveDemuxStream *s, const unsigned char *data, guint16 len) {
  pmf_mve_debug_init();
  return pmf::mve::BlockDecoder<guint8>(s, pmf::ByteCursor(data, len), pmf::ByteCursor())
      .decode_frame();
}
