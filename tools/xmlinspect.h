// pmf-xmlinspect: the parts of an element record, one file each. Levels are the indentation
// of the lines they print.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::tools {

// xmlelement.cpp: the whole record of |factory|, read from an element made by it and named
// "element". Returns that element, or, after saying so, none when it cannot be made.
ObjectRef<PmfElement> print_element_record(PmfElementFactory *factory);

// xmlpads.cpp: the "pads" block, each pad with its functions and current caps.
void print_pads(PmfElement *element);

// xmlproperties.cpp: the "element-properties" block, with current values.
void print_properties(PmfElement *element);

// xmlsignals.cpp: the "element-signals" and "element-actions" blocks of the signals |type|
// itself defines.
void print_signals(GType type);

// "src", "sink" or "unknown".
const gchar *direction_text(PmfPadDirection direction);

}  // namespace pmf::tools
