// pmf-inspect-0.10: the parts of what it prints, one file each.
#pragma once

#include <pmf/pmf.h>

namespace pmf::tools {

// inspectlist.cpp: every plug-in with its features, one line each, and the totals; one
// plug-in's details and features.
void print_registry();
void print_plugin(PmfPlugin *plugin);

// inspectfeature.cpp: everything about one feature; false when it is an element factory of
// which no element can be made.
bool print_feature(PmfPluginFeature *feature);
// The name of a rank ("primary (256)"), or its number.
gchar *rank_text(guint rank);
// The caps, one structure a line and one field a line below it, indented by |indent|.
void print_caps(const PmfCaps *caps, int indent);
void print_plugin_details(PmfPlugin *plugin);

// inspectelement.cpp: an element factory, through an element of it; false when none can be
// made.
bool print_element_factory(PmfElementFactory *factory);

// inspectproperties.cpp: the properties of |element|, with their current values.
void print_properties(PmfElement *element);

// inspectsignals.cpp: the signals of |type| and its parent types up to the element type,
// those without and those with the action flag.
void print_signals(GType type);

}  // namespace pmf::tools
