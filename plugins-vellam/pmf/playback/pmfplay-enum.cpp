/*
 * Registers the "autoplug-select" answers as a GObject enum type on the first call, with one
 * thread doing so while others wait, and returns the stored id afterwards.
 */
#include "plugins-vellam/pmf/playback/pmfplay-enum.h"

GType pmf_autoplug_select_result_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {PMF_AUTOPLUG_SELECT_TRY, "PMF_AUTOPLUG_SELECT_TRY", "try"},
      {PMF_AUTOPLUG_SELECT_EXPOSE, "PMF_AUTOPLUG_SELECT_EXPOSE", "expose"},
      {PMF_AUTOPLUG_SELECT_SKIP, "PMF_AUTOPLUG_SELECT_SKIP", "skip"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfAutoplugSelectResult", values));
  return type;
}
