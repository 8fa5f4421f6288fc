/* PmfPoll: a set of file descriptors that one thread waits on, with a control channel through
 * which other threads wake the wait (set it flushing, make it pick up changed descriptors,
 * or signal a timer).
 *
 * A controllable set (pmf_poll_new (TRUE)) can be woken by pmf_poll_set_flushing and
 * pmf_poll_restart from any thread; a timer (pmf_poll_new_timer) holds no descriptors and
 * is an interruptible sleep that any number of threads may wait on at once, woken by
 * pmf_poll_write_control until pmf_poll_read_control takes the wake-up back.
 *
 * Threads: every function may be called from any thread; the set serialises them with a lock
 * of its own. Only one thread at a time may wait on a set that is not a timer. */
#pragma once

#include <glib.h>
#include <pmf/pmfclocktime.h>

G_BEGIN_DECLS

typedef struct _PmfPoll PmfPoll;

/* One descriptor of a set. |fd| is the descriptor; the rest is the set's bookkeeping.
 * Initialise with PMF_POLL_FD_INIT or pmf_poll_fd_init before adding it. */
typedef struct {
  int fd;
  /*< private >*/
  gint idx;
} PmfPollFD;

#define PMF_POLL_FD_INIT \
  { -1, -1 }

/* A new set, or NULL with errno set when the control channel of a controllable set cannot be
 * created. Free it with pmf_poll_free. */
PmfPoll *pmf_poll_new(gboolean controllable);
/* A new timer (a controllable set without descriptors), or NULL with errno set. */
PmfPoll *pmf_poll_new_timer(void);
void pmf_poll_free(PmfPoll *set);

/* Clears |fd| for use: no descriptor, no place in a set. */
void pmf_poll_fd_init(PmfPollFD *fd);

/* Adds |fd| to the set, watching nothing yet (see the ctl functions). Adding a descriptor the
 * set already holds is accepted and changes nothing. A wait in progress sees the change after
 * pmf_poll_restart. */
gboolean pmf_poll_add_fd(PmfPoll *set, PmfPollFD *fd);
/* Removes |fd|; FALSE when the set does not hold it. */
gboolean pmf_poll_remove_fd(PmfPoll *set, PmfPollFD *fd);

/* Watch |fd| for writing, reading or urgent data (|active| TRUE) or stop watching it for
 * that. FALSE when the set does not hold |fd|. */
gboolean pmf_poll_fd_ctl_write(PmfPoll *set, PmfPollFD *fd, gboolean active);
gboolean pmf_poll_fd_ctl_read(PmfPoll *set, PmfPollFD *fd, gboolean active);
gboolean pmf_poll_fd_ctl_pri(PmfPoll *set, PmfPollFD *fd, gboolean active);

/* Tells the set that nothing was read from or written to |fd| since the last wait, so that
 * the next wait answers the same for it. Waits are level-triggered, so a descriptor left
 * alone always reports again and this needs no work; it is kept for callers written for
 * edge-triggered systems. */
void pmf_poll_fd_ignored(PmfPoll *set, PmfPollFD *fd);

/* What the last wait found on |fd|: the peer hung up, an error (or an invalid descriptor),
 * data to read, room to write, urgent data. FALSE for a descriptor the set does not hold. */
gboolean pmf_poll_fd_has_closed(const PmfPoll *set, PmfPollFD *fd);
gboolean pmf_poll_fd_has_error(const PmfPoll *set, PmfPollFD *fd);
gboolean pmf_poll_fd_can_read(const PmfPoll *set, PmfPollFD *fd);
gboolean pmf_poll_fd_can_write(const PmfPoll *set, PmfPollFD *fd);
gboolean pmf_poll_fd_has_pri(const PmfPoll *set, PmfPollFD *fd);

/* Waits until a watched descriptor is ready, the set is woken or |timeout| nanoseconds have
 * passed (PMF_CLOCK_TIME_NONE: no time limit). Answers the number of descriptors with
 * activity (a pending pmf_poll_write_control counts as one), 0 when the time ran out, or -1
 * with errno set:
 *   EBUSY  the set is flushing (already, or made so during the wait);
 *   EPERM  another thread is already waiting on this set (not a timer);
 *   others as poll(2) reports them.
 * A signal delivered to the waiting thread does not end the wait. */
gint pmf_poll_wait(PmfPoll *set, PmfClockTime timeout);

/* Makes a set controllable or not; FALSE (errno set) when the control channel cannot be
 * created. Timers stay controllable. */
gboolean pmf_poll_set_controllable(PmfPoll *set, gboolean controllable);
/* Makes a wait in progress start over, seeing descriptors added or removed since it began.
 * No effect on a set that is not controllable. */
void pmf_poll_restart(PmfPoll *set);
/* While flushing, waits return -1 with errno EBUSY at once; turning it on ends a wait in
 * progress (on a set that is not controllable, only the next wait sees it). */
void pmf_poll_set_flushing(PmfPoll *set, gboolean flushing);

/* Wakes the waiters of a timer (or of a controllable set): every wait answers at once,
 * counting the wake-up as one, until pmf_poll_read_control takes it back. Wake-ups add up:
 * each write needs its own read. FALSE when the set is not controllable. */
gboolean pmf_poll_write_control(PmfPoll *set);
/* Takes back one wake-up; FALSE when none was pending or the set is not controllable. */
gboolean pmf_poll_read_control(PmfPoll *set);

G_END_DECLS
