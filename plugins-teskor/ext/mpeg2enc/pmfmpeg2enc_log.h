// The MPEG-2 encoder library's log routed into the "mpeg2enc" debug category.
#pragma once

#include <glib.h>
#include <mjpeg_logging.h>

G_BEGIN_DECLS

/* Logs |message| in the "mpeg2enc" category at the level mapped from the library's |level|,
 * then hands both to the handler that was installed before. Any thread. */
void pmf_mpeg2enc_log_callback(log_level_t level, const char message[]);

G_END_DECLS

namespace pmf::mpeg2enc {

// Installs pmf_mpeg2enc_log_callback as the library's handler and keeps the one before it;
// false when there was none. Called once, at module start-up.
bool install_log_bridge();

}  // namespace pmf::mpeg2enc
