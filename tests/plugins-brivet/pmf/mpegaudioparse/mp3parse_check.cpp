// The parser check driver over mp3parse: a layer III frame of a file LAME wrote through
// ffmpeg, pushed whole, two per buffer, alone, behind and between garbage, and the caps it
// negotiates. Run in Check's fork mode.
//
//   mp3parse_check FILE.mp3   (a file without ID3 tag or Xing frame)
#include <fstream>
#include <iterator>
#include <vector>

// After the standard headers: Check's macros (fail among them) would clash with theirs.
#include <check.h>
#include <pmf/check/parser.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_check_suite.h"

namespace {

PmfStaticPadTemplate sinktemplate = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/mpeg, mpegversion=(int)1"));
PmfStaticPadTemplate srctemplate = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/mpeg, mpegversion=(int)1"));

std::vector<guint8> frame;
// Bytes that hold no frame header.
guint8 garbage[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b,
                    0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

// The first frame of an MPEG-1 layer III file (its length from the header).
bool load(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<guint8> data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < 4 || data[0] != 0xff || (data[1] & 0xfe) != 0xfa)
    return false;
  static const guint kBitrates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                    112, 128, 160, 192, 224, 256, 320};
  static const guint kRates[] = {44100, 48000, 32000};
  guint bitrate_index = data[2] >> 4, rate_index = (data[2] >> 2) & 3, padding = (data[2] >> 1) & 1;
  if (bitrate_index == 0 || bitrate_index > 14 || rate_index > 2)
    return false;
  guint length = 144000 * kBitrates[bitrate_index] / kRates[rate_index] + padding;
  if (length > data.size())
    return false;
  frame.assign(data.begin(), data.begin() + length);
  return true;
}

void set_context() {
  ctx_factory = "mp3parse";
  ctx_sink_template = &sinktemplate;
  ctx_src_template = &srctemplate;
}

START_TEST(test_parse_normal) {
  set_context();
  pmf_parser_test_normal(frame.data(), guint(frame.size()));
}
END_TEST

START_TEST(test_parse_drain_single) {
  set_context();
  pmf_parser_test_drain_single(frame.data(), guint(frame.size()));
}
END_TEST

START_TEST(test_parse_drain_garbage) {
  set_context();
  pmf_parser_test_drain_garbage(frame.data(), guint(frame.size()), garbage, sizeof garbage);
}
END_TEST

START_TEST(test_parse_split) {
  set_context();
  pmf_parser_test_split(frame.data(), guint(frame.size()));
}
END_TEST

START_TEST(test_parse_skip_garbage) {
  set_context();
  pmf_parser_test_skip_garbage(frame.data(), guint(frame.size()), garbage, sizeof garbage);
}
END_TEST

START_TEST(test_parse_detect_stream) {
  set_context();
  PmfCaps *caps = pmf_parser_test_get_output_caps(frame.data(), guint(frame.size()), NULL);
  fail_unless(caps != NULL);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint layer = 0, rate = 0;
  fail_unless(pmf_structure_has_name(s, "audio/mpeg"));
  fail_unless(pmf_structure_get_int(s, "layer", &layer) && layer == 3);
  fail_unless(pmf_structure_get_int(s, "rate", &rate) && rate == 48000);
  pmf_caps_unref(caps);
}
END_TEST

Suite *mp3parse_suite() {
  Suite *s = suite_create("mp3parse");
  TCase *tc = tcase_create("general");
  suite_add_tcase(s, tc);
  tcase_add_test(tc, test_parse_normal);
  tcase_add_test(tc, test_parse_drain_single);
  tcase_add_test(tc, test_parse_drain_garbage);
  tcase_add_test(tc, test_parse_split);
  tcase_add_test(tc, test_parse_skip_garbage);
  tcase_add_test(tc, test_parse_detect_stream);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  if (argc < 2 || !load(argv[1])) {
    g_printerr("usage: %s FILE.mp3 (MPEG-1 layer III, beginning with a frame)\n", argv[0]);
    return 2;
  }
  return pmf::test::run_check_suite(mp3parse_suite);
}
