/* The NSF player's diagnostics: log_printf writes one line through a sink that the user of the
 * player installs (the nsf module sends it to its debug category); without a sink the lines
 * are dropped. */
#pragma once

namespace pmf::nsf {

using nsf_log_sink = void (*)(const char *line);

void nsf_set_log_sink(nsf_log_sink sink);
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pmf::nsf
