// Elements registered before their processing is built: details and pads, and a first state
// change that fails saying so.
#include <pmf/base/pmfunbuiltelement.h>

#include <initializer_list>

// Makes element types at run time from static descriptions. One abstract base type overrides the
// state change, and each described type derives from it, receiving its description as class data.
// Class initialisation turns that into pad templates and details, instance initialisation turns
// the templates into pads, and the state change reads it again to name the element in the error.
// The description is kept by pointer throughout, never copied.
PMF_DEBUG_CATEGORY_STATIC(unbuilt_debug);
#define PMF_CAT_DEFAULT unbuilt_debug

namespace {

struct UnbuiltClass {
  // Has to come first, so that one class pointer can be read both as a PmfElementClass and as an
  // UnbuiltClass.
  PmfElementClass parent_class;
  const PmfUnbuiltElementInfo *info;
};

// The class above the abstract base, set once by parent_class_init and used by all derived types
// to chain up.
gpointer parent_class = nullptr;

PmfStateChangeReturn refuse_start(PmfElement *element, const gchar *factory_name,
                                  const gchar *type_name) {
  PMF_ELEMENT_ERROR(element, CORE, NOT_IMPLEMENTED,
                    ("The \"%s\" element's processing is not built.", factory_name),
                    ("%s registers its details and pads only", type_name));
  return PMF_STATE_CHANGE_FAILURE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // Looked up from the instance's real class, so this one function serves every described type.
  const PmfUnbuiltElementInfo *info =
      reinterpret_cast<UnbuiltClass *>(G_OBJECT_GET_CLASS(element))->info;
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY)
    return refuse_start(element, info->factory_name, info->type_name);
  return PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
}

void parent_class_init(gpointer klass, gpointer) noexcept {
  parent_class = g_type_class_peek_parent(klass);
  // Derived classes start as a copy of this one, so they inherit the override and class_init need
  // not set it.
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
}

GType parent_type() {
  // Stays 0 until g_once_init_leave; threads that arrive meanwhile wait in g_once_init_enter
  // instead of registering the type again.
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    PMF_DEBUG_CATEGORY_INIT(unbuilt_debug, "unbuiltelement", 0,
                            "elements whose processing is not built");
    // The class size already includes the info pointer, since a derived type may not have a
    // smaller class than its parent.
    const GTypeInfo type_info = {sizeof(UnbuiltClass),
                                 nullptr,
                                 nullptr,
                                 parent_class_init,
                                 nullptr,
                                 nullptr,
                                 sizeof(PmfElement),
                                 0,
                                 nullptr,
                                 nullptr};
    // Being abstract, the base is never instantiated, so change_state does not meet a class whose
    // info was left unset.
    const GType type = g_type_register_static(PMF_TYPE_ELEMENT, "PmfUnbuiltElement", &type_info,
                                              G_TYPE_FLAG_ABSTRACT);
    g_once_init_leave(&type_id, type);
  }
  return type_id;
}

void class_init(gpointer klass, gpointer data) noexcept {
  const auto *info = static_cast<const PmfUnbuiltElementInfo *>(data);
  reinterpret_cast<UnbuiltClass *>(klass)->info = info;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // A NULL caps string leaves the template out; instance_init then finds none under that name and
  // adds no pad.
  if (info->sink_caps)
    pmf_element_class_add_pad_template(element_class,
                                       pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                            pmf_caps_from_string(info->sink_caps)));
  if (info->src_caps)
    pmf_element_class_add_pad_template(element_class,
                                       pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            pmf_caps_from_string(info->src_caps)));
  pmf_element_class_set_details_simple(element_class, info->longname, info->klass,
                                       info->description, "Plumora developers");
}

void instance_init(GTypeInstance *instance, gpointer klass) noexcept {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  for (const char *name : {"sink", "src"}) {
    PmfPadTemplate *templ = pmf_element_class_get_pad_template(element_class, name);
    if (templ)
      pmf_element_add_pad(PMF_ELEMENT(instance), pmf_pad_new_from_template(templ, name));
  }
}

}  // namespace

GType pmf_unbuilt_element_register(const PmfUnbuiltElementInfo *info) {
  static GMutex lock;
  // Makes lookup and registration one step; otherwise two threads could both find the name free
  // and register it twice. A static GMutex needs no initialisation.
  g_mutex_lock(&lock);
  // The type name is the key: a later call with the same name gets the existing type, and its own
  // description is not used.
  GType type = g_type_from_name(info->type_name);
  if (type == 0) {
    const GTypeInfo type_info = {
        sizeof(UnbuiltClass), nullptr, nullptr,       class_init, nullptr, info,
        sizeof(PmfElement),   0,       instance_init, nullptr};
    type = g_type_register_static(parent_type(), info->type_name, &type_info, GTypeFlags(0));
  }
  g_mutex_unlock(&lock);
  return type;
}

gboolean pmf_unbuilt_element_register_factory(PmfPlugin *plugin, const PmfUnbuiltElementInfo *info,
                                              guint rank) {
  return pmf_element_register(plugin, info->factory_name, rank, pmf_unbuilt_element_register(info));
}

PmfStateChangeReturn pmf_unbuilt_element_refuse_start(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), PMF_STATE_CHANGE_FAILURE);
  // An element made without a factory has none to name, so its type name stands in for the factory
  // name.
  PmfElementFactory *factory = pmf_element_get_factory(element);
  return refuse_start(element,
                      factory ? pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory))
                              : G_OBJECT_TYPE_NAME(element),
                      G_OBJECT_TYPE_NAME(element));
}
