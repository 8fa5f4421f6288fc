// The MVE 16-bit frame decoder: a main stream after a 2-byte header giving the offset of the
// motion stream, from which opcodes 2, 3 and 4 take their byte.
#include "plugins-teskor/pmf/mve/mvevideodec.h"

PMF_DEBUG_CATEGORY(pmf_mve_debug);

void pmf_mve_debug_init() {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    PMF_DEBUG_CATEGORY_INIT(pmf_mve_debug, "mve", 0, "MVE codec core");
    g_once_init_leave(&done, 1);
  }
}

gint ipvideo_decode_frame16(const PmfMveDemuxStream *s, const unsigned char *data, guint16 len) {
  pmf_mve_debug_init();
  if (len < 2) {
    PMF_CAT_ERROR(pmf_mve_debug, "wanted to read %d bytes from stream, %d available", 2, int(len));
    return -1;
  }
  const guint16 motion_offset = guint16(data[0] | (data[1] << 8));
  const pmf::ByteCursor main(data + 2, len - 2u);
  const pmf::ByteCursor motion = motion_offset <= len
                                     ? pmf::ByteCursor(data + motion_offset, len - motion_offset)
                                     : pmf::ByteCursor();
  return pmf::mve::BlockDecoder<guint16>(s, main, motion).decode_frame();
}
