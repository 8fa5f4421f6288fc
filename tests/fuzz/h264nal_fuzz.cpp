// Fuzz target: the H.264 vocabulary over hostile bytes. The input is cut into NAL units whose
// sizes it chooses; each is decoded as an SPS, PPS, SEI or slice (by its header, or by a type
// the input picks) into one state, then the whole input is read as avcC codec data, and codec
// data written from the stored units is read back. Also runs the bit reader and Exp-Golomb
// codes over the input with read sizes the input chooses.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/h264parse/h264nal.h"

namespace {

void decode(PmfH264NalState *h, const guint8 *nal, guint size, guint type) {
  if (size == 0)
    return;
  PmfNalBs bs;
  pmf_nal_bs_init(&bs, nal + 1, size - 1);
  switch (type) {
    case NAL_SPS:
      if (pmf_nal_decode_sps(h, &bs)) {
        PMF_FUZZ_CHECK(h->sps != NULL);
        PMF_FUZZ_CHECK(h->sps->width >= 0 && h->sps->height >= 0);
      }
      break;
    case NAL_PPS:
      pmf_nal_decode_pps(h, &bs);
      break;
    case NAL_SEI:
      pmf_nal_decode_sei(h, &bs);
      break;
    default:
      pmf_nal_decode_slice_header(h, &bs);
      break;
  }
  pmf_h264_parse_store_nal(h, nal, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();

  // The bit reader: reads of 0 to 32 bits and Exp-Golomb codes never pass the end.
  {
    pmf::fuzz::Input input(data, size);
    PmfNalBs bs;
    pmf_nal_bs_init(&bs, data, guint(size));
    for (int i = 0; i < 256 && !pmf_nal_bs_eos(&bs); i++) {
      guint op = input.below(35);
      if (op <= 32)
        pmf_nal_bs_read(&bs, op);
      else if (op == 33)
        pmf_nal_bs_read_ue(&bs);
      else
        pmf_nal_bs_read_se(&bs);
      PMF_FUZZ_CHECK(bs.data <= bs.end && bs.head >= 0);
    }
  }

  PmfH264NalState h{};
  pmf_h264_nal_state_init(&h);
  pmf::fuzz::Input input(data, size);
  while (!input.empty()) {
    guint choice = input.u8();
    std::size_t got = 0;
    guint8 *nal = input.copy(input.below(200) + 1, &got);
    if (got == 0) {
      g_free(nal);
      break;
    }
    guint type = choice < 64 ? PMF_H264_NAL_TYPE(nal[0]) : NAL_SPS + choice % 4 - 1;
    decode(&h, nal, guint(got), type);
    g_free(nal);
  }

  // Codec data written from what was stored reads back whole.
  for (guint nal_length_size = 1; nal_length_size <= 4; nal_length_size++) {
    PmfBuffer *written = pmf_h264_parse_make_codec_data(&h, nal_length_size);
    if (!written)
      continue;
    PmfH264NalState back{};
    pmf_h264_nal_state_init(&back);
    guint read_size = 0;
    PMF_FUZZ_CHECK(pmf_h264_parse_read_codec_data(&back, PMF_BUFFER_DATA(written),
                                                  PMF_BUFFER_SIZE(written), &read_size, NULL));
    PMF_FUZZ_CHECK(read_size == nal_length_size);
    pmf_h264_nal_state_reset(&back);
    pmf_buffer_unref(written);
  }

  // The whole input as codec data.
  guint nal_length_size = 0;
  GList *copies = NULL;
  guint8 *copy = static_cast<guint8 *>(g_memdup2(data, size));
  if (pmf_h264_parse_read_codec_data(&h, copy, guint(size), &nal_length_size, &copies))
    PMF_FUZZ_CHECK(nal_length_size >= 1 && nal_length_size <= 4);
  g_free(copy);
  g_list_free_full(copies, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });

  pmf_h264_nal_state_reset(&h);
  return 0;
}
