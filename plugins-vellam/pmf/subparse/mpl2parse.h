/* One line of an MPL2 subtitle file ("[start][stop]text", times in tenths of a second, text
 * lines separated by "|", a leading "/" for italics) turned into its start time, duration and
 * the text in the simple markup of text renderers. The subtitle parser calls it once per
 * line. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The subtitle parser's state; owned by the parser. */
typedef struct {
  gint state; /* lines parsed */
  GString *buf;
  guint64 start_time; /* PmfClockTime */
  guint64 duration;   /* PmfClockTime */
  guint64 max_duration;
  PmfSegment *segment;
  gpointer user_data;
  gboolean have_internal_fps;
  gint fps_n;
  gint fps_d;
} ParserState;

/* The markup text of |line| (without its line terminator), newly allocated, with
 * state->start_time and state->duration set; NULL, with a warning, when the line has no two
 * bracketed times. state->state counts up by one either way. */
gchar *parse_mpl2(ParserState *state, const gchar *line);

G_END_DECLS
