/* Elements whose factory a module registers while their processing is not built yet: each is
 * a type of its own with its real element details and always pads from its templates, so that
 * registries, inspection and auto-plugging see it as it will be; its first state change (NULL
 * to READY) fails with a CORE NOT_IMPLEMENTED error naming the element, so that a pipeline or
 * an auto-plugger moves on to another candidate.
 *
 * Threads: pmf_unbuilt_element_register may be called from any thread; it registers each type
 * once. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct {
  const gchar *type_name;    /* "PmfAacParse" */
  const gchar *factory_name; /* "aacparse": named in the error */
  const gchar *longname;
  const gchar *klass;
  const gchar *description;
  const gchar *sink_caps; /* caps of the always pad "sink"; NULL: no sink pad */
  const gchar *src_caps;  /* caps of the always pad "src"; NULL: no source pad */
} PmfUnbuiltElementInfo;

/* The type described by |info| (which must stay valid for the process), registered on the
 * first call. */
GType pmf_unbuilt_element_register(const PmfUnbuiltElementInfo *info);

/* Registers the element factory |info->factory_name| of that type with |plugin| at |rank|;
 * whether that succeeded. */
gboolean pmf_unbuilt_element_register_factory(PmfPlugin *plugin, const PmfUnbuiltElementInfo *info,
                                              guint rank);

/* For an element type of its own (one with state or subclasses) whose processing is not built:
 * posts the same CORE NOT_IMPLEMENTED error, naming the element's factory, and returns
 * PMF_STATE_CHANGE_FAILURE; its change_state calls this for NULL to READY. */
PmfStateChangeReturn pmf_unbuilt_element_refuse_start(PmfElement *element);

G_END_DECLS
