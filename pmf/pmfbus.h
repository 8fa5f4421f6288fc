/* PmfBus: carries messages from the elements' threads to the application.
 *
 * Posting runs the sync handler first, in the posting thread; what it passes is queued for
 * the application, which takes messages out by popping (with a type mask and a time-out),
 * by polling, by a watch on a main context, or through the "message" signal of a signal
 * watch. A flushing bus drops what it holds and what is posted to it.
 *
 * Threads: every function may be called from any thread. Handlers given to a watch run in
 * the thread that iterates the watch's main context; the sync handler and "sync-message"
 * run in the posting thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmfmessage.h>
#include <pmf/pmfobject.h>

G_BEGIN_DECLS

typedef struct _PmfBus PmfBus;
typedef struct _PmfBusClass PmfBusClass;

#define PMF_TYPE_BUS (pmf_bus_get_type())
#define PMF_IS_BUS(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BUS))
#define PMF_IS_BUS_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_BUS))
#define PMF_BUS_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BUS, PmfBusClass))
#define PMF_BUS(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BUS, PmfBus))
#define PMF_BUS_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BUS, PmfBusClass))
#define PMF_BUS_CAST(obj) ((PmfBus *)(obj))

/* What the sync handler does with a message: DROP frees it, PASS queues it, ASYNC queues it
 * and blocks the poster until the message has been handled (its last reference dropped). */
typedef enum { PMF_BUS_DROP = 0, PMF_BUS_PASS = 1, PMF_BUS_ASYNC = 2 } PmfBusSyncReply;

#define PMF_TYPE_BUS_SYNC_REPLY (pmf_bus_sync_reply_get_type())
GType pmf_bus_sync_reply_get_type(void);

/* Runs in the posting thread with the message (transfer none). */
typedef PmfBusSyncReply (*PmfBusSyncHandler)(PmfBus *bus, PmfMessage *message, gpointer data);
/* A watch's handler, in the thread of its main context, with the message (transfer none;
 * the watch drops it afterwards). Returning FALSE removes the watch. */
typedef gboolean (*PmfBusFunc)(PmfBus *bus, PmfMessage *message, gpointer data);

struct _PmfBus {
  PmfObject object;

  /*< private >*/
  gpointer priv;
  gpointer _pmf_reserved[4];
};

struct _PmfBusClass {
  PmfObjectClass parent_class;

  /* signals */
  void (*message)(PmfBus *bus, PmfMessage *message);
  void (*sync_message)(PmfBus *bus, PmfMessage *message);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_bus_get_type(void);

/* A new, empty bus (transfer full; not floating). */
PmfBus *pmf_bus_new(void);

/* Posts |message| (transfer full) on |bus|. FALSE when the bus is flushing: the message is
 * then dropped. With a sync handler answering PMF_BUS_ASYNC, returns only once the message
 * has been handled; never post ASYNC from the thread that handles the bus. */
gboolean pmf_bus_post(PmfBus *bus, PmfMessage *message);

/* TRUE when messages are queued. */
gboolean pmf_bus_have_pending(PmfBus *bus);
/* The first queued message, left in the queue (transfer full), or NULL. */
PmfMessage *pmf_bus_peek(PmfBus *bus);
/* Takes the first queued message (transfer full), or NULL. */
PmfMessage *pmf_bus_pop(PmfBus *bus);
/* Like pmf_bus_pop, waiting up to |timeout| for a message (0: no wait, PMF_CLOCK_TIME_NONE:
 * no limit). */
PmfMessage *pmf_bus_timed_pop(PmfBus *bus, PmfClockTime timeout);
/* Takes the first message of a type in |types|, waiting up to |timeout| for one; messages
 * of other types, queued before it or arriving meanwhile, are dropped. */
PmfMessage *pmf_bus_timed_pop_filtered(PmfBus *bus, PmfClockTime timeout, PmfMessageType types);

/* While flushing, the bus drops everything queued and everything posted. */
void pmf_bus_set_flushing(PmfBus *bus, gboolean flushing);

/* Sets the handler that sees each message first, in the posting thread (NULL removes it).
 * A handler cannot be replaced by another: remove it first. */
void pmf_bus_set_sync_handler(PmfBus *bus, PmfBusSyncHandler func, gpointer data);

/* A source that dispatches the bus's messages to its callback, a PmfBusFunc (transfer full;
 * attach it to a main context). */
GSource *pmf_bus_create_watch(PmfBus *bus);
/* Adds the bus's watch to the thread-default main context (the global default unless the
 * thread pushed its own) with |priority|; |notify| is called on |user_data| when the watch
 * goes. Returns the source id, or 0 when the bus already has a watch (one at a time). */
guint pmf_bus_add_watch_full(PmfBus *bus, gint priority, PmfBusFunc func, gpointer user_data,
                             GDestroyNotify notify);
/* The same at the default priority, without notify. */
guint pmf_bus_add_watch(PmfBus *bus, PmfBusFunc func, gpointer user_data);

/* Runs a main loop on the thread-default main context until a message of a type in |events|
 * arrives, or |timeout| passes (0: only what is already queued, PMF_CLOCK_TIME_NONE: no
 * limit). Returns that message (transfer full) or NULL. Works through the signal watch, so
 * every message it sees is popped and also emitted as "message"; messages of other types are
 * dropped. Do not poll a bus whose signal watch runs on another thread's context. */
PmfMessage *pmf_bus_poll(PmfBus *bus, PmfMessageType events, PmfClockTime timeout);

/* The signal watch: a watch, added to the thread-default main context, that emits every
 * message as "message" with the message type's name as detail ("message::eos"). Counted:
 * each add needs a remove; the first add decides the priority. It is refused while the bus
 * has a watch of another kind. */
void pmf_bus_add_signal_watch(PmfBus *bus);
void pmf_bus_add_signal_watch_full(PmfBus *bus, gint priority);
void pmf_bus_remove_signal_watch(PmfBus *bus);

/* Emission of "sync-message" (detailed like "message") in the posting thread for each message
 * that the sync handler did not drop. Counted: each enable needs a disable. */
void pmf_bus_enable_sync_message_emission(PmfBus *bus);
void pmf_bus_disable_sync_message_emission(PmfBus *bus);

G_END_DECLS
