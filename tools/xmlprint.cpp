// pmf-xmlinspect: XML lines, with the values escaped so that any name, description or caps
// text keeps the document well-formed.

#include "tools/xmlprint.h"

#include <pmf/cxx/ref.h>

#include <cstdarg>

namespace pmf::tools::xml {

void line(int level, const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  GCharPtr escaped(g_markup_vprintf_escaped(format, args));
  va_end(args);
  g_print("%*s%s\n", level, "", escaped.get());
}

void open(int level, const gchar *tag) {
  line(level, "<%s>", tag);
}

void close(int level, const gchar *tag) {
  line(level, "</%s>", tag);
}

void text(int level, const gchar *tag, const gchar *value) {
  if (value)
    line(level, "<%s>%s</%s>", tag, value, tag);
}

void caps(int level, const gchar *tag, const PmfCaps *caps) {
  GCharPtr caps_text(pmf_caps_to_string(caps));
  text(level, tag, caps_text.get());
}

}  // namespace pmf::tools::xml
