// The MPL2 line routine of the subtitle parser.
#include "plugins-vellam/pmf/subparse/mpl2parse.h"

#include <cstdio>
#include <cstring>

namespace {

// The routine's own category, made on first use, so that the routine needs nothing of the
// element that calls it.
PmfDebugCategory *debug_category() {
  static PmfDebugCategory *category = [] {
    PmfDebugCategory *created = NULL;
    PMF_DEBUG_CATEGORY_INIT(created, "subparse_mpl2", 0, "MPL2 subtitle lines");
    return created;
  }();
  return category;
}

}  // namespace

#define PMF_CAT_DEFAULT (debug_category())

namespace {

constexpr guint64 kTenth = PMF_SECOND / 10;

// The markup of the segments of |text|, one line each.
gchar *markup_of(const gchar *text) {
  GString *out = g_string_new(NULL);
  const gchar *segment = text;
  for (;;) {
    while (*segment == ' ' || *segment == '\t')
      ++segment;
    const bool italic = *segment == '/';
    if (italic)
      ++segment;
    const gchar *end = strchr(segment, '|');
    const gsize length = end ? gsize(end - segment) : strlen(segment);
    gchar *escaped = g_markup_escape_text(segment, gssize(length));
    PMF_LOG("escaped line: %s", escaped);
    if (out->len)
      g_string_append_c(out, '\n');
    if (italic)
      g_string_append(out, "<i>");
    g_string_append(out, escaped);
    if (italic)
      g_string_append(out, "</i>");
    g_free(escaped);
    if (!end)
      break;
    segment = end + 1;
  }
  return g_strstrip(g_string_free(out, FALSE));
}

}  // namespace

gchar *parse_mpl2(ParserState *state, const gchar *line) {
  state->state++;
  guint start = 0, stop = 0;
  if (sscanf(line, "[%u][%u]", &start, &stop) != 2) {
    PMF_WARNING("failed to extract timestamps for line '%s'", line);
    return NULL;
  }
  PMF_LOG("line format %u %u", start, stop);
  state->start_time = guint64(start) * kTenth;
  // A stop before the start has no length, rather than a wrapped one.
  state->duration = stop >= start ? guint64(stop - start) * kTenth : 0;

  const gchar *first = strchr(line, ']');
  const gchar *second = first ? strchr(first + 1, ']') : NULL;
  return markup_of(second ? second + 1 : "");
}
