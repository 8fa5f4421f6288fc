// What the files of the playback-utilities library share. GETTEXT_PACKAGE, the library's
// text domain, comes from the build.
#pragma once

#include <glib/gi18n-lib.h>

// Where the translations of the text domain are installed.
#define PMF_PB_UTILS_LOCALE_DIR "/usr/share/locale"
