// The librtmp connection both RTMP elements open: the URL set up, connected and the stream
// joined, for playing or for publishing.
#pragma once

#include <librtmp/rtmp.h>
#include <signal.h>

#include <string>

namespace pmf::rtmp {

// librtmp writes without MSG_NOSIGNAL: a peer gone (or a socket shut down to unblock a read)
// would raise SIGPIPE and end the process. For its scope, SIGPIPE is blocked in the calling
// thread, and one it raised is taken before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock();
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock &) = delete;
  SigpipeBlock &operator=(const SigpipeBlock &) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

// A connected RTMP for |url| (which must outlive it; librtmp cuts it into its options), or
// NULL with |error| set. A played stream starts |start_ms| milliseconds in.
RTMP *open_connection(char *url, bool publish, std::string *error, int start_ms = 0);
// Closes and frees |rtmp| (may be NULL).
void close_connection(RTMP *rtmp);

}  // namespace pmf::rtmp
