// pmf-xmlinspect: the three kinds of line its XML is made of, each indented by its level.
#pragma once

#include <pmf/pmf.h>

namespace pmf::tools::xml {

// One line: |level| spaces, then |format| filled in with every string argument escaped as
// XML text, then a newline.
void line(int level, const gchar *format, ...) G_GNUC_PRINTF(2, 3);

// "<tag>" and "</tag>".
void open(int level, const gchar *tag);
void close(int level, const gchar *tag);

// "<tag>value</tag>"; nothing when |value| is NULL.
void text(int level, const gchar *tag, const gchar *value);

// "<tag>" with the text form of |caps|, then "</tag>".
void caps(int level, const gchar *tag, const PmfCaps *caps);

}  // namespace pmf::tools::xml
