// Small helpers the camera bins share.

#include "plugins-teskor/pmf/camerabin/camerabinutils.h"

#include <cstdarg>

// Makes elements, puts them into a bin and links them in a row, with helpers to probe for a
// property and to report a missing factory. Both adding functions go through the pad-linking one,
// which can also request a sink pad.
PmfElement *pmf_camerabin_make(const gchar *factory, const gchar *name) {
  return pmf_element_factory_make(factory, name);
}

gboolean pmf_camerabin_add_and_link(PmfBin *bin, PmfElement *first, ...) {
  va_list args;
  va_start(args, first);
  PmfElement *prev = nullptr;
  gboolean ok = TRUE;
  for (PmfElement *element = first; element; element = va_arg(args, PmfElement *)) {
    pmf_bin_add(bin, element);
    // After a failed link the loop still adds the remaining elements, so the bin holds them all
    // whatever the answer, but it links no further.
    if (prev && ok && !pmf_camerabin_link_pads(prev, "src", element, "sink"))
      ok = FALSE;
    prev = element;
  }
  va_end(args);
  return ok;
}

gboolean pmf_camerabin_add_and_link_array(PmfBin *bin, PmfElement *const *elements, gsize n) {
  PmfElement *prev = nullptr;
  gboolean ok = TRUE;
  for (gsize i = 0; i < n; ++i) {
    // A NULL entry leaves prev alone, so its neighbours are joined: for {a, NULL, b}, a is linked
    // to b.
    if (!elements[i])
      continue;
    pmf_bin_add(bin, elements[i]);
    if (prev && ok && !pmf_camerabin_link_pads(prev, "src", elements[i], "sink"))
      ok = FALSE;
    prev = elements[i];
  }
  return ok;
}

gboolean pmf_camerabin_link_pads(PmfElement *src, const gchar *src_pad, PmfElement *sink,
                                 const gchar *sink_pad) {
  PmfPad *a = pmf_element_get_static_pad(src, src_pad);
  PmfPad *b = pmf_element_get_static_pad(sink, sink_pad);
  if (!b)
    b = pmf_element_get_request_pad(sink, sink_pad);
  const gboolean ok =
      a && b && PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link_full(a, b, PMF_PAD_LINK_CHECK_NOTHING));
  if (a)
    pmf_object_unref(a);
  if (b)
    pmf_object_unref(b);
  return ok;
}

gboolean pmf_camerabin_has_property(gpointer object, const gchar *name) {
  // The NULL test comes first because reading the class dereferences the object.
  return object && g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

void pmf_camerabin_post_missing(PmfElement *element, const gchar *factory) {
  PMF_ELEMENT_ERROR(
      element, CORE, MISSING_PLUGIN, (nullptr),
      ("cannot create element '%s' - please check your Plumora installation", factory));
}
