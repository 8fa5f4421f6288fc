// Start-up of the playback-utilities library.

#include <pmf/pbutils/pbutils.h>

#include <pmf/pbutils/pbutils_private.h>

#include <libintl.h>

#include <atomic>

// Binds the text domain to its directory and asks for UTF-8 translations. The atomic exchange lets
// one caller through; later ones only log and return.
void pmf_pb_utils_init(void) {
  static std::atomic<bool> initialised = false;
  if (initialised.exchange(true)) {
    PMF_LOG("already initialised");
    return;
  }
  PMF_DEBUG("binding text domain %s to locale dir %s", GETTEXT_PACKAGE, PMF_PB_UTILS_LOCALE_DIR);
  bindtextdomain(GETTEXT_PACKAGE, PMF_PB_UTILS_LOCALE_DIR);
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}
