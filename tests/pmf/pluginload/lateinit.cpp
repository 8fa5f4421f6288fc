// A plug-in module whose init function takes its time: it registers one element, pauses, then
// registers the other, as a module with hundreds of features spends a while registering them.

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct {
  PmfElement parent;
} PmfLateInitElement;
typedef struct {
  PmfElementClass parent_class;
} PmfLateInitElementClass;

G_DEFINE_TYPE(PmfLateInitElement, pmf_late_init_element, PMF_TYPE_ELEMENT)

static void pmf_late_init_element_class_init(PmfLateInitElementClass *klass) {
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Late element", "Generic",
                                       "For the tests", "Plumora developers");
}
static void pmf_late_init_element_init(PmfLateInitElement *) {}

G_END_DECLS

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "lateinit-first", PMF_RANK_NONE,
                            pmf_late_init_element_get_type()))
    return FALSE;
  // Long enough for every other thread of the probe to look at the plug-in meanwhile.
  g_usleep(5000);
  return pmf_element_register(plugin, "lateinit-last", PMF_RANK_NONE,
                              pmf_late_init_element_get_type());
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "lateinit", "an init function that takes its time, for tests", plugin_init,
                  "0.10.35.1", "LGPL", "plumora", "Plumora", "http://example.org/", nullptr);
