/* Small helpers the camera bins share. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Makes |factory| named |name| (NULL: a default name); logs and posts nothing on failure. */
PmfElement *pmf_camerabin_make(const gchar *factory, const gchar *name);
/* Adds |elements| (NULL-terminated, floating or owned) to |bin| and links their "src" and
 * "sink" pads in order, leaving caps to negotiation. FALSE when a link fails. */
gboolean pmf_camerabin_add_and_link(PmfBin *bin, PmfElement *first, ...) G_GNUC_NULL_TERMINATED;
/* The same over |n| elements, skipping NULL entries; owned elements stay the caller's. */
gboolean pmf_camerabin_add_and_link_array(PmfBin *bin, PmfElement *const *elements, gsize n);
/* Links |src|'s pad |src_pad| to |sink|'s pad |sink_pad| (a static pad, else one requested
 * from that template) without asking for their caps (which
 * would walk the converters' caps at every link); FALSE when a pad is missing or the link
 * fails. */
gboolean pmf_camerabin_link_pads(PmfElement *src, const gchar *src_pad, PmfElement *sink,
                                 const gchar *sink_pad);
/* Whether |object|'s class has a property |name|. */
gboolean pmf_camerabin_has_property(gpointer object, const gchar *name);
/* Posts a CORE MISSING_PLUGIN error naming |factory| from |element|. */
void pmf_camerabin_post_missing(PmfElement *element, const gchar *factory);

G_END_DECLS
