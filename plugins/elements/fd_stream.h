// What fdsrc and fdsink share: the "fd" property, the descriptor taken from it when the
// element starts, and a wait for that descriptor that a flush or a state change (another
// thread) ends at once.
#pragma once

#include <pmf/pmf.h>

#include <sys/stat.h>

namespace pmf::elements {

class FdStream {
 public:
  explicit FdStream(int default_fd) noexcept;
  ~FdStream();
  FdStream(const FdStream &) = delete;
  FdStream &operator=(const FdStream &) = delete;

  // Installs "fd" as property |prop_id| of |klass|, defaulting to |default_fd|.
  static void install_property(GObjectClass *klass, guint prop_id, int default_fd,
                               const gchar *blurb);
  // The "fd" property, under |element|'s object lock; it is taken at the next start.
  void set_property(PmfElement *element, const GValue *value) noexcept;
  void get_property(PmfElement *element, GValue *value) const noexcept;

  // Takes the "fd" setting, describes it in |st| and watches it for reading or for writing:
  // 0, or the errno value that says why it cannot be used. Streaming thread or state change.
  int start(PmfElement *element, bool for_writing, struct stat *st) noexcept;
  void stop() noexcept;
  // The descriptor taken at start, -1 when stopped.
  int fd() const noexcept { return fd_.fd; }

  // Waits until the descriptor is ready: 0, or an errno value (EBUSY while flushing).
  int wait() noexcept;
  // Ends a wait in progress, and makes later ones end at once until turned off. Any thread.
  void set_flushing(bool flushing) noexcept;

 private:
  int setting_;     // "fd"; the object lock
  PmfPoll *poll_;   // has its own lock; NULL when its control channel could not be made
  int poll_errno_;  // why it could not
  PmfPollFD fd_ = PMF_POLL_FD_INIT;  // between start and stop
};

}  // namespace pmf::elements
