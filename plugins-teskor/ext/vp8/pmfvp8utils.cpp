// Texts of libvpx's status codes.
#include "plugins-teskor/ext/vp8/pmfvp8utils.h"

#include <vpx/vpx_codec.h>

// Maps libvpx status codes to short texts for the encoder's error messages; the results are string
// constants, so they are never null and must not be freed, and a code without a case gives
// "unknown".
const gchar *pmf_vpx_error_name(gint status) {
  switch (status) {
    case VPX_CODEC_OK:
      return "OK";
    case VPX_CODEC_ERROR:
      return "error";
    case VPX_CODEC_MEM_ERROR:
      return "mem error";
    case VPX_CODEC_ABI_MISMATCH:
      return "abi mismatch";
    case VPX_CODEC_INCAPABLE:
      return "incapable";
    case VPX_CODEC_UNSUP_BITSTREAM:
      return "unsupported bitstream";
    case VPX_CODEC_UNSUP_FEATURE:
      return "unsupported feature";
    case VPX_CODEC_CORRUPT_FRAME:
      return "corrupt frame";
    case VPX_CODEC_INVALID_PARAM:
      return "invalid parameter";
    default:
      return "unknown";
  }
}
