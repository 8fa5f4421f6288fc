// pmf-inspect-0.10 with an element factory's name: the factory, its plug-in, and what an
// element made by it has (type, interfaces, pad templates, flags, clock and index abilities,
// URI handling, pads, properties, signals).

#include "tools/inspect.h"
#include "tools/toolpads.h"

#include <pmf/cxx/ref.h>

#include <vector>

namespace pmf::tools {

namespace {

// Prints the full description of one element factory by making a real element and questioning it.
// print_element_factory drives the helpers in print order: the factory supplies the text details,
// pad templates and URI protocols, while the live element supplies its type, flags, clocking, pads
// and properties. The element must therefore exist before the sections that take it, and its
// ObjectRef keeps it alive until the last one is done. The sections print directly, so their call
// order is the layout.
void print_factory_details(PmfElementFactory *factory) {
  GCharPtr rank(rank_text(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory))));
  g_print("Factory Details:\n");
  g_print("  Long name:\t%s\n", pmf_element_factory_get_longname(factory));
  g_print("  Class:\t%s\n", pmf_element_factory_get_klass(factory));
  g_print("  Description:\t%s\n", pmf_element_factory_get_description(factory));
  g_print("  Author(s):\t%s\n", pmf_element_factory_get_author(factory));
  g_print("  Rank:\t\t%s\n", rank.get());
  g_print("\n");
}

// The type and its ancestors, the root first.
void print_hierarchy(GType type) {
  // Parents are put in front as g_type_parent climbs until it returns 0, so the root ends up
  // first. |type| must not be 0: front() below relies on the vector holding at least one entry.
  std::vector<GType> chain;
  for (GType t = type; t; t = g_type_parent(t))
    chain.insert(chain.begin(), t);
  g_print("%s\n", g_type_name(chain.front()));
  // The padding of 6 * level - 5 puts the plus sign under the second letter of the parent's name:
  // level 1 is padded by 1, so its name starts in column 6 (counted from 0) after "+----", and
  // level 2 is padded by 7. Starting at level 1 keeps the width positive.
  for (size_t level = 1; level < chain.size(); ++level)
    g_print("%*s+----%s\n", static_cast<int>(6 * level - 5), "", g_type_name(chain[level]));
  g_print("\n");
}

void print_interfaces(GType type) {
  guint count = 0;
  GType *interfaces = g_type_interfaces(type, &count);
  if (count) {
    g_print("Implemented Interfaces:\n");
    for (guint i = 0; i < count; ++i)
      g_print("  %s\n", g_type_name(interfaces[i]));
    g_print("\n");
  }
  // The array belongs to the caller, and is released outside the test so that an empty one is
  // freed too.
  g_free(interfaces);
}

const gchar *direction_name(PmfPadDirection direction) {
  switch (direction) {
    case PMF_PAD_SRC:
      return "SRC";
    case PMF_PAD_SINK:
      return "SINK";
    default:
      return "UNKNOWN";
  }
}

const gchar *presence_name(PmfPadPresence presence) {
  switch (presence) {
    case PMF_PAD_ALWAYS:
      return "Always";
    case PMF_PAD_SOMETIMES:
      return "Sometimes";
    case PMF_PAD_REQUEST:
      return "On request";
    default:
      return "UNKNOWN";
  }
}

void print_pad_templates(PmfElementFactory *factory) {
  g_print("Pad Templates:\n");
  // Templates come from the factory and describe pads an element may have; print_pads lists those
  // it has now. The list is walked here without being freed.
  const GList *templates = pmf_element_factory_get_static_pad_templates(factory);
  if (!templates)
    g_print("  none\n\n");
  for (const GList *item = templates; item; item = item->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(item->data);
    g_print("  %s template: '%s'\n", direction_name(templ->direction), templ->name_template);
    g_print("    Availability: %s\n", presence_name(templ->presence));
    g_print("    Capabilities:\n");
    // The returned reference is adopted and dropped when the if ends. With null caps the heading
    // stands alone.
    if (CapsRef caps(kAdopt, pmf_static_pad_template_get_caps(templ)); caps)
      print_caps(caps.get(), 6);
    g_print("\n");
  }
}

void print_flags(PmfElement *element) {
  static constexpr struct {
    guint flag;
    const gchar *text;
  } kFlags[] = {{PMF_ELEMENT_LOCKED_STATE, "state locked"},
                {PMF_ELEMENT_IS_SINK, "this element is a sink"},
                {PMF_ELEMENT_IS_SOURCE, "this element is a source"}};
  g_print("Element Flags:\n");
  bool any = false;
  for (const auto &known : kFlags) {
    if (PMF_OBJECT_FLAG_IS_SET(element, known.flag)) {
      g_print("  %s\n", known.text);
      any = true;
    }
  }
  if (!any)
    g_print("  no flags set\n");
  g_print("\n");
  if (PMF_IS_BIN(element))
    g_print("Bin Flags:\n  no flags set\n\n");
}

void print_clocking(PmfElement *element) {
  g_print("Clocking Interaction:\n");
  if (pmf_element_requires_clock(element))
    g_print("  element requires a clock\n");
  if (pmf_element_provides_clock(element)) {
    ObjectRef<PmfClock> clock(kAdopt, pmf_element_provide_clock(element));
    // Claiming to provide a clock and handing one over are asked separately, so a null clock is
    // reported instead of being read for its name.
    if (clock)
      g_print("  element provides a clock: %s\n", PMF_OBJECT_NAME(clock.get()));
    else
      g_print("  element is supposed to provide a clock but returned NULL\n");
  }
  if (!pmf_element_requires_clock(element) && !pmf_element_provides_clock(element))
    g_print("  none\n");
  g_print("\n");

  g_print("Indexing capabilities:\n");
  // Decided by whether the class fills in set_index; the function itself is not called.
  g_print(PMF_ELEMENT_GET_CLASS(element)->set_index ? "  element can do indexing\n"
                                                    : "  element cannot do indexing\n");
  g_print("\n");
}

void print_uri_handling(PmfElementFactory *factory) {
  g_print("URI handling capabilities:\n");
  const gint uri_type = pmf_element_factory_get_uri_type(factory);
  // An invalid type ends the section here, so past this point a type other than PMF_URI_SRC is
  // printed as a sink.
  if (!PMF_URI_TYPE_IS_VALID(uri_type)) {
    g_print("  Element has no URI handling capabilities.\n\n");
    return;
  }
  g_print("  Element handles %s URIs.\n", uri_type == PMF_URI_SRC ? "source" : "sink");
  g_print("  Supported URI protocols:\n");
  for (gchar **protocol = pmf_element_factory_get_uri_protocols(factory); protocol && *protocol;
       ++protocol)
    g_print("    %s\n", *protocol);
  g_print("\n");
}

void print_pads(PmfElement *element) {
  g_print("Pads:\n");
  std::vector<ObjectRef<PmfPad>> pads = element_pads(element);
  if (pads.empty())
    g_print("  none\n");
  for (const ObjectRef<PmfPad> &pad : pads) {
    g_print("  %s: '%s'\n", direction_name(pmf_pad_get_direction(pad.get())),
            PMF_OBJECT_NAME(pad.get()));
    ObjectRef<PmfPadTemplate> templ(kAdopt, pmf_pad_get_pad_template(pad.get()));
    if (templ)
      g_print("    Pad Template: '%s'\n", PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ.get()));
  }
  g_print("\n");
}

}  // namespace

bool print_element_factory(PmfElementFactory *factory) {
  const gchar *name = pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory));
  // Made before the description starts, so a failure leaves just the error message and false for
  // the caller.
  PmfElement *made = pmf_element_factory_create(factory, nullptr);
  if (!made) {
    g_printerr("ERROR: could not make an element of '%s'\n", name);
    return false;
  }
  // Sinking turns the floating reference of a new element into an owned one, which kAdopt takes
  // over without adding another; the element is released on return.
  ObjectRef<PmfElement> element(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(made)));

  print_factory_details(factory);
  if (ObjectRef<PmfPlugin> plugin(kAdopt,
                                  pmf_plugin_feature_get_plugin(PMF_PLUGIN_FEATURE(factory)));
      plugin) {
    print_plugin_details(plugin.get());
    g_print("\n");
  }
  const GType type = G_OBJECT_TYPE(element.get());
  print_hierarchy(type);
  print_interfaces(type);
  print_pad_templates(factory);
  print_flags(element.get());
  print_clocking(element.get());
  print_uri_handling(factory);
  print_pads(element.get());
  print_properties(element.get());
  print_signals(type);
  return true;
}

}  // namespace pmf::tools
