// Initialisation of the controller library.
#include <pmf/controller/pmfcontroller.h>

PMF_DEBUG_CATEGORY_STATIC(pmf_controller_debug);

gboolean pmf_controller_init(int *, char ***) {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    PMF_DEBUG_CATEGORY_INIT(pmf_controller_debug, "pmfcontroller", 0,
                            "dynamic parameter control for pmf elements");
    g_once_init_leave(&done, 1);
  }
  return TRUE;
}
