// Opening and closing librtmp connections.

#include "plugins-teskor/ext/rtmp/rtmpconnection.h"

#include <pthread.h>

#include <ctime>

namespace pmf::rtmp {

// Wraps librtmp connections so that a broken socket cannot end the process by SIGPIPE. Opening and
// closing each hold a SigpipeBlock, which saves the thread's signal mask and restores it at the
// end of its scope. Blocks may nest, as when a failed open calls close_connection.
SigpipeBlock::SigpipeBlock() {
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old_);
}

SigpipeBlock::~SigpipeBlock() {
  // A signal pending beforehand belongs to someone else, perhaps an outer block, and is left for
  // them.
  if (!was_pending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec none = {0, 0};
      // The zero timeout makes this take the signal without waiting.
      sigtimedwait(&pipe, nullptr, &none);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

RTMP *open_connection(char *url, bool publish, std::string *error, int start_ms) {
  SigpipeBlock no_sigpipe;
  RTMP *rtmp = RTMP_Alloc();
  RTMP_Init(rtmp);
  if (!RTMP_SetupURL(rtmp, url)) {
    *error = "The RTMP location is not a valid URL";
    RTMP_Free(rtmp);
    return nullptr;
  }
  // librtmp needs this before RTMP_Connect, which tells the server whether the client will
  // publish.
  if (publish)
    RTMP_EnableWrite(rtmp);
  if (!RTMP_Connect(rtmp, nullptr) || !RTMP_ConnectStream(rtmp, start_ms)) {
    *error = "Could not connect to the RTMP stream";
    close_connection(rtmp);
    return nullptr;
  }
  return rtmp;
}

void close_connection(RTMP *rtmp) {
  if (rtmp == nullptr)
    return;
  SigpipeBlock no_sigpipe;
  RTMP_Close(rtmp);
  RTMP_Free(rtmp);
}

}  // namespace pmf::rtmp
