// Fuzz target: Vorbis comment records and the retagger. The input is read as a comment record
// (with and without the "\3vorbis" identification); what reads must write back into a record
// that reads to the same tags. Then "vorbistag" takes the input as packets.
#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>

#include "plugins-vellam/ext/vorbis/pmfvorbistag.h"
#include "tests/fuzz/packet_fuzz_harness.h"

namespace {

constexpr guint8 kId[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};

void check_round_trip(const std::uint8_t *data, std::size_t size, const guint8 *id, guint id_len) {
  gchar *vendor = nullptr;
  PmfTagList *list = pmf_tag_list_from_vorbiscomment(data, size, id, id_len, &vendor);
  if (!list)
    return;
  PmfBuffer *written = pmf_tag_list_to_vorbiscomment_buffer(list, id, id_len, vendor);
  PmfTagList *again = pmf_tag_list_from_vorbiscomment_buffer(written, id, id_len, nullptr);
  PMF_FUZZ_CHECK(again != nullptr);
  gchar *a = pmf_tag_list_to_string(list), *b = pmf_tag_list_to_string(again);
  PMF_FUZZ_CHECK(strcmp(a, b) == 0);
  g_free(a);
  g_free(b);
  pmf_tag_list_free(again);
  pmf_buffer_unref(written);
  pmf_tag_list_free(list);
  g_free(vendor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  check_round_trip(data, size, nullptr, 0);
  check_round_trip(data, size, kId, sizeof kId);
  pmf::fuzz::Input input(data, size);
  PmfElement *tag = PMF_ELEMENT(g_object_new(PMF_TYPE_VORBIS_TAG, nullptr));
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(tag), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, "fuzz",
                          nullptr);
  pmf::fuzz::push_packets(tag, "audio/x-vorbis", input);
  return 0;
}
