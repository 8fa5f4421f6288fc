// The parser check driver over legacyh264parse: NAL units of a Baseline stream x264 wrote
// (its SPS and PPS as headers, then a slice unit as the frame), pushed whole, one per buffer,
// two per buffer and alone, and the caps it negotiates. Run in Check's fork mode.
//
//   legacyh264parse_check STREAM.h264
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// After the standard headers: Check's macros (fail among them) would clash with theirs.
#include <check.h>
#include <pmf/check/parser.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_check_suite.h"

namespace {

PmfStaticPadTemplate sinktemplate =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h264"));
PmfStaticPadTemplate srctemplate =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h264"));

// The units of the stream, each with a 4-byte start code.
std::vector<std::vector<guint8>> units;
std::vector<guint8> headers;
std::vector<guint8> frame;

bool load(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<guint8> data((std::istreambuf_iterator<char>(in)), {});
  std::size_t start = std::string::npos;
  for (std::size_t i = 0; i + 3 <= data.size(); i++) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != std::string::npos) {
        std::size_t end = i;
        while (end > start && data[end - 1] == 0)
          end--;
        std::vector<guint8> unit{0, 0, 0, 1};
        unit.insert(unit.end(), data.begin() + start, data.begin() + end);
        units.push_back(unit);
      }
      start = i + 3;
    }
  }
  for (const auto &u : units) {
    guint type = u[4] & 0x1f;
    if ((type == 7 || type == 8) && frame.empty())
      headers.insert(headers.end(), u.begin(), u.end());
    if (type == 5 && frame.empty())
      frame = u;
  }
  return !headers.empty() && !frame.empty();
}

void set_context() {
  ctx_factory = "legacyh264parse";
  ctx_sink_template = &sinktemplate;
  ctx_src_template = &srctemplate;
  ctx_headers[0].data = headers.data();
  ctx_headers[0].size = guint(headers.size());
  // The SPS and PPS of the headers leave as units of their own.
  ctx_discard = 2;
  // Units take the timestamps the stream's timing gives, without durations.
  ctx_no_metadata = TRUE;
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

START_TEST(test_parse_split) {
  set_context();
  pmf_parser_test_split(frame.data(), guint(frame.size()));
}
END_TEST

START_TEST(test_parse_detect_stream) {
  set_context();
  PmfCaps *caps = pmf_parser_test_get_output_caps(frame.data(), guint(frame.size()), NULL);
  fail_unless(caps != NULL);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  fail_unless(pmf_structure_has_name(s, "video/x-h264"));
  fail_unless(pmf_structure_get_int(s, "width", &width) && width == 176);
  fail_unless(pmf_structure_get_int(s, "height", &height) && height == 144);
  fail_unless(g_strcmp0(pmf_structure_get_string(s, "stream-format"), "byte-stream") == 0);
  fail_unless(g_strcmp0(pmf_structure_get_string(s, "alignment"), "nal") == 0);
  pmf_caps_unref(caps);
}
END_TEST

START_TEST(test_parse_output_caps) {
  set_context();
  // Length-prefixed output asked for by nobody: the byte stream stays a byte stream, with
  // the size and frame rate its SPS gives.
  pmf_parser_test_output_caps(frame.data(), guint(frame.size()), "video/x-h264",
                              "video/x-h264, width=(int)176, height=(int)144, "
                              "framerate=(fraction)60000/2002, "
                              "stream-format=(string)byte-stream, alignment=(string)nal");
}
END_TEST

Suite *legacyh264parse_suite() {
  Suite *s = suite_create("legacyh264parse");
  TCase *tc = tcase_create("general");
  suite_add_tcase(s, tc);
  tcase_add_test(tc, test_parse_normal);
  tcase_add_test(tc, test_parse_drain_single);
  tcase_add_test(tc, test_parse_split);
  tcase_add_test(tc, test_parse_detect_stream);
  tcase_add_test(tc, test_parse_output_caps);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  if (argc < 2 || !load(argv[1])) {
    g_printerr("usage: %s STREAM.h264 (a byte stream with SPS, PPS and an IDR slice)\n", argv[0]);
    return 2;
  }
  return pmf::test::run_check_suite(legacyh264parse_suite);
}
