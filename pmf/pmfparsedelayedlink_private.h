// Links made later, when an element adds the pad they need. Internal to the core.
#pragma once

#include <pmf/pmfelement.h>

namespace pmf::detail::parse {

// Whether |element| may add source pads while it runs (it has a sometimes source template).
bool adds_source_pads(PmfElement *element);

// Links |src| to |sink| as pmf_element_link_pads_filtered would (|src_pad| and |sink_pad| may
// be NULL, |caps| may be NULL), as soon as |src| adds a source pad that makes the link
// possible; then stops watching. Holds no reference to |sink|: when it is gone, nothing is
// linked. The pad may be added from a streaming thread.
void link_when_pad_appears(PmfElement *src, const gchar *src_pad, PmfElement *sink,
                           const gchar *sink_pad, PmfCaps *caps);

}  // namespace pmf::detail::parse
