// Fuzz target: the subtitle parser element over hostile files of every format it reads. The
// first byte picks the encoding the parser assumes and whether a video rate is set, the second
// the size of the buffers the rest (the file) is cut into; then the stream ends. Every cue must be
// valid UTF-8 markup with a start time.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <cstring>
#include <string>

#include "plugins-vellam/pmf/subparse/pmfsubparse.h"

namespace {

bool is_markup(const gchar *text, gsize size) {
  static const GMarkupParser parser = {};
  GMarkupParseContext *context =
      g_markup_parse_context_new(&parser, GMarkupParseFlags(0), nullptr, nullptr);
  std::string document = "<markup>";
  document.append(text, size);
  document += "</markup>";
  const bool ok =
      g_markup_parse_context_parse(context, document.data(), gssize(document.size()), nullptr) &&
      g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  return ok;
}

PmfFlowReturn take_cue(PmfPad *, PmfBuffer *buffer) noexcept {
  const gchar *text = reinterpret_cast<const gchar *>(PMF_BUFFER_DATA(buffer));
  PMF_FUZZ_CHECK(g_utf8_validate(text, gssize(PMF_BUFFER_SIZE(buffer)), NULL));
  PMF_FUZZ_CHECK(memchr(text, '\0', PMF_BUFFER_SIZE(buffer)) == NULL);
  PMF_FUZZ_CHECK(is_markup(text, PMF_BUFFER_SIZE(buffer)));
  PMF_FUZZ_CHECK(PMF_BUFFER_TIMESTAMP_IS_VALID(buffer));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// Encodings the parser may be told to assume; NULL leaves the default.
const char *const kEncodings[] = {NULL, "WINDOWS-1252", "UTF-16", "SHIFT_JIS", "no-such-charset"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint8 options = input.u8();
  PmfElement *parser = PMF_ELEMENT(g_object_new(PMF_TYPE_SUB_PARSE, NULL));
  g_object_set(parser, "subtitle-encoding", kEncodings[options % G_N_ELEMENTS(kEncodings)], NULL);
  if (options & 0x80)
    g_object_set(parser, "video-fps", 30000, 1001, NULL);
  pmf::fuzz::ElementHarness harness(parser, take_cue);

  const guint piece = input.below(200) + 1;
  while (!input.empty()) {
    PmfFlowReturn ret = pmf_pad_push(harness.src(), pmf::fuzz::take_buffer(input, piece));
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
    if (ret != PMF_FLOW_OK)
      return 0;
  }
  pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  return 0;
}
