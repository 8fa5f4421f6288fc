/*
 * Unpacks a stream status message into log lines; each object path is a newly allocated string,
 * freed before the next is built, and the type is returned to spare callers a second parse.
 */
#include "examples/core/common/stream_status.h"

namespace examples {

PmfStreamStatusType log_stream_status(PmfMessage *message) {
  g_message("received STREAM_STATUS");
  PmfStreamStatusType type;
  PmfElement *owner = nullptr;
  pmf_message_parse_stream_status(message, &type, &owner);
  g_message("type:   %d", type);
  gchar *path = pmf_object_get_path_string(PMF_MESSAGE_SRC(message));
  g_message("source: %s", path);
  g_free(path);
  path = pmf_object_get_path_string(PMF_OBJECT(owner));
  g_message("owner:  %s", path);
  g_free(path);
  return type;
}

}  // namespace examples
