// JPEG 2000: JP2 and Motion JPEG 2000 files, bare code streams and code streams in a box.
#include <pmf/pmfutils.h>

#include <string_view>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

namespace {

// A code stream starts with the SOC marker and the SIZ marker segment (at least 41 bytes).
bool code_stream_at(Probe &probe, gint64 offset) {
  const guint8 *h = probe.peek(offset, 6);
  return h != nullptr && h[0] == 0xff && h[1] == 0x4f && h[2] == 0xff && h[3] == 0x51 &&
         PMF_READ_UINT16_BE(h + 4) >= 41;
}

}  // namespace

void find_jp2(Probe &probe) {
  // The 12-byte signature box, then the file-type box whose brand tells a still image from a
  // motion sequence.
  constexpr std::string_view kSignatureBox("\x00\x00\x00\x0cjP  \x0d\x0a\x87\x0a", 12);
  const guint8 *h = probe.peek(0, 24);
  if (h == nullptr || !has_magic(h, kSignatureBox) || !has_magic(h + 16, "ftyp"))
    return;
  if (has_magic(h + 20, "jp2 "))
    suggest_caps(probe, kMaximum, "image/jp2");
  else if (has_magic(h + 20, "mjp2") || has_magic(h + 20, "mj2s"))
    suggest_caps(probe, kMaximum, "video/mj2");
}

void find_jpc(Probe &probe) {
  if (code_stream_at(probe, 0))
    suggest_caps(probe, kMaximum, "image/x-jpc");
}

void find_j2c(Probe &probe) {
  // An 8-byte box header of type "jp2c" in front of the code stream.
  if (magic_at(probe, 4, "jp2c") && code_stream_at(probe, 8))
    suggest_caps(probe, kMaximum, "image/x-j2c");
}

}  // namespace pmf::typefind
