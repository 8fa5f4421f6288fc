// The set-up of MXF reading: quarks, essence handlers and tags.
#include "plugins-teskor/pmf/mxf/mxfreaders.h"

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mxf/mxfessencehandlers.h"
#include "plugins-teskor/pmf/mxf/mxfquark.h"

namespace {

// Readies the process for MXF files by registering three tags, then the quarks, then running each
// essence handler's set-up. The demuxer's resolve() adds a string under mxf-umid and a structure
// under mxf-structure, so those names and types have to stay in step with it.
void register_tags() {
  pmf_tag_register("mxf-umid", PMF_TAG_FLAG_META, G_TYPE_STRING, "UMID",
                   "Unique Material Identifier", NULL);
  pmf_tag_register("mxf-structure", PMF_TAG_FLAG_META, PMF_TYPE_STRUCTURE, "Structure",
                   "Structural metadata of the MXF file", NULL);
  pmf_tag_register("mxf-descriptive-metadata-framework", PMF_TAG_FLAG_META, PMF_TYPE_STRUCTURE,
                   "DM Framework", "Descriptive metadata framework", NULL);
}

}  // namespace

void mxf_readers_init() {
  register_tags();
  mxf_quark_initialize();
  mxf_aes_bwf_init();
  mxf_alaw_init();
  mxf_d10_init();
  mxf_dv_dif_init();
  mxf_jpeg2000_init();
  mxf_mpeg_init();
  mxf_up_init();
  mxf_vc3_init();
}
