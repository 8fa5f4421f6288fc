#include "plugins-vellam/pmf/subparse/pmfsubparse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#define PMF_CAT_DEFAULT (pmf::subparse::debug_category())

namespace pmf::subparse {

PmfDebugCategory *debug_category() {
  static PmfDebugCategory *category = [] {
    PmfDebugCategory *created = NULL;
    PMF_DEBUG_CATEGORY_INIT(created, "subparse", 0, ".sub parser");
    return created;
  }();
  return category;
}

}  // namespace pmf::subparse

namespace {

enum { PROP_0, PROP_ENCODING, PROP_VIDEOFPS };

constexpr const char *kDefaultEncoding = "ISO-8859-15";
// MicroDVD files that name no frame rate and a parser given none count frames at this rate.
constexpr gint kDefaultFpsN = 24000, kDefaultFpsD = 1001;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("application/x-subtitle; application/x-subtitle-sami; "
                                            "application/x-subtitle-tmplayer; "
                                            "application/x-subtitle-mpl2"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("text/x-pango-markup"));

// ---- Recognising a format from the first lines -------------------------------------------

struct FormatPattern {
  PmfSubParseFormat format;
  const char *regex;  // matched against the start of the text, multi-line
};

// Tried in this order; the first match names the format.
constexpr FormatPattern kPatterns[] = {
    {PMF_SUB_PARSE_FORMAT_SAMI, "(?i)^\\s*<SAMI>"},
    {PMF_SUB_PARSE_FORMAT_SUBRIP,
     "^\\s*\\d+\\s*\\R\\s*\\d+:\\d+:\\d+[,.]\\d+\\s*-->\\s*\\d+:\\d+:\\d+[,.]\\d+"},
    {PMF_SUB_PARSE_FORMAT_MDVDSUB, "^\\s*\\{\\d+\\}\\{\\d*\\}"},
    {PMF_SUB_PARSE_FORMAT_MPL2, "^\\s*\\[\\d+\\]\\[\\d*\\]"},
    {PMF_SUB_PARSE_FORMAT_SUBVIEWER,
     "^(\\[INFORMATION\\]|\\s*\\d+:\\d+:\\d+\\.\\d+\\s*,\\s*\\d+:\\d+:\\d+\\.\\d+)"},
    {PMF_SUB_PARSE_FORMAT_TMPLAYER, "^\\s*\\d+:\\d+:\\d+[:=]"},
    {PMF_SUB_PARSE_FORMAT_MPSUB, "^\\s*(FORMAT|TITLE|AUTHOR|TYPE)\\s*="},
};

PmfSubParseFormat detect_format(const gchar *text) {
  for (const FormatPattern &pattern : kPatterns) {
    if (g_regex_match_simple(pattern.regex, text, GRegexCompileFlags(0), GRegexMatchFlags(0)))
      return pattern.format;
  }
  return PMF_SUB_PARSE_FORMAT_UNKNOWN;
}

// ---- Text --------------------------------------------------------------------------------

// |line| as UTF-8 (newly allocated): as it is when valid, else converted from |encoding|,
// else from ISO-8859-15, else with the invalid bytes replaced.
gchar *to_utf8(const gchar *line, const gchar *encoding) {
  if (g_utf8_validate(line, -1, NULL))
    return g_strdup(line);
  const gchar *tried[] = {encoding, kDefaultEncoding};
  for (const gchar *from : tried) {
    if (!from || !*from)
      continue;
    gchar *converted = g_convert(line, -1, "UTF-8", from, NULL, NULL, NULL);
    if (converted)
      return converted;
    PMF_WARNING_RATELIMITED("could not convert a line from %s", from);
  }
  return g_utf8_make_valid(line, -1);
}

void append_escaped(std::string *out, const gchar *text, gssize length) {
  gchar *escaped = g_markup_escape_text(text, length);
  out->append(escaped);
  g_free(escaped);
}

// The markup of SubRip text: escaped, with the styling tags <i>, <b> and <u> kept (in lower
// case), <font color="..."> as a coloured span, other tags dropped and a "<" that starts no
// tag kept as text. Tags left open are closed at the end so that the result always parses.
gchar *markup_of_subrip(const gchar *text) {
  std::string out;
  std::vector<std::string> open;  // element names of the open tags, innermost last
  const gchar *at = text;
  while (*at) {
    const gchar *lt = strchr(at, '<');
    if (!lt) {
      append_escaped(&out, at, -1);
      break;
    }
    append_escaped(&out, at, lt - at);
    const gchar *gt = strpbrk(lt + 1, "<>");
    const bool closing = lt[1] == '/';
    const gchar *name = lt + 1 + (closing ? 1 : 0);
    if (!gt || *gt != '>' || !g_ascii_isalpha(*name)) {
      append_escaped(&out, lt, 1);
      at = lt + 1;
      continue;
    }
    const std::string tag(name, gt);
    at = gt + 1;
    gchar *lower = g_ascii_strdown(tag.c_str(), -1);
    std::string element = lower;
    g_free(lower);
    element = element.substr(0, element.find_first_of(" \t"));
    if (element != "i" && element != "b" && element != "u" && element != "font")
      continue;
    const std::string pango = element == "font" ? "span" : element;
    if (closing) {
      // Closing an outer tag closes the ones inside it too; closing a tag that is not open
      // is left out.
      auto match = std::find(open.rbegin(), open.rend(), pango);
      if (match == open.rend())
        continue;
      const std::size_t keep = std::size_t(open.rend() - match) - 1;
      while (open.size() > keep) {
        out += "</" + open.back() + ">";
        open.pop_back();
      }
      continue;
    }
    if (element != "font") {
      out += "<" + pango + ">";
      open.push_back(pango);
      continue;
    }
    GMatchInfo *match = NULL;
    static GRegex *color = g_regex_new("color\\s*=\\s*\"?([#A-Za-z0-9]+)", G_REGEX_CASELESS,
                                       GRegexMatchFlags(0), NULL);
    if (g_regex_match(color, tag.c_str(), GRegexMatchFlags(0), &match)) {
      gchar *value = g_match_info_fetch(match, 1);
      out += "<span foreground=\"";
      append_escaped(&out, value, -1);
      out += "\">";
      g_free(value);
    } else {
      out += "<span>";
    }
    g_match_info_free(match);
    open.push_back(pango);
  }
  for (auto tag = open.rbegin(); tag != open.rend(); ++tag)
    out += "</" + *tag + ">";
  return g_strdup(out.c_str());
}

// Splits |text| at "|" into lines and escapes each for markup (MicroDVD), dropping the
// "{...}" control codes at the starts of lines.
gchar *markup_of_bars(const gchar *text) {
  GString *out = g_string_new(NULL);
  gchar **lines = g_strsplit(text, "|", -1);
  for (gchar **line = lines; *line; ++line) {
    const gchar *at = *line;
    while (*at == '{') {
      const gchar *end = strchr(at, '}');
      if (!end)
        break;
      at = end + 1;
    }
    gchar *escaped = g_markup_escape_text(at, -1);
    if (line != lines)
      g_string_append_c(out, '\n');
    g_string_append(out, escaped);
    g_free(escaped);
  }
  g_strfreev(lines);
  return g_string_free(out, FALSE);
}

// "HH:MM:SS,mmm" (or "." before the fraction, any number of fraction digits) as time; false
// when |text| does not start with one.
bool parse_clock(const gchar *text, guint64 *time) {
  guint h = 0, m = 0, s = 0;
  int used = 0;
  if (sscanf(text, " %u:%u:%u%n", &h, &m, &s, &used) != 3)
    return false;
  guint64 fraction = 0;
  const gchar *at = text + used;
  if (*at == ',' || *at == '.') {
    ++at;
    guint64 scale = PMF_SECOND;
    for (; g_ascii_isdigit(*at); ++at) {
      scale /= 10;
      fraction += guint64(*at - '0') * scale;
    }
  }
  *time = (guint64(h) * 3600 + guint64(m) * 60 + s) * PMF_SECOND + fraction;
  return true;
}

}  // namespace

G_DEFINE_TYPE(PmfSubParse, pmf_sub_parse, PMF_TYPE_ELEMENT)

namespace {

void clear_cue(PmfSubParse *self) {
  if (self->state.buf)
    g_string_truncate(self->state.buf, 0);
  self->state.state = 0;
  self->state.start_time = 0;
  self->state.duration = 0;
}

// Forgets the stream read so far (a new file or a seek back to its start).
void reset(PmfSubParse *self) {
  g_string_truncate(self->pending, 0);
  self->first_buffer = TRUE;
  self->format = PMF_SUB_PARSE_FORMAT_UNKNOWN;
  clear_cue(self);
  self->state.have_internal_fps = FALSE;
  self->state.max_duration = 0;
  self->have_cue = FALSE;
  g_clear_pointer(&self->cue_text, g_free);
  self->need_segment = TRUE;
}

// Pushes one cue from |start| for |duration| with |markup| (transfer full), leaving out
// cues without text and cues that end before the segment starts.
PmfFlowReturn push_cue(PmfSubParse *self, guint64 start, guint64 duration, gchar *markup) {
  if (*markup == '\0') {
    // A cue without text shows nothing.
    g_free(markup);
    return PMF_FLOW_OK;
  }
  pmf::object_lock(self)->lock();
  const gint64 segment_start = self->segment.start;
  pmf::object_lock(self)->unlock();
  if (segment_start > 0 && start + duration <= guint64(segment_start)) {
    PMF_LOG_OBJECT(self, "cue at %" PMF_TIME_FORMAT " ends before the segment",
                   PMF_TIME_ARGS(start));
    g_free(markup);
    return PMF_FLOW_OK;
  }
  if (self->need_segment) {
    pmf::object_lock(self)->lock();
    PmfEvent *event =
        pmf_event_new_new_segment(FALSE, self->segment.rate, PMF_FORMAT_TIME, self->segment.start,
                                  self->segment.stop, self->segment.time);
    pmf::object_lock(self)->unlock();
    self->need_segment = FALSE;
    pmf_pad_push_event(self->srcpad, event);
  }
  const gsize length = strlen(markup);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(length));
  memcpy(PMF_BUFFER_DATA(buffer), markup, length);
  g_free(markup);
  PMF_BUFFER_TIMESTAMP(buffer) = start;
  PMF_BUFFER_DURATION(buffer) = duration;
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(self->srcpad));
  PMF_DEBUG_OBJECT(self, "cue at %" PMF_TIME_FORMAT " for %" PMF_TIME_FORMAT ": %s",
                   PMF_TIME_ARGS(start), PMF_TIME_ARGS(duration), PMF_BUFFER_DATA(buffer));
  return pmf_pad_push(self->srcpad, buffer);
}

// Pushes the cue collected in state.buf (SubRip, SubViewer, MPSub) when it has text.
PmfFlowReturn push_collected(PmfSubParse *self, bool escape_style) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (self->state.state >= 2 && self->state.buf->len > 0) {
    gchar *markup = escape_style ? markup_of_subrip(self->state.buf->str)
                                 : g_markup_escape_text(self->state.buf->str, -1);
    ret = push_cue(self, self->state.start_time, self->state.duration, markup);
  }
  clear_cue(self);
  return ret;
}

void append_text_line(PmfSubParse *self, const gchar *line) {
  if (self->state.buf->len)
    g_string_append_c(self->state.buf, '\n');
  g_string_append(self->state.buf, line);
}

// SubRip: a number, a time line "start --> end", text lines, a blank line. A time line right
// after a number in the text starts the next cue even without the blank line before it.
PmfFlowReturn parse_subrip_line(PmfSubParse *self, const gchar *line) {
  const gchar *arrow = strstr(line, "-->");
  guint64 start = 0, end = 0;
  const bool times = arrow && parse_clock(line, &start) && parse_clock(arrow + 3, &end);
  if (times && self->state.state >= 2) {
    GString *text = self->state.buf;
    const gchar *last = strrchr(text->str, '\n');
    last = last ? last + 1 : text->str;
    const gchar *digit = last;
    while (g_ascii_isdigit(*digit))
      ++digit;
    if (digit != last && *digit == '\0') {
      g_string_truncate(text, gsize(MAX(last - text->str - 1, 0)));
      const PmfFlowReturn ret = push_collected(self, true);
      if (ret != PMF_FLOW_OK)
        return ret;
    }
  }
  if (self->state.state < 2 && times) {
    self->state.start_time = start;
    self->state.duration = end > start ? end - start : 0;
    self->state.state = 2;
    return PMF_FLOW_OK;
  }
  if (self->state.state >= 2) {
    if (*line == '\0')
      return push_collected(self, true);
    append_text_line(self, line);
  }
  return PMF_FLOW_OK;
}

// MicroDVD: "{start}{stop}text" in frames; a first cue "{1}{1}rate" names the frame rate.
PmfFlowReturn parse_mdvd_line(PmfSubParse *self, const gchar *line) {
  guint start = 0, stop = 0;
  int used = 0;
  if (sscanf(line, " {%u}{%u}%n", &start, &stop, &used) != 2 || used == 0) {
    if (sscanf(line, " {%u}{}%n", &start, &used) != 1 || used == 0) {
      PMF_WARNING_OBJECT_RATELIMITED(self, "no frame numbers in line '%s'", line);
      return PMF_FLOW_OK;
    }
    stop = start;
  }
  const gchar *text = line + used;
  if (start == 1 && stop == 1 && !self->state.have_internal_fps) {
    gdouble rate = g_ascii_strtod(text, NULL);
    if (rate >= 0.001 && rate < 1000.0) {
      self->state.have_internal_fps = TRUE;
      // Rates like 23.976 are kept to the thousandth.
      self->state.fps_n = gint(rate * 1000.0 + 0.5);
      self->state.fps_d = 1000;
      PMF_INFO_OBJECT(self, "frame rate from the file: %d/%d", self->state.fps_n,
                      self->state.fps_d);
      return PMF_FLOW_OK;
    }
  }
  gint fps_n = self->state.fps_n, fps_d = self->state.fps_d;
  if (!self->state.have_internal_fps) {
    pmf::object_lock(self)->lock();
    fps_n = self->fps_n;
    fps_d = self->fps_d;
    pmf::object_lock(self)->unlock();
    if (fps_n <= 0 || fps_d <= 0)
      fps_n = kDefaultFpsN, fps_d = kDefaultFpsD;
  }
  const guint64 start_time = pmf_util_uint64_scale(start, PMF_SECOND * guint64(fps_d), fps_n);
  const guint64 stop_time = pmf_util_uint64_scale(stop, PMF_SECOND * guint64(fps_d), fps_n);
  return push_cue(self, start_time, stop_time > start_time ? stop_time - start_time : 0,
                  markup_of_bars(text));
}

// SubViewer: a header of "[...]" lines, then cues of a time line "start,end" and one text
// line with "[br]" between lines, cues separated by blank lines.
PmfFlowReturn parse_subviewer_line(PmfSubParse *self, const gchar *line) {
  const gchar *comma = strchr(line, ',');
  guint64 start = 0, end = 0;
  if (self->state.state < 2 && comma && parse_clock(line, &start) && parse_clock(comma + 1, &end)) {
    self->state.start_time = start;
    self->state.duration = end > start ? end - start : 0;
    self->state.state = 2;
    return PMF_FLOW_OK;
  }
  if (self->state.state < 2)
    return PMF_FLOW_OK;
  if (*line == '\0')
    return push_collected(self, false);
  gchar **parts = g_regex_split_simple("\\[br\\]", line, G_REGEX_CASELESS, GRegexMatchFlags(0));
  gchar *joined = g_strjoinv("\n", parts);
  g_strfreev(parts);
  append_text_line(self, joined);
  g_free(joined);
  return PMF_FLOW_OK;
}

// TMPlayer: "HH:MM:SS:text" (or "=" after the seconds), "|" between lines. A cue lasts until
// the next one starts; the last one until end of stream, for a few seconds.
constexpr guint64 kTmplayerLastDuration = 3 * PMF_SECOND;

PmfFlowReturn flush_tmplayer(PmfSubParse *self, guint64 next_start) {
  if (!self->have_cue)
    return PMF_FLOW_OK;
  self->have_cue = FALSE;
  const guint64 start = self->state.start_time;
  const guint64 duration = next_start == PMF_CLOCK_TIME_NONE
                               ? kTmplayerLastDuration
                               : (next_start > start ? next_start - start : 0);
  return push_cue(self, start, duration, std::exchange(self->cue_text, nullptr));
}

PmfFlowReturn parse_tmplayer_line(PmfSubParse *self, const gchar *line) {
  guint h = 0, m = 0, s = 0;
  int used = 0;
  if (sscanf(line, " %u:%u:%u%n", &h, &m, &s, &used) != 3 ||
      (line[used] != ':' && line[used] != '=')) {
    if (*line)
      PMF_WARNING_OBJECT_RATELIMITED(self, "no time in line '%s'", line);
    return PMF_FLOW_OK;
  }
  const guint64 start = (guint64(h) * 3600 + guint64(m) * 60 + s) * PMF_SECOND;
  PmfFlowReturn ret = flush_tmplayer(self, start);
  const gchar *text = line + used + 1;
  if (*text == '\0')
    return ret;  // an empty cue only ends the one before
  self->state.start_time = start;
  self->cue_text = markup_of_bars(text);
  self->have_cue = TRUE;
  return ret;
}

// MPSub: header lines "KEY=value", then cues of "wait duration" (seconds or frames, the wait
// counted from the end of the cue before), text lines and a blank line.
PmfFlowReturn parse_mpsub_line(PmfSubParse *self, const gchar *line) {
  if (self->state.state < 2) {
    if (g_ascii_strncasecmp(line, "FORMAT=", 7) == 0) {
      // "FORMAT=TIME" counts seconds, "FORMAT=<rate>" frames at that rate.
      const gdouble rate = g_ascii_strtod(line + 7, NULL);
      self->state.have_internal_fps = rate >= 0.001 && rate < 1000.0;
      if (self->state.have_internal_fps) {
        self->state.fps_n = gint(rate * 1000.0 + 0.5);
        self->state.fps_d = 1000;
      }
      return PMF_FLOW_OK;
    }
    if (strchr(line, '='))
      return PMF_FLOW_OK;
    gchar *end = NULL;
    const gdouble wait = g_ascii_strtod(line, &end);
    if (end == line)
      return PMF_FLOW_OK;
    gchar *end2 = NULL;
    const gdouble length = g_ascii_strtod(end, &end2);
    // Written so that NaN fails too.
    if (end2 == end || !(wait >= 0 && wait <= 1e6) || !(length >= 0 && length <= 1e6))
      return PMF_FLOW_OK;
    // A unit: a second, or a frame of the rate the header named.
    const gdouble unit = self->state.have_internal_fps
                             ? gdouble(PMF_SECOND) * self->state.fps_d / self->state.fps_n
                             : gdouble(PMF_SECOND);
    // Far-off times are left out before they can wrap the running end.
    if (wait * unit > 1e15 || length * unit > 1e15 || self->state.max_duration > G_MAXUINT64 / 4)
      return PMF_FLOW_OK;
    // max_duration carries the end of the cue before.
    self->state.start_time = self->state.max_duration + guint64(wait * unit + 0.5);
    self->state.duration = guint64(length * unit + 0.5);
    self->state.max_duration = self->state.start_time + self->state.duration;
    self->state.state = 2;
    return PMF_FLOW_OK;
  }
  if (*line == '\0')
    return push_collected(self, false);
  append_text_line(self, line);
  return PMF_FLOW_OK;
}

// SAMI: HTML whose "<SYNC Start=ms>" tags start cues; a cue lasts until the next one starts,
// and one holding only blanks ("&nbsp;") just ends the one before. <br> breaks lines, the
// styling tags are kept as in SubRip, other tags dropped, the common entities decoded.
constexpr const char *kLessThan = "\xEE\x80\x80";     // U+E000, private use
constexpr const char *kGreaterThan = "\xEE\x80\x81";  // U+E001

gchar *markup_of_sami(const gchar *html) {
  static GRegex *const newlines =
      g_regex_new("\\s*\\R\\s*", GRegexCompileFlags(0), GRegexMatchFlags(0), NULL);
  static GRegex *const breaks =
      g_regex_new("<br\\s*/?>", G_REGEX_CASELESS, GRegexMatchFlags(0), NULL);
  gchar *spaced = g_regex_replace_literal(newlines, html, -1, 0, " ", GRegexMatchFlags(0), NULL);
  gchar *broken = g_regex_replace_literal(breaks, spaced, -1, 0, "\n", GRegexMatchFlags(0), NULL);
  g_free(spaced);
  std::string text(broken);
  g_free(broken);
  static const struct {
    const char *entity, *text;
  } kEntities[] = {{"&nbsp;", " "},
                   {"&lt;", kLessThan},
                   {"&gt;", kGreaterThan},
                   {"&quot;", "\""},
                   {"&amp;", "&"}};
  for (const auto &entity : kEntities) {
    const std::string name = entity.entity;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), entity.text);
      at += strlen(entity.text);
    }
  }
  gchar *styled = markup_of_subrip(g_strstrip(text.data()));
  // The angle brackets of entities stood in for by characters that start no tag until now.
  std::string markup(styled);
  g_free(styled);
  for (const auto &[stand_in, escaped] : {std::pair{kLessThan, "&lt;"}, {kGreaterThan, "&gt;"}}) {
    const std::string from = stand_in;
    for (std::size_t at = markup.find(from); at != std::string::npos; at = markup.find(from, at))
      markup.replace(at, from.size(), escaped), at += strlen(escaped);
  }
  return g_strstrip(g_strdup(markup.c_str()));
}

// Whether |markup| shows anything: tags alone and blanks do not.
bool has_visible_text(const gchar *markup) {
  bool in_tag = false;
  for (const gchar *at = markup; *at; ++at) {
    if (*at == '<')
      in_tag = true;
    else if (*at == '>')
      in_tag = false;
    else if (!in_tag && !g_ascii_isspace(*at))
      return true;
  }
  return false;
}

// The text since the last <SYNC> ends at |next_start|: pushes it as a cue unless it is blank.
PmfFlowReturn flush_sami(PmfSubParse *self, guint64 next_start) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (self->have_cue) {
    gchar *markup = markup_of_sami(self->state.buf->str);
    const bool blank = !has_visible_text(markup);
    const guint64 start = self->state.start_time;
    if (blank) {
      g_free(markup);
    } else {
      const guint64 duration = next_start == PMF_CLOCK_TIME_NONE
                                   ? kTmplayerLastDuration
                                   : (next_start > start ? next_start - start : 0);
      ret = push_cue(self, start, duration, markup);
    }
  }
  g_string_truncate(self->state.buf, 0);
  return ret;
}

PmfFlowReturn parse_sami_line(PmfSubParse *self, const gchar *line) {
  static GRegex *const sync = g_regex_new("<sync[^>]*?start\\s*=\\s*\"?(\\d+)[^>]*>|</body>",
                                          G_REGEX_CASELESS, GRegexMatchFlags(0), NULL);
  PmfFlowReturn ret = PMF_FLOW_OK;
  GMatchInfo *match = NULL;
  const gchar *rest = line;
  g_regex_match(sync, line, GRegexMatchFlags(0), &match);
  while (ret == PMF_FLOW_OK && g_match_info_matches(match)) {
    gint from = 0, to = 0;
    g_match_info_fetch_pos(match, 0, &from, &to);
    if (self->have_cue)
      g_string_append_len(self->state.buf, rest, line + from - rest);
    gchar *ms = g_match_info_fetch(match, 1);
    const bool body_end = !ms || !*ms;
    // A start past the clock's range ends the cue before and starts none.
    const guint64 value = body_end ? G_MAXUINT64 : g_ascii_strtoull(ms, NULL, 10);
    g_free(ms);
    const bool valid = value < PMF_CLOCK_TIME_NONE / PMF_MSECOND;
    const guint64 start = valid ? value * PMF_MSECOND : PMF_CLOCK_TIME_NONE;
    ret = flush_sami(self, start);
    self->have_cue = valid;
    self->state.start_time = start;
    rest = line + to;
    g_match_info_next(match, NULL);
  }
  g_match_info_free(match);
  if (self->have_cue) {
    g_string_append(self->state.buf, rest);
    g_string_append_c(self->state.buf, '\n');
  }
  return ret;
}

PmfFlowReturn parse_line(PmfSubParse *self, const gchar *line) {
  switch (self->format) {
    case PMF_SUB_PARSE_FORMAT_SUBRIP:
      return parse_subrip_line(self, line);
    case PMF_SUB_PARSE_FORMAT_MDVDSUB:
      return parse_mdvd_line(self, line);
    case PMF_SUB_PARSE_FORMAT_MPL2: {
      if (*line == '\0')
        return PMF_FLOW_OK;
      gchar *markup = parse_mpl2(&self->state, line);
      if (!markup)
        return PMF_FLOW_OK;
      return push_cue(self, self->state.start_time, self->state.duration, markup);
    }
    case PMF_SUB_PARSE_FORMAT_SUBVIEWER:
      return parse_subviewer_line(self, line);
    case PMF_SUB_PARSE_FORMAT_TMPLAYER:
      return parse_tmplayer_line(self, line);
    case PMF_SUB_PARSE_FORMAT_MPSUB:
      return parse_mpsub_line(self, line);
    case PMF_SUB_PARSE_FORMAT_SAMI:
      return parse_sami_line(self, line);
    case PMF_SUB_PARSE_FORMAT_UNKNOWN:
      break;
  }
  return PMF_FLOW_OK;
}

// Ends the cue still open at end of stream.
PmfFlowReturn finish(PmfSubParse *self) {
  switch (self->format) {
    case PMF_SUB_PARSE_FORMAT_SUBRIP:
      return push_collected(self, true);
    case PMF_SUB_PARSE_FORMAT_SUBVIEWER:
    case PMF_SUB_PARSE_FORMAT_MPSUB:
      return push_collected(self, false);
    case PMF_SUB_PARSE_FORMAT_TMPLAYER:
      return flush_tmplayer(self, PMF_CLOCK_TIME_NONE);
    case PMF_SUB_PARSE_FORMAT_SAMI: {
      const PmfFlowReturn ret = flush_sami(self, PMF_CLOCK_TIME_NONE);
      self->have_cue = FALSE;
      return ret;
    }
    default:
      return PMF_FLOW_OK;
  }
}

// How many bytes must be there (or the stream end) before the format is guessed.
constexpr gsize kDetectBytes = 512;

// Splits the queued bytes into lines and parses them; at end of stream also the unfinished
// last line. Answers the first flow result other than ok.
PmfFlowReturn process(PmfSubParse *self, bool at_eos) {
  if (self->format == PMF_SUB_PARSE_FORMAT_UNKNOWN) {
    if (!at_eos && self->pending->len < kDetectBytes)
      return PMF_FLOW_OK;
    if (self->pending->len == 0)
      return PMF_FLOW_OK;
    pmf::object_lock(self)->lock();
    gchar *encoding = g_strdup(self->encoding);
    pmf::object_lock(self)->unlock();
    gchar *head = g_strndup(self->pending->str, MIN(self->pending->len, 4 * kDetectBytes));
    gchar *text = to_utf8(head, encoding ? encoding : g_getenv("PMF_SUBTITLE_ENCODING"));
    self->format = detect_format(text);
    g_free(text);
    g_free(head);
    g_free(encoding);
    if (self->format == PMF_SUB_PARSE_FORMAT_UNKNOWN) {
      PMF_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, (NULL),
                        ("the input is not a subtitle format this parser reads"));
      return PMF_FLOW_ERROR;
    }
    PMF_INFO_OBJECT(self, "format %d", gint(self->format));
    PmfCaps *caps = pmf_caps_from_string("text/x-pango-markup");
    pmf_pad_set_caps(self->srcpad, caps);
    pmf_caps_unref(caps);
  }

  pmf::object_lock(self)->lock();
  gchar *encoding = g_strdup(self->encoding);
  pmf::object_lock(self)->unlock();
  const gchar *from = encoding ? encoding : g_getenv("PMF_SUBTITLE_ENCODING");
  PmfFlowReturn ret = PMF_FLOW_OK;
  gsize consumed = 0;
  while (ret == PMF_FLOW_OK && consumed < self->pending->len) {
    const gchar *start = self->pending->str + consumed;
    const gchar *newline =
        static_cast<const gchar *>(memchr(start, '\n', self->pending->len - consumed));
    if (!newline && !at_eos)
      break;
    gsize length = newline ? gsize(newline - start) : self->pending->len - consumed;
    consumed += length + (newline ? 1 : 0);
    if (length && start[length - 1] == '\r')
      --length;
    // Embedded NUL bytes end the line where C strings end it.
    gchar *raw = g_strndup(start, length);
    gchar *line = to_utf8(raw, from);
    g_free(raw);
    ret = parse_line(self, line);
    g_free(line);
  }
  g_string_erase(self->pending, 0, gssize(consumed));
  g_free(encoding);
  if (ret == PMF_FLOW_OK && at_eos)
    ret = finish(self);
  return ret;
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfSubParse *self = PMF_SUB_PARSE(PMF_PAD_PARENT(pad));
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  gsize size = PMF_BUFFER_SIZE(buffer);
  if (self->first_buffer && size) {
    self->first_buffer = FALSE;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
      data += 3, size -= 3;
  }
  g_string_append_len(self->pending, reinterpret_cast<const gchar *>(data), gssize(size));
  pmf_buffer_unref(buffer);
  return process(self, false);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfSubParse *self = PMF_SUB_PARSE(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      process(self, true);
      break;
    case PMF_EVENT_NEWSEGMENT:
      // Upstream counts bytes; the parser makes its own time segment.
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP: {
      reset(self);
      break;
    }
    default:
      break;
  }
  return pmf_pad_event_default(pad, event);
}

// A time seek becomes a flushing seek of the input to its start: the file is read again and
// the cues that end before the new start are left out.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfSubParse *self = PMF_SUB_PARSE(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_event_default(pad, event);
  gdouble rate = 1.0;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  PmfSeekFlags flags = PMF_SEEK_FLAG_NONE;
  PmfSeekType start_type, stop_type;
  gint64 start = 0, stop = 0;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME || rate <= 0.0) {
    PMF_DEBUG_OBJECT(self, "only forward time seeks are handled");
    pmf_event_unref(event);
    return FALSE;
  }
  pmf::object_lock(self)->lock();
  pmf_segment_set_seek(&self->segment, rate, format, flags, start_type, start, stop_type, stop,
                       NULL);
  pmf::object_lock(self)->unlock();
  pmf_event_unref(event);
  const gboolean taken = pmf_pad_push_event(
      self->sinkpad,
      pmf_event_new_seek(1.0, PMF_FORMAT_BYTES, PmfSeekFlags(flags | PMF_SEEK_FLAG_FLUSH),
                         PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, 0));
  if (!taken)
    PMF_WARNING_OBJECT(self, "upstream refused to seek back to the start");
  return taken;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfSubParse *self = PMF_SUB_PARSE(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    reset(self);
    pmf::object_lock(self)->lock();
    pmf_segment_init(&self->segment, PMF_FORMAT_TIME);
    pmf::object_lock(self)->unlock();
  }
  return PMF_ELEMENT_CLASS(pmf_sub_parse_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSubParse *self = PMF_SUB_PARSE(object);
  pmf::object_lock(self)->lock();
  switch (id) {
    case PROP_ENCODING:
      g_free(self->encoding);
      self->encoding = g_value_dup_string(value);
      break;
    case PROP_VIDEOFPS:
      self->fps_n = pmf_value_get_fraction_numerator(value);
      self->fps_d = pmf_value_get_fraction_denominator(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSubParse *self = PMF_SUB_PARSE(object);
  pmf::object_lock(self)->lock();
  switch (id) {
    case PROP_ENCODING:
      g_value_set_string(value, self->encoding);
      break;
    case PROP_VIDEOFPS:
      pmf_value_set_fraction(value, self->fps_n, self->fps_d);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfSubParse *self = PMF_SUB_PARSE(object);
  g_string_free(self->pending, TRUE);
  g_string_free(self->state.buf, TRUE);
  g_free(self->cue_text);
  g_free(self->encoding);
  G_OBJECT_CLASS(pmf_sub_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sub_parse_class_init(PmfSubParseClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = finalize;
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  g_object_class_install_property(
      object_class, PROP_ENCODING,
      g_param_spec_string("subtitle-encoding", "subtitle charset encoding",
                          "Encoding to assume if input subtitles are not in UTF-8 encoding. If "
                          "not set, the PMF_SUBTITLE_ENCODING environment variable will be "
                          "checked for an encoding to use. If that is not set either, "
                          "ISO-8859-15 will be assumed.",
                          NULL, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_VIDEOFPS,
      pmf_param_spec_fraction("video-fps", "Video framerate",
                              "Framerate of the video stream. This is needed by some subtitle "
                              "formats to synchronize subtitles and video properly. If not set "
                              "and the subtitle format requires it subtitles may be out of sync.",
                              0, 1, G_MAXINT, 1, 0, 1,
                              GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Subtitle parser", "Codec/Parser/Subtitle",
                                       "Parses subtitle (.sub) files into text streams",
                                       "Plumora developers");
}

static void pmf_sub_parse_init(PmfSubParse *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);
  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(self->srcpad);
  pmf_pad_set_event_function(self->srcpad, src_event);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
  self->pending = g_string_new(NULL);
  self->state.buf = g_string_new(NULL);
  self->state.segment = &self->segment;
  self->state.user_data = self;
  self->encoding = NULL;
  self->fps_n = 0;
  self->fps_d = 1;
  pmf_segment_init(&self->segment, PMF_FORMAT_TIME);
  reset(self);
}
