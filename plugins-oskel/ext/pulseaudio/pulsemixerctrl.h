/* The mixer of one PulseAudio sink or source: a plain record that keeps its own threaded main
 * loop and context for its lifetime, mirrors the device's per-channel volume and mute state in
 * one track, "Master", follows the server's change events, and writes the application's
 * changes 50 ms later in one request, so that a burst of changes reaches the server as its last
 * value.
 *
 * Threads and locks: the main-loop thread runs every callback (the deferred write included)
 * with the main loop's lock held; the application's thread calls the functions below, which
 * take that lock. Every field from `name` on is guarded by the main loop's lock. */
#pragma once

#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>
#include <pulse/pulseaudio.h>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"

G_BEGIN_DECLS

typedef enum {
  PMF_PULSEMIXER_UNKNOWN = 0, /* find out: a sink of that name, else a source */
  PMF_PULSEMIXER_SINK = 1,
  PMF_PULSEMIXER_SOURCE = 2
} PmfPulseMixerType;

typedef struct _PmfPulseMixerCtrl PmfPulseMixerCtrl;

struct _PmfPulseMixerCtrl {
  GObject *object;  /* the owning element (a reference); notifications go to it */
  GList *tracklist; /* the one track (the list is owned, its entry is `track`) */
  gchar *server;    /* NULL for the default */
  gchar *device;    /* sink or source name, NULL for the default */
  pa_threaded_mainloop *mainloop;
  pa_context *context;
  /* device name reported by the server */
  gchar *name PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* device description reported by the server */
  gchar *description PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  pa_channel_map channel_map PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* last known or pending volume */
  pa_cvolume volume PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* last known or pending mute state */
  guint muted : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  guint update_volume : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  guint update_mute : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  guint operation_success : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* PA_INVALID_INDEX until known */
  guint32 index PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  PmfPulseMixerType type PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* the "Master" track (a reference) */
  PmfMixerTrack *track PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* the pending deferred write, or NULL */
  pa_time_event *time_event PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* device queries sent and not answered yet */
  gint outstandig_queries PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* coming answers to drop */
  gint ignore_queries PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
};

#define PMF_TYPE_PULSEMIXER_TRACK (pmf_pulsemixer_track_get_type())
#define PMF_PULSEMIXER_TRACK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PULSEMIXER_TRACK, PmfPulseMixerTrack))
#define PMF_IS_PULSEMIXER_TRACK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PULSEMIXER_TRACK))

typedef struct _PmfPulseMixerTrack {
  PmfMixerTrack parent;
  PmfPulseMixerCtrl *control; /* the controller it belongs to (not a reference), or NULL */
} PmfPulseMixerTrack;

typedef struct _PmfPulseMixerTrackClass {
  PmfMixerTrackClass parent_class;
} PmfPulseMixerTrackClass;

GType pmf_pulsemixer_track_get_type(void);

/* The "Master" track of |control| (transfer full). */
PmfMixerTrack *pmf_pulsemixer_track_new(PmfPulseMixerCtrl *control)
    PMF_REQUIRES(pmf::pulseaudio::MainLoopMutex::of(control->mainloop));

/* A controller for |device| of |type| on |server|, connected, or NULL (with a logged warning)
 * when the server or the device cannot be reached. |object| must implement the mixer. With
 * |report| (may be NULL), a server that cannot be reached is also told on it as the resource
 * error the devices of the module post ("Failed to connect: %s") and sets |*report_posted|. */
PmfPulseMixerCtrl *pmf_pulsemixer_ctrl_new(GObject *object, const gchar *server,
                                           const gchar *device, PmfPulseMixerType type,
                                           PmfElement *report, gboolean *report_posted);
void pmf_pulsemixer_ctrl_free(PmfPulseMixerCtrl *control);

const GList *pmf_pulsemixer_ctrl_list_tracks(PmfPulseMixerCtrl *control);
void pmf_pulsemixer_ctrl_set_volume(PmfPulseMixerCtrl *control, PmfMixerTrack *track,
                                    gint *volumes);
void pmf_pulsemixer_ctrl_get_volume(PmfPulseMixerCtrl *control, PmfMixerTrack *track,
                                    gint *volumes);
void pmf_pulsemixer_ctrl_set_mute(PmfPulseMixerCtrl *control, PmfMixerTrack *track, gboolean mute);
void pmf_pulsemixer_ctrl_set_record(PmfPulseMixerCtrl *control, PmfMixerTrack *track,
                                    gboolean record);
PmfMixerFlags pmf_pulsemixer_ctrl_get_mixer_flags(PmfPulseMixerCtrl *control);

/* The controller's device type and description, for "device-name". Takes the lock. */
PmfPulseMixerType pmf_pulsemixer_ctrl_get_device_type(PmfPulseMixerCtrl *control);
gchar *pmf_pulsemixer_ctrl_dup_description(PmfPulseMixerCtrl *control);

/* The controller made for |object| by pmf_pulsemixer_ctrl_new and not freed yet, or NULL. */
PmfPulseMixerCtrl *pmf_pulsemixer_ctrl_of(gpointer object);

/* The mixer interface of an element that owns a controller: every function forwards to it (a
 * failed check "this->mixer != NULL" when there is none). For G_IMPLEMENT_INTERFACE. */
void pmf_pulsemixer_ctrl_interface_init(gpointer g_iface, gpointer iface_data);

/* The implements-interface check of the module's elements: the mixer while a controller
 * exists, the property probe while a probe exists. For G_IMPLEMENT_INTERFACE. */
void pmf_pulse_implements_interface_init(gpointer g_iface, gpointer iface_data);

G_END_DECLS
