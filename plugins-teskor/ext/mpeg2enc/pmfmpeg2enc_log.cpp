// The MPEG-2 encoder library's log routed into the "mpeg2enc" debug category.
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc_log.h"

#include <pmf/pmf.h>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"

// Created by the module's init, or at the element's class set-up when that comes first.
PMF_DEBUG_CATEGORY(pmf_mpeg2enc_debug);

namespace {

// Set once at module start-up, before any encoder runs.
mjpeg_log_handler_t old_handler = nullptr;

// The library's level value called |name|, looked up once per guard.
log_level_t level_named(gsize *guard, const char *name) {
  if (g_once_init_enter(guard))
    g_once_init_leave(guard, gsize(mjpeg_loglev_t(name)) + 1);
  return log_level_t(*guard - 1);
}

PmfDebugLevel mapped_level(log_level_t level) {
  static gsize error = 0, warn = 0, info = 0, debug = 0;
  if (level == level_named(&error, "error"))
    return PMF_LEVEL_ERROR;
  if (level == level_named(&warn, "warn"))
    return PMF_LEVEL_WARNING;
  if (level == level_named(&info, "info"))
    return PMF_LEVEL_INFO;
  if (level == level_named(&debug, "debug"))
    return PMF_LEVEL_DEBUG;
  return PMF_LEVEL_INFO;
}

}  // namespace

void pmf_mpeg2enc_log_callback(log_level_t level, const char message[]) {
  pmf_debug_log(pmf_mpeg2enc_debug, mapped_level(level), "", "", 0, nullptr, "%s", message);
  if (old_handler)
    old_handler(level, message);
}

namespace pmf::mpeg2enc {

bool install_log_bridge() {
  old_handler = mjpeg_log_set_handler(pmf_mpeg2enc_log_callback);
  g_return_val_if_fail(old_handler != NULL, false);
  return true;
}

}  // namespace pmf::mpeg2enc
