// pmf-xmlinspect: the pads an element has, with the functions installed on them where they
// are the element's own, and their current caps.

#include "tools/toolpads.h"
#include "tools/xmlinspect.h"
#include "tools/xmlprint.h"

#include <pmf/cxx/lock.h>

namespace pmf::tools {

namespace {

// The queries the pad answers, each by number with its nick and description when known.
void print_query_types(PmfPad *pad) {
  PmfPadQueryTypeFunction query_types = PMF_PAD_QUERYTYPEFUNC(pad);
  xml::line(4, "<query-type-func function=\"%s\">", PMF_DEBUG_FUNCPTR_NAME(query_types));
  // The list ends at a zero entry: 3, 5, 0 gives two lines. No function, or a function that
  // returns no list, leaves the block empty.
  for (const PmfQueryType *type = query_types ? query_types(pad) : nullptr; type && *type; ++type) {
    if (const PmfQueryTypeDefinition *details = pmf_query_type_get_details(*type))
      xml::line(5, "<query-type id=\"%d\" nick=\"%s\">%s</query-type>", *type, details->nick,
                details->description);
    else
      xml::line(5, "<query-type id=\"%d\">unknown</query-type>", *type);
  }
  xml::close(4, "query-type-func");
}

// Chain, get-range and buffer allocation functions are shown when set, the others when they differ
// from the framework's default. NULL differs from a default as well, so print_query_types() has to
// cope with a pad that has no such function.
void print_implementation(PmfPad *pad) {
  xml::open(3, "implementation");
  if (PMF_PAD_CHAINFUNC(pad))
    xml::line(4, "<chain-based function=\"%s\"/>", PMF_DEBUG_FUNCPTR_NAME(PMF_PAD_CHAINFUNC(pad)));
  if (PMF_PAD_GETRANGEFUNC(pad))
    xml::line(4, "<get-range-based function=\"%s\"/>",
              PMF_DEBUG_FUNCPTR_NAME(PMF_PAD_GETRANGEFUNC(pad)));
  if (PMF_PAD_EVENTFUNC(pad) != pmf_pad_event_default)
    xml::line(4, "<event-function function=\"%s\"/>",
              PMF_DEBUG_FUNCPTR_NAME(PMF_PAD_EVENTFUNC(pad)));
  if (PMF_PAD_QUERYFUNC(pad) != pmf_pad_query_default)
    xml::line(4, "<query-function function=\"%s\"/>",
              PMF_DEBUG_FUNCPTR_NAME(PMF_PAD_QUERYFUNC(pad)));
  if (PMF_PAD_QUERYTYPEFUNC(pad) != pmf_pad_get_query_types_default)
    print_query_types(pad);
  if (PMF_PAD_ITERINTLINKFUNC(pad) != pmf_pad_iterate_internal_links_default)
    xml::line(4, "<iterintlink-function function=\"%s\"/>",
              PMF_DEBUG_FUNCPTR_NAME(PMF_PAD_ITERINTLINKFUNC(pad)));
  if (PMF_PAD_BUFFERALLOCFUNC(pad))
    xml::line(4, "<bufferalloc-function function=\"%s\"/>",
              PMF_DEBUG_FUNCPTR_NAME(PMF_PAD_BUFFERALLOCFUNC(pad)));
  xml::close(3, "implementation");
}

void print_pad(PmfPad *pad) {
  xml::open(2, "pad");
  GCharPtr name(pmf_object_get_name(PMF_OBJECT(pad)));
  xml::text(3, "name", name.get());
  xml::text(3, "direction", direction_text(pmf_pad_get_direction(pad)));
  // The template arrives with a reference that |templ| gives back; a pad without a template gets
  // no such line.
  if (ObjectRef<PmfPadTemplate> templ(kAdopt, pmf_pad_get_pad_template(pad)); templ)
    xml::text(3, "template", PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ.get()));
  print_implementation(pad);
  // The lock covers just reading the pointer and taking a reference. Another thread may then give
  // the pad new caps, while the ones read stay alive for printing without the lock held.
  object_lock(pad)->lock();
  CapsRef caps(kNewRef, PMF_PAD_CAPS(pad));
  object_lock(pad)->unlock();
  if (caps)
    xml::caps(3, "caps", caps.get());
  xml::close(2, "pad");
}

}  // namespace

void print_pads(PmfElement *element) {
  xml::open(1, "pads");
  // The vector lives until the loop ends and holds a reference to each pad, so a pad removed from
  // the element meanwhile can still be printed. The element's lock is already released by then.
  for (const ObjectRef<PmfPad> &pad : element_pads(element))
    print_pad(pad.get());
  xml::close(1, "pads");
}

}  // namespace pmf::tools
