// Fuzz target: the MPEG-1/2 video vocabulary and legacympegvideoparse over hostile streams.
// The first byte picks the code under test: the header parsers and the start-code scan (held
// against a plain search), the packetiser (every block taken must be the input's bytes at its
// offset), or the element in forward or reverse playback, fed buffers whose sizes and discont
// flags the input chooses.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <vector>

#include "plugins-teskor/pmf/mpegvideoparse/mpegpacketiser.h"
#include "plugins-teskor/pmf/mpegvideoparse/pmflegacympegvideoparse.h"

using namespace pmf::mpegvideoparse;

namespace {

void fuzz_headers(pmf::fuzz::Input &input) {
  std::size_t size = 0;
  guint8 *data = input.copy(input.remaining(), &size);
  MPEGSeqHdr seq;
  if (mpeg_util_parse_sequence_hdr(&seq, data, data + size)) {
    PMF_FUZZ_CHECK(seq.mpeg_version == 1 || seq.mpeg_version == 2);
    PMF_FUZZ_CHECK(seq.fps_n > 0 && seq.fps_d > 0);
  }
  MPEGPictureHdr picture;
  if (mpeg_util_parse_picture_hdr(&picture, data, data + size))
    PMF_FUZZ_CHECK(picture.pic_type >= 1 && picture.pic_type <= 4);

  // The scan, cut in pieces of 1 to 8 bytes, finds what a plain search finds.
  std::vector<std::size_t> found;
  guint32 sync_word = 0xFFFFFFFF;
  const std::size_t piece = size > 0 ? 1 + data[0] % 8 : 1;
  for (std::size_t at = 0; at < size; at += piece) {
    const guint8 *end = data + MIN(at + piece, size);
    for (const guint8 *cur = data + at;
         (cur = mpeg_util_find_start_code(&sync_word, cur, end)) != nullptr;)
      found.push_back(std::size_t(cur - data));
  }
  std::size_t n = 0;
  for (std::size_t i = 3; i < size; ++i) {
    if (data[i - 3] == 0 && data[i - 2] == 0 && data[i - 1] == 1) {
      PMF_FUZZ_CHECK(n < found.size() && found[n] == i);
      ++n;
    }
  }
  PMF_FUZZ_CHECK(n == found.size());
  g_free(data);
}

void fuzz_packetiser(pmf::fuzz::Input &input) {
  MPEGPacketiser p;
  mpeg_packetiser_init(&p);
  std::vector<guint8> stream;
  while (!input.empty()) {
    const guint8 op = input.u8();
    if (op < 200) {
      PmfBuffer *buffer = pmf::fuzz::take_buffer(input, 1 + op % 64);
      if (op & 1)
        PMF_BUFFER_TIMESTAMP(buffer) = op * PMF_MSECOND;
      stream.insert(stream.end(), PMF_BUFFER_DATA(buffer),
                    PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
      mpeg_packetiser_add_buf(&p, buffer);
    } else if (op < 250) {
      PmfBuffer *buffer = nullptr;
      if (MPEGBlockInfo *block = mpeg_packetiser_get_block(&p, op & 1 ? &buffer : nullptr)) {
        PMF_FUZZ_CHECK(block->length > 0);
        if (buffer) {
          // The block's bytes are the stream's at its offset, and begin with a start code
          // prefix; the value byte of a picture start code may begin the next prefix, so a
          // block can be as short as that prefix.
          PMF_FUZZ_CHECK(block->offset + PMF_BUFFER_SIZE(buffer) <= stream.size());
          PMF_FUZZ_CHECK(memcmp(PMF_BUFFER_DATA(buffer), stream.data() + block->offset,
                                PMF_BUFFER_SIZE(buffer)) == 0);
          const guint8 *d = PMF_BUFFER_DATA(buffer);
          PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1);
          pmf_buffer_unref(buffer);
        }
        mpeg_packetiser_next_block(&p);
      }
    } else if (op < 254) {
      mpeg_packetiser_handle_eos(&p);
    } else {
      mpeg_packetiser_flush(&p);
      stream.clear();
    }
    PMF_FUZZ_CHECK(p.n_pictures >= 0);
  }
  mpeg_packetiser_free(&p);
}

guint64 bytes_out = 0;

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

void fuzz_element(pmf::fuzz::Input &input, gdouble rate) {
  PmfElement *element = PMF_ELEMENT(g_object_new(PMF_TYPE_MPEGVIDEOPARSE, NULL));
  pmf::fuzz::ElementHarness harness(element, take_output);
  PmfPad *upstream = harness.src();
  // Backward playback comes from a seek, which gives the segment its end.
  pmf_pad_push_event(upstream, pmf_event_new_new_segment(FALSE, rate, PMF_FORMAT_TIME, 0,
                                                         rate > 0 ? -1 : 100 * PMF_SECOND, 0));

  bytes_out = 0;
  guint64 bytes_in = 0;
  guint64 offset = 0;
  while (!input.empty()) {
    const guint8 op = input.u8();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, 1 + input.below(400));
    if (op & 1)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    if (op & 2)
      PMF_BUFFER_TIMESTAMP(buffer) = op * PMF_MSECOND;
    // Offsets that mostly follow on, sometimes jump.
    PMF_BUFFER_OFFSET(buffer) = (op & 4) ? offset + op : offset;
    offset = PMF_BUFFER_OFFSET(buffer) + PMF_BUFFER_SIZE(buffer);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    PMF_FUZZ_CHECK(pmf_pad_push(upstream, buffer) == PMF_FLOW_OK);
    // A segment in bytes arrives as an open one in time; going backward, closing an open
    // segment is a warning of the segment code, so it comes only going forward.
    if (op == 0xFF && rate > 0)
      pmf_pad_push_event(upstream,
                         pmf_event_new_new_segment(FALSE, rate, PMF_FORMAT_BYTES, 0, -1, 0));
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  // Buffers only ever carry bytes that came in.
  PMF_FUZZ_CHECK(bytes_out <= bytes_in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  switch (input.u8() % 4) {
    case 0:
      fuzz_headers(input);
      break;
    case 1:
      fuzz_packetiser(input);
      break;
    case 2:
      fuzz_element(input, 1.0);
      break;
    default:
      fuzz_element(input, -1.0);
      break;
  }
  return 0;
}
