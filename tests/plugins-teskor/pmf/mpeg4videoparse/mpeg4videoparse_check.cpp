// The parser check driver over mpeg4videoparse: an I-VOP of a stream ffmpeg's MPEG-4 encoder
// wrote, its configuration given as codec_data in the input caps, pushed whole, one per
// buffer, two per buffer and alone, and the caps it negotiates. Run in Check's fork mode.
//
//   mpeg4videoparse_check STREAM.m4v
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// After the standard headers: Check's macros (fail among them) would clash with theirs.
#include <check.h>
#include <pmf/check/parser.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_check_suite.h"
#include "tests/support/pmf_parser_check_cases.h"

namespace {

PmfStaticPadTemplate sinktemplate =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/mpeg"));
PmfStaticPadTemplate srctemplate =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/mpeg"));

std::vector<guint8> config;
PmfCaps *input_caps = NULL;

// The configuration (everything before the first GOP or VOP) and the first VOP, up to the
// next VOP, GOP or sequence header.
bool load(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<guint8> data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < 8 || data[3] != 0xB0)
    return false;
  const std::size_t first = pmf::test::next_start_code(data, 4, {0xB3, 0xB6});
  const std::size_t vop = pmf::test::next_start_code(data, first, {0xB6});
  if (vop >= data.size())
    return false;
  const std::size_t end = pmf::test::next_start_code(data, vop + 4, {0xB0, 0xB3, 0xB6});
  config.assign(data.begin(), data.begin() + first);
  std::vector<guint8> &frame = pmf::test::parser_check_frame;
  frame.assign(data.begin() + vop, data.begin() + end);
  // An I-VOP: vop_coding_type 0.
  return frame.size() > 4 && (frame[4] >> 6) == 0;
}

void set_context() {
  ctx_factory = "mpeg4videoparse";
  ctx_sink_template = &sinktemplate;
  ctx_src_template = &srctemplate;
  ctx_input_caps = input_caps;
  // The stream has no fixed VOP rate: frames get no durations.
  ctx_no_metadata = TRUE;
}

START_TEST(test_parse_detect_stream) {
  set_context();
  std::vector<guint8> &frame = pmf::test::parser_check_frame;
  PmfCaps *caps = pmf_parser_test_get_output_caps(frame.data(), guint(frame.size()), NULL);
  fail_unless(caps != NULL);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint version = 0, width = 0, height = 0;
  gboolean parsed = FALSE;
  fail_unless(pmf_structure_has_name(s, "video/mpeg"));
  fail_unless(pmf_structure_get_int(s, "mpegversion", &version) && version == 4);
  fail_unless(pmf_structure_get_int(s, "width", &width) && width == 176);
  fail_unless(pmf_structure_get_int(s, "height", &height) && height == 144);
  fail_unless(pmf_structure_get_boolean(s, "parsed", &parsed) && parsed);
  const GValue *codec_data = pmf_structure_get_value(s, "codec_data");
  fail_unless(codec_data != NULL);
  PmfBuffer *buffer = pmf_value_get_buffer(codec_data);
  fail_unless(PMF_BUFFER_SIZE(buffer) == config.size());
  fail_unless(memcmp(PMF_BUFFER_DATA(buffer), config.data(), config.size()) == 0);
  pmf_caps_unref(caps);
}
END_TEST

Suite *mpeg4videoparse_suite() {
  Suite *s = suite_create("mpeg4videoparse");
  TCase *tc = tcase_create("general");
  suite_add_tcase(s, tc);
  pmf::test::add_parser_check_cases(tc);
  tcase_add_test(tc, test_parse_detect_stream);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  pmf::test::parser_check_context = set_context;
  if (argc < 2 || !load(argv[1])) {
    g_printerr(
        "usage: %s STREAM.m4v (an MPEG-4 video stream starting with its configuration "
        "and an I-VOP)\n",
        argv[0]);
    return 2;
  }
  PmfBuffer *codec_data = pmf_buffer_new_and_alloc(guint(config.size()));
  memcpy(PMF_BUFFER_DATA(codec_data), config.data(), config.size());
  input_caps =
      pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream",
                          G_TYPE_BOOLEAN, FALSE, "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
  pmf_buffer_unref(codec_data);
  const int status = pmf::test::run_check_suite(mpeg4videoparse_suite);
  pmf_caps_unref(input_caps);
  return status;
}
