// Helpers of the base classes: type registration, the stream error of a stopped streaming
// task, and default caps fixation.

#include "pmf/base/pmfbaseclass_private.h"

#include <glib/gi18n-lib.h>

PMF_DEBUG_CATEGORY_STATIC(base_class_debug);
#define PMF_CAT_DEFAULT base_class_debug

namespace pmf::detail {

GType register_abstract_element(gsize *type_id, const gchar *name, guint16 class_size,
                                GClassInitFunc class_init, guint16 instance_size,
                                GInstanceInitFunc instance_init) {
  if (g_once_init_enter(type_id)) {
    const GTypeInfo info = {class_size, nullptr,       nullptr, class_init,    nullptr,
                            nullptr,    instance_size, 0,       instance_init, nullptr};
    GType type = g_type_register_static(PMF_TYPE_ELEMENT, name, &info, G_TYPE_FLAG_ABSTRACT);
    g_once_init_leave(type_id, type);
  }
  return *type_id;
}

void post_flow_error(PmfElement *element, PmfFlowReturn ret) {
  PMF_DEBUG_CATEGORY_INIT(base_class_debug, "baseclass", 0, "helpers of the base classes");
  PMF_ELEMENT_ERROR(element, STREAM, FAILED, (_("Internal data stream error.")),
                    ("streaming stopped, reason %s", pmf_flow_get_name(ret)));
}

void fixate_remaining_fields(PmfCaps *caps) {
  if (pmf_caps_is_any(caps))
    return;
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    pmf_structure_map_in_place(
        pmf_caps_get_structure(caps, i),
        [](GQuark, GValue *value, gpointer) noexcept -> gboolean {
          GValue fixed = G_VALUE_INIT;
          if (pmf_value_fixate(&fixed, value)) {
            g_value_unset(value);
            *value = fixed;
          }
          return TRUE;
        },
        nullptr);
  }
}

}  // namespace pmf::detail
