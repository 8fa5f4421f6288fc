// Messages inside the core: start-up, the log form, and the hand-shake through which the bus
// lets a poster wait until an asynchronously posted message has been handled.
#pragma once

#include <pmf/pmfmessage.h>

#include <pmf/cxx/lock.h>

namespace pmf::detail {

// Registers the message type and its enumerations, and how log lines print a message.
// Called once by the framework's initialisation, after the debug log's.
void init_message();

// "<type> message from <source path> (seqnum <n>): <structure>", for log lines (transfer
// full). A message without source reads "(NULL)", one without structure "(no fields)".
gchar *message_to_string(const PmfMessage *message);

// Shared by a poster and the message it posted: the message's finalize marks it done and
// wakes the poster. Each side drops its share with release(); the last one frees it.
class MessageReply {
 public:
  // Makes a reply with two shares: one for the caller, one given to |message|. NULL, with a
  // critical, when the message already has one (another poster waits for it).
  static MessageReply *attach(PmfMessage *message);

  // Blocks until the message has been finalized. Poster's thread.
  void wait();
  // Marks the message handled and wakes the poster. Called by the message's finalize.
  void complete();
  void release();

 private:
  MessageReply();
  ~MessageReply();

  // Guards done_.
  pmf::Mutex lock_;
  GCond cond_;
  bool done_ PMF_GUARDED_BY(lock_) = false;
  gint shares_ = 2;  // atomic
};

}  // namespace pmf::detail
