// The details of the avi module's unbuilt elements.
#include "plugins-oskel/pmf/avi/unbuilt.h"

namespace pmf::avi {

namespace {

// Describes an element as plain data and obtains its type from the shared helper for unbuilt
// elements. The table is passed by address and has static storage, so it outlives the call; its
// last two entries are the sink and source caps.
const PmfUnbuiltElementInfo kAviSubtitle = {"PmfAviSubtitle",
                                            "avisubtitle",
                                            "Avi subtitle parser",
                                            "Codec/Parser/Subtitle",
                                            "Parse avi subtitle stream",
                                            "application/x-subtitle-avi",
                                            "application/x-subtitle"};

}  // namespace

GType avisubtitle_get_type() {
  return pmf_unbuilt_element_register(&kAviSubtitle);
}

}  // namespace pmf::avi
