// Fuzz target: MPEG audio framing and the encoders' VBR headers over hostile bytes. The input's
// first byte chooses the upstream size the headers are checked against; the rest is the stream,
// copied into memory of exactly its size. Every offset is tried as a frame the way the parser
// hunts for sync; the first confirmed frame has its Xing or VBRI header read, and the
// conversions are run over positions and times around what the headers name.

#include "tests/fuzz/fuzz_support.h"

#include <glib.h>

#include <pmf/mpegaudioframe/frameheader.h>
#include <pmf/mpegaudioframe/vbrheaders.h>

namespace {

using namespace pmf::mpegaudioparse;

void check_conversions(const VbrHeaders &headers, guint avg_bitrate) {
  const gint64 named = gint64(headers.named_byte_count());
  for (gint64 bytepos : {gint64(0), gint64(1), named / 3, named, named * 2 + 7}) {
    PmfClockTime time;
    for (bool from_total : {false, true}) {
      if (bytepos_to_time(headers, avg_bitrate, bytepos, &time, from_total) && bytepos == 0)
        PMF_FUZZ_CHECK(time == 0);
    }
  }
  PmfClockTime total = headers.xing.total_time + headers.vbri.total_time;
  for (PmfClockTime time : {PmfClockTime(0), total / 2, total, total * 3 + 1}) {
    gint64 bytepos;
    time_to_bytepos(headers, avg_bitrate, time, &bytepos);
  }
  PmfClockTime duration;
  total_time(headers, avg_bitrate, false, 0, &duration);
  total_time(headers, avg_bitrate, true, named, &duration);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  guint64 upstream_size = guint64(input.u8()) * 4096;
  std::size_t length;
  guint8 *stream = input.copy(input.remaining(), &length);
  bool first = true;
  for (std::size_t offset = 0; offset + 4 <= length; ++offset) {
    guint32 word = pmf::load_be<guint32>(stream + offset);
    if (!head_check(word))
      continue;
    FrameHeader header = frame_header_parse(word);
    PMF_FUZZ_CHECK(header.frame_length > 0);
    const guint8 *frame = stream + offset;
    std::size_t available = length - offset;
    for (bool at_eos : {false, true}) {
      Confirmation confirmed =
          confirm_following_frames(frame, available, word, header.frame_length, at_eos);
      if (confirmed != Confirmation::kConfirmed || !first || available < header.frame_length)
        continue;
      first = false;
      gint spf = samples_per_frame(header.layer, header.version);
      VbrHeaders headers;
      read_vbr_headers(frame, header.frame_length, header, spf, upstream_size, &headers);
      PMF_FUZZ_CHECK(headers.vbri.seek_table.empty() ||
                     headers.vbri.seek_table.size() == headers.vbri.seek_points);
      check_conversions(headers, 0);
      check_conversions(headers, guint(header.bitrate));
    }
  }
  g_free(stream);
  return 0;
}
