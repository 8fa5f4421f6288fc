// What the task examples log of a stream status message.
#pragma once

#include <pmf/pmf.h>

namespace examples {

// Logs "received STREAM_STATUS", the status type, the message's source and the owner of the
// task; returns the status type.
PmfStreamStatusType log_stream_status(PmfMessage *message);

}  // namespace examples
