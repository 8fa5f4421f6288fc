/* Element states, the transitions between them and the results of a state change. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

/* The state of an element. VOID_PENDING means "no state": no transition is pending. */
typedef enum {
  PMF_STATE_VOID_PENDING = 0,
  PMF_STATE_NULL = 1,
  PMF_STATE_READY = 2,
  PMF_STATE_PAUSED = 3,
  PMF_STATE_PLAYING = 4
} PmfState;

/* The result of a state change: ASYNC when it completes later (preroll), NO_PREROLL when it
 * succeeded but the element cannot produce data in PAUSED (a live source). */
typedef enum {
  PMF_STATE_CHANGE_FAILURE = 0,
  PMF_STATE_CHANGE_SUCCESS = 1,
  PMF_STATE_CHANGE_ASYNC = 2,
  PMF_STATE_CHANGE_NO_PREROLL = 3
} PmfStateChangeReturn;

/* A transition: the current state shifted left by 3 bits, or'ed with the next state. */
#define PMF_STATE_TRANSITION(cur, next) ((PmfStateChange)(((cur) << 3) | (next)))
#define PMF_STATE_TRANSITION_CURRENT(trans) ((PmfState)((trans) >> 3))
#define PMF_STATE_TRANSITION_NEXT(trans) ((PmfState)((trans)&0x7))

typedef enum {
  PMF_STATE_CHANGE_NULL_TO_READY = (PMF_STATE_NULL << 3) | PMF_STATE_READY,
  PMF_STATE_CHANGE_READY_TO_PAUSED = (PMF_STATE_READY << 3) | PMF_STATE_PAUSED,
  PMF_STATE_CHANGE_PAUSED_TO_PLAYING = (PMF_STATE_PAUSED << 3) | PMF_STATE_PLAYING,
  PMF_STATE_CHANGE_PLAYING_TO_PAUSED = (PMF_STATE_PLAYING << 3) | PMF_STATE_PAUSED,
  PMF_STATE_CHANGE_PAUSED_TO_READY = (PMF_STATE_PAUSED << 3) | PMF_STATE_READY,
  PMF_STATE_CHANGE_READY_TO_NULL = (PMF_STATE_READY << 3) | PMF_STATE_NULL
} PmfStateChange;

#define PMF_TYPE_STATE (pmf_state_get_type())
GType pmf_state_get_type(void);
#define PMF_TYPE_STATE_CHANGE_RETURN (pmf_state_change_return_get_type())
GType pmf_state_change_return_get_type(void);
#define PMF_TYPE_STATE_CHANGE (pmf_state_change_get_type())
GType pmf_state_change_get_type(void);

/* The name of |state| for log lines and programs: "VOID_PENDING", "NULL", "READY", "PAUSED",
 * "PLAYING", or "UNKNOWN!(n)" for any other value. Static string. Any thread. */
const gchar *pmf_element_state_get_name(PmfState state);

/* The name of |state_ret|: "FAILURE", "SUCCESS", "ASYNC", "NO PREROLL", or "UNKNOWN!(n)" for
 * any other value. Static string. Any thread. */
const gchar *pmf_element_state_change_return_get_name(PmfStateChangeReturn state_ret);

G_END_DECLS
