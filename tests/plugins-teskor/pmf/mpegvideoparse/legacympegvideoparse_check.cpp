// The parser check driver over legacympegvideoparse: an I picture of an MPEG-1 stream ffmpeg
// wrote (its sequence header as the headers), pushed whole, one per buffer, two per buffer and
// alone, and the caps it negotiates. Run in Check's fork mode.
//
//   legacympegvideoparse_check STREAM.m1v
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

std::vector<guint8> headers;

// The sequence header (everything before the first GOP or picture) and the first picture, up
// to the next picture, GOP or sequence header.
bool load(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<guint8> data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < 12 || data[3] != 0xB3)
    return false;
  const std::size_t first = pmf::test::next_start_code(data, 4, {0xB8, 0x00});
  const std::size_t picture = pmf::test::next_start_code(data, first, {0x00});
  if (picture >= data.size())
    return false;
  const std::size_t end = pmf::test::next_start_code(data, picture + 4, {0x00, 0xB3, 0xB7, 0xB8});
  headers.assign(data.begin(), data.begin() + first);
  std::vector<guint8> &frame = pmf::test::parser_check_frame;
  frame.assign(data.begin() + picture, data.begin() + end);
  // An I picture: picture_coding_type 1.
  return frame.size() > 6 && ((frame[5] >> 3) & 7) == 1;
}

void set_context() {
  ctx_factory = "legacympegvideoparse";
  ctx_sink_template = &sinktemplate;
  ctx_src_template = &srctemplate;
  ctx_headers[0].data = headers.data();
  ctx_headers[0].size = guint(headers.size());
  // The sequence header leaves as a buffer of its own.
  ctx_discard = 1;
  // Pictures take the timestamps of the buffers they start in and have no durations.
  ctx_no_metadata = TRUE;
}

START_TEST(test_parse_detect_stream) {
  set_context();
  std::vector<guint8> &frame = pmf::test::parser_check_frame;
  PmfCaps *caps = pmf_parser_test_get_output_caps(frame.data(), guint(frame.size()),
                                                  "video/mpeg, mpegversion=(int)1, "
                                                  "systemstream=(boolean)false");
  fail_unless(caps != NULL);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint version = 0, width = 0, height = 0;
  gboolean interlaced = TRUE, parsed = FALSE;
  fail_unless(pmf_structure_has_name(s, "video/mpeg"));
  fail_unless(pmf_structure_get_int(s, "mpegversion", &version) && version == 1);
  fail_unless(pmf_structure_get_int(s, "width", &width) && width == 176);
  fail_unless(pmf_structure_get_int(s, "height", &height) && height == 144);
  fail_unless(pmf_structure_get_boolean(s, "parsed", &parsed) && parsed);
  // MPEG-1 has no interlaced coding.
  fail_unless(pmf_structure_get_boolean(s, "interlaced", &interlaced) && !interlaced);
  pmf_caps_unref(caps);
}
END_TEST

Suite *legacympegvideoparse_suite() {
  Suite *s = suite_create("legacympegvideoparse");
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
    g_printerr("usage: %s STREAM.m1v (an MPEG-1 video stream starting with an I picture)\n",
               argv[0]);
    return 2;
  }
  return pmf::test::run_check_suite(legacympegvideoparse_suite);
}
