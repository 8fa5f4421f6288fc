// encoding-example: what this installation can encode. Lists the container formats of the
// muxers and the coded formats of the video and audio encoders, one format a line; given a
// container format (caps, such as "video/quicktime"), lists the formats it can hold.

#include "examples/vellam/encoding-example/pmfcapslist.h"

#include <pmf/pmf.h>

namespace {

void print_formats(const char *heading, const PmfCaps *formats) {
  g_print("%s\n", heading);
  if (!formats || pmf_caps_is_empty(formats)) {
    g_print("  (none)\n");
    return;
  }
  for (guint i = 0; i < pmf_caps_get_size(formats); ++i) {
    gchar *text = pmf_structure_to_string(pmf_caps_get_structure(formats, i));
    g_print("  %s\n", text);
    g_free(text);
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc > 2) {
    g_printerr("usage: %s [container caps]\n", argv[0]);
    return 1;
  }

  if (argc == 2) {
    PmfCaps *container = pmf_caps_from_string(argv[1]);
    if (!container) {
      g_printerr("Could not parse caps \"%s\"\n", argv[1]);
      return 1;
    }
    PmfCaps *codecs = pmf_caps_list_compatible_codecs(container, nullptr, nullptr);
    if (!codecs) {
      g_printerr("No muxer writes %s\n", argv[1]);
      pmf_caps_unref(container);
      return 1;
    }
    gchar *heading = g_strdup_printf("Formats %s can hold:", argv[1]);
    print_formats(heading, codecs);
    g_free(heading);
    pmf_caps_unref(codecs);
    pmf_caps_unref(container);
    return 0;
  }

  struct List {
    const char *heading;
    PmfCaps *(*formats)(PmfRank);
  };
  const List lists[] = {
      {"Container formats:", pmf_caps_list_container_formats},
      {"Video encoding formats:", pmf_caps_list_video_encoding_formats},
      {"Audio encoding formats:", pmf_caps_list_audio_encoding_formats},
  };
  for (const List &list : lists) {
    PmfCaps *formats = list.formats(PMF_RANK_NONE);
    print_formats(list.heading, formats);
    pmf_caps_unref(formats);
  }
  return 0;
}
