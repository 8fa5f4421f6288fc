// pmf-xmlinspect: the element record of one factory: details, type hierarchy, pad templates,
// the functions the class installs, clock and index abilities, then the element's pads,
// properties and signals.

#include "tools/xmlinspect.h"
#include "tools/xmlprint.h"

namespace pmf::tools {

namespace {

void print_details(PmfElementFactory *factory) {
  xml::open(1, "details");
  xml::text(2, "long-name", pmf_element_factory_get_longname(factory));
  xml::text(2, "class", pmf_element_factory_get_klass(factory));
  xml::text(2, "description", pmf_element_factory_get_description(factory));
  xml::text(2, "authors", pmf_element_factory_get_author(factory));
  xml::close(1, "details");
}

// The type at level 1, each parent one level deeper, the root type innermost.
void print_hierarchy(GType type) {
  // Each opening line leaves |level| one past the depth it used, so the closing loop decrements
  // before it prints. Three types open at levels 1, 2 and 3 and leave 4; the closing tags then
  // come at 3, 2 and 1. A zero type prints nothing.
  int level = 1;
  for (GType t = type; t; t = g_type_parent(t))
    xml::line(level++, "<object name=\"%s\">", g_type_name(t));
  while (--level >= 1)
    xml::close(level, "object");
}

const gchar *presence_text(PmfPadPresence presence) {
  switch (presence) {
    case PMF_PAD_ALWAYS:
      return "always";
    case PMF_PAD_SOMETIMES:
      return "sometimes";
    case PMF_PAD_REQUEST:
      return "request";
    default:
      return "unknown";
  }
}

void print_pad_templates(PmfElementFactory *factory, PmfElementClass *klass) {
  xml::open(1, "pad-templates");
  for (const GList *item = pmf_element_factory_get_static_pad_templates(factory); item;
       item = item->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(item->data);
    xml::open(2, "pad-template");
    xml::text(3, "name", templ->name_template);
    xml::text(3, "direction", direction_text(templ->direction));
    xml::text(3, "presence", presence_text(templ->presence));
    // request_new_pad belongs to the class, not the template, so the request templates of an
    // element all show the same function, or none when the class has not set it.
    if (templ->presence == PMF_PAD_REQUEST && klass->request_new_pad)
      xml::text(3, "request-function", PMF_DEBUG_FUNCPTR_NAME(klass->request_new_pad));
    // A template without a caps string gets no caps line. The caps made from the string come with
    // a reference, which |caps| adopts and releases at the end of the block.
    if (templ->static_caps.string) {
      CapsRef caps(kAdopt, pmf_static_caps_get(&templ->static_caps));
      xml::caps(3, "caps", caps.get());
    }
    xml::close(2, "pad-template");
  }
  xml::close(1, "pad-templates");
}

// GObject copies the parent's class structure into a derived class, so a function named here may
// be inherited rather than the element's own.
void print_implementation(PmfElementClass *klass) {
  auto *object_class = PMF_OBJECT_CLASS(klass);
  xml::open(1, "element-implementation");
  xml::line(2, "<state-change function=\"%s\"/>", PMF_DEBUG_FUNCPTR_NAME(klass->change_state));
  xml::line(2, "<save function=\"%s\"/>", PMF_DEBUG_FUNCPTR_NAME(object_class->save_thyself));
  xml::line(2, "<load function=\"%s\"/>", PMF_DEBUG_FUNCPTR_NAME(object_class->restore_thyself));
  xml::close(1, "element-implementation");
}

void print_clocking(PmfElement *element) {
  xml::open(1, "clocking-interaction");
  if (pmf_element_requires_clock(element))
    xml::line(2, "<requires-clock/>");
  if (pmf_element_provides_clock(element)) {
    // An element may say it provides a clock and still return none; the block then has no
    // provides-clock line.
    if (ObjectRef<PmfClock> clock(kAdopt, pmf_element_provide_clock(element)); clock) {
      GCharPtr name(pmf_object_get_name(PMF_OBJECT(clock.get())));
      xml::line(2, "<provides-clock name=\"%s\"/>", name ? name.get() : "");
    }
  }
  xml::close(1, "clocking-interaction");
}

}  // namespace

const gchar *direction_text(PmfPadDirection direction) {
  switch (direction) {
    case PMF_PAD_SRC:
      return "src";
    case PMF_PAD_SINK:
      return "sink";
    default:
      return "unknown";
  }
}

ObjectRef<PmfElement> print_element_record(PmfElementFactory *factory) {
  PmfElement *made = pmf_element_factory_create(factory, "element");
  // Tested before the first tag is written, so a failure leaves no half-open record in the output.
  if (!made) {
    g_print("couldn't construct element for some reason\n");
    return {};
  }
  // A new element has a floating reference. Sinking makes it a real one, which |element| adopts
  // without adding another; |made| stays usable as long as that reference is held.
  ObjectRef<PmfElement> element(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(made)));
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(made);
  const GType type = G_OBJECT_TYPE(made);

  xml::open(0, "element");
  xml::text(1, "name", pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory)));
  print_details(factory);
  print_hierarchy(type);
  print_pad_templates(factory, klass);
  xml::open(1, "element-flags");
  xml::close(1, "element-flags");
  if (PMF_IS_BIN(made)) {
    xml::open(1, "bin-flags");
    xml::close(1, "bin-flags");
  }
  print_implementation(klass);
  print_clocking(made);
  if (pmf_element_is_indexable(made))
    xml::line(1, "<indexing-capabilities/>");
  print_pads(made);
  print_properties(made);
  // Signals are registered when a class is initialised, which making the element has done by now.
  print_signals(type);
  xml::close(0, "element");
  return element;
}

}  // namespace pmf::tools
