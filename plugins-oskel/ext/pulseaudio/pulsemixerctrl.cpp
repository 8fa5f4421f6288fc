// The mixer of one PulseAudio sink or source and its "Master" track.
#include "plugins-oskel/ext/pulseaudio/pulsemixerctrl.h"

#include <algorithm>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Keeps a local copy of one device's volume and mute state in step with the server. Opening
// connects, subscribes to changes and queries the device, and only then creates the track and
// attaches the controller to its object. Setters change the copy under the main loop's lock and
// arm a timer, whose callback sends the latest values. In the other direction a change event
// triggers a query, and device_info stores the answer and notifies the mixer. The loop's lock
// guards this shared state; opening and closing touch it without the lock only while no loop runs.
#define PMF_CAT_DEFAULT pmf_pulse_debug

G_DEFINE_TYPE(PmfPulseMixerTrack, pmf_pulsemixer_track, PMF_TYPE_MIXER_TRACK)

static void pmf_pulsemixer_track_class_init(PmfPulseMixerTrackClass *) {}

static void pmf_pulsemixer_track_init(PmfPulseMixerTrack *track) {
  track->control = nullptr;
}

namespace {

using pmf::pulseaudio::context_error;
using pmf::pulseaudio::context_is_good;
using pmf::pulseaudio::MainLoopLock;

// A write this long after the last change sends it.
constexpr pa_usec_t kWriteDelayUs = 50000;

GQuark ctrl_quark() {
  static const GQuark quark = g_quark_from_static_string("pmf-pulse-mixer-ctrl");
  return quark;
}

PmfMixer *mixer_of(PmfPulseMixerCtrl *c) {
  // The element implements the mixer; its availability check may still say no while the
  // controller is being made.
  return reinterpret_cast<PmfMixer *>(c->object);
}

// Touches the mute bit alone, so the input, output, master and record flags set by
// pmf_pulsemixer_track_new survive.
void set_mute_flag(PmfMixerTrack *track, bool muted) {
  if (muted)
    track->flags = PmfMixerTrackFlags(track->flags | PMF_MIXER_TRACK_MUTE);
  else
    track->flags = PmfMixerTrackFlags(track->flags & ~PMF_MIXER_TRACK_MUTE);
}

// The answer to a sink or source query. Main-loop thread.
template <typename Info>
void device_info(PmfPulseMixerCtrl *c, const Info *info, int eol, PmfPulseMixerType type) {
  pmf::pulseaudio::assert_in_mainloop(c->mainloop);
  // The queries sent by open_locked are not counted, so the test keeps their answers from taking
  // the counter below zero.
  if (c->outstandig_queries > 0)
    c->outstandig_queries--;
  if (c->ignore_queries > 0) {
    c->ignore_queries--;
    return;
  }
  // A write is pending: the server's state predates it.
  if (c->time_event)
    return;
  // A failed query, for example for a name the server does not know, arrives as a negative |eol|
  // without info. The waiter in open_locked then sees operation_success as FALSE.
  if (eol < 0 && !info) {
    c->operation_success = FALSE;
    pa_threaded_mainloop_signal(c->mainloop, 0);
    return;
  }
  // A successful query ends with a further call that has a positive |eol| and no info. It must
  // leave the result of the call before it alone.
  if (eol != 0 || !info)
    return;

  g_free(c->name);
  c->name = g_strdup(info->name);
  g_free(c->description);
  c->description = g_strdup(info->description);
  c->index = info->index;
  c->channel_map = info->channel_map;
  // Compared before the copy is overwritten. When the server reports just what set_volume stored,
  // the two are equal and no notification goes out.
  const bool volume_changed = !pa_cvolume_equal(&c->volume, &info->volume);
  c->volume = info->volume;
  c->type = type;
  const bool old_mute = c->muted;
  c->muted = info->mute ? TRUE : FALSE;
  if (c->track)
    set_mute_flag(c->track, c->muted);
  c->operation_success = TRUE;
  // The woken waiter needs the loop's lock, which this thread holds throughout the callback, so it
  // cannot see the fields half updated.
  pa_threaded_mainloop_signal(c->mainloop, 0);

  // There is no track until open_locked has finished its queries, so the first answer fills the
  // fields without a notification.
  if (volume_changed && c->track) {
    PMF_LOG_OBJECT(c->object, "Sending volume change notification");
    gint volumes[PA_CHANNELS_MAX];
    for (unsigned i = 0; i < c->volume.channels; i++)
      volumes[i] = gint(c->volume.values[i]);
    pmf_mixer_volume_changed(mixer_of(c), c->track, volumes);
  }
  if (old_mute != bool(c->muted) && c->track) {
    PMF_LOG_OBJECT(c->object, "Sending mute toggled notification");
    pmf_mixer_mute_toggled(mixer_of(c), c->track, c->muted);
  }
}

// The type passed here and in source_info_cb is what turns PMF_PULSEMIXER_UNKNOWN into the kind of
// device that answered.
void sink_info_cb(pa_context *, const pa_sink_info *info, int eol, void *userdata) noexcept {
  device_info(static_cast<PmfPulseMixerCtrl *>(userdata), info, eol, PMF_PULSEMIXER_SINK);
}

void source_info_cb(pa_context *, const pa_source_info *info, int eol, void *userdata) noexcept {
  device_info(static_cast<PmfPulseMixerCtrl *>(userdata), info, eol, PMF_PULSEMIXER_SOURCE);
}

// Change events carry only an index and no new state, so the device is queried again. Until the
// first answer c->index is PA_INVALID_INDEX and events for real devices are passed over.
void subscribe_cb(pa_context *context, pa_subscription_event_type_t t, uint32_t idx,
                  void *userdata) noexcept {
  auto *c = static_cast<PmfPulseMixerCtrl *>(userdata);
  pmf::pulseaudio::assert_in_mainloop(c->mainloop);
  if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || idx != c->index)
    return;
  pa_operation *o = c->type == PMF_PULSEMIXER_SINK
                        ? pa_context_get_sink_info_by_index(context, c->index, sink_info_cb, c)
                        : pa_context_get_source_info_by_index(context, c->index, source_info_cb, c);
  if (!o) {
    PMF_WARNING_OBJECT(c->object, "Failed to get sink info: %s", context_error(context));
    return;
  }
  pa_operation_unref(o);
  // Counting after the request is sent is early enough: the answer is delivered on this same
  // thread, after this callback has returned.
  c->outstandig_queries++;
}

// A finished operation may still have been refused by the server. wait_for reports only that it
// finished; operation_success, set here, says whether it worked.
void success_cb(pa_context *, int success, void *userdata) noexcept {
  auto *c = static_cast<PmfPulseMixerCtrl *>(userdata);
  pmf::pulseaudio::assert_in_mainloop(c->mainloop);
  c->operation_success = success ? TRUE : FALSE;
  pa_threaded_mainloop_signal(c->mainloop, 0);
}

// The deferred write. Main-loop thread.
void time_event_cb(pa_mainloop_api *api, pa_time_event *e, const struct timeval *,
                   void *userdata) noexcept {
  auto *c = static_cast<PmfPulseMixerCtrl *>(userdata);
  pmf::pulseaudio::assert_in_mainloop(c->mainloop);
  if (c->update_volume) {
    pa_operation *o = c->type == PMF_PULSEMIXER_SINK
                          ? pa_context_set_sink_volume_by_index(c->context, c->index, &c->volume,
                                                                nullptr, nullptr)
                          : pa_context_set_source_volume_by_index(c->context, c->index, &c->volume,
                                                                  nullptr, nullptr);
    if (!o)
      PMF_WARNING_OBJECT(c->object, "Failed to set device volume: %s", context_error(c->context));
    else
      pa_operation_unref(o);
    // Cleared even when the request could not be sent: that change is logged and dropped, not
    // tried again.
    c->update_volume = FALSE;
  }
  if (c->update_mute) {
    pa_operation *o =
        c->type == PMF_PULSEMIXER_SINK
            ? pa_context_set_sink_mute_by_index(c->context, c->index, c->muted, nullptr, nullptr)
            : pa_context_set_source_mute_by_index(c->context, c->index, c->muted, nullptr, nullptr);
    if (!o)
      PMF_WARNING_OBJECT(c->object, "Failed to set device mute: %s", context_error(c->context));
    else
      pa_operation_unref(o);
    c->update_mute = FALSE;
  }
  // Answers to queries sent before the write describe the device before it.
  c->ignore_queries = c->outstandig_queries;
  g_assert(c->time_event == e);
  // Clearing the pointer along with the event matters twice: restart_time_event can arm a new
  // timer, and device_info stops discarding answers.
  api->time_free(e);
  c->time_event = nullptr;
}

void restart_time_event(PmfPulseMixerCtrl *c)
    PMF_REQUIRES(pmf::pulseaudio::MainLoopMutex::of(c->mainloop)) {
  // A running timer is not pushed back, so a steady stream of changes cannot hold off the write.
  // With changes at 0, 20 and 40 ms, one write goes out at about 50 ms and carries the values of
  // the last.
  if (c->time_event)
    return;
  struct timeval tv;
  pa_timeval_add(pa_gettimeofday(&tv), kWriteDelayUs);
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(c->mainloop);
  c->time_event = api->time_new(api, &tv, time_event_cb, c);
}

// Waits for |o| (NULL when it could not be sent); FALSE when the connection went bad, which
// is logged as "Not connected". Lock held.
bool wait_for(PmfPulseMixerCtrl *c, pa_operation *o)
    PMF_REQUIRES(pmf::pulseaudio::MainLoopMutex::of(c->mainloop)) {
  // The request was sent under the lock still held here, so its callback cannot have run yet and
  // this reset cannot wipe out its result.
  c->operation_success = FALSE;
  if (!pmf::pulseaudio::wait_operation(c->mainloop, o,
                                       [c] { return context_is_good(c->context); })) {
    PMF_WARNING_OBJECT(c->object, "Not connected: %s", context_error(c->context));
    return false;
  }
  return true;
}

// Steps 2 to 5 of opening, lock held.
bool open_locked(PmfPulseMixerCtrl *c, const gchar *client, PmfElement *report,
                 gboolean *report_posted)
    PMF_REQUIRES(pmf::pulseaudio::MainLoopMutex::of(c->mainloop)) {
  pmf::pulseaudio::Connection connection =
      pmf::pulseaudio::connect_context(c->mainloop, client, c->server);
  if (!connection.context) {
    using pmf::pulseaudio::ConnectFailure;
    switch (connection.failure) {
      case ConnectFailure::kCreate:
        PMF_WARNING_OBJECT(c->object, "Failed to create context");
        break;
      case ConnectFailure::kConnect:
        PMF_WARNING_OBJECT(c->object, "Failed to connect context: %s", connection.error.c_str());
        break;
      default:
        PMF_WARNING_OBJECT(c->object, "Not connected: %s", connection.error.c_str());
        break;
    }
    // A caller that passes |report| must pass |report_posted| too. Only a failed connection is
    // posted on the element; the later failures in this function are just logged and leave the
    // flag as it was.
    if (report) {
      pmf::pulseaudio::post_connect_failure(report, connection);
      *report_posted = TRUE;
    }
    return false;
  }
  // From here the controller owns the context. The failure returns below leave it in place for
  // pmf_pulsemixer_ctrl_free to release.
  c->context = connection.context;
  pa_context_set_subscribe_callback(c->context, subscribe_cb, c);

  // Subscribing comes before the device query, so a change made after the query's answer still
  // raises an event.
  pa_operation *o = pa_context_subscribe(
      c->context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
      success_cb, c);
  if (!o) {
    PMF_WARNING_OBJECT(c->object, "Failed to subscribe to events: %s", context_error(c->context));
    return false;
  }
  if (!wait_for(c, o))
    return false;
  if (!c->operation_success) {
    PMF_WARNING_OBJECT(c->object, "Failed to subscribe to events: %s", context_error(c->context));
    return false;
  }

  // An unknown type tries the sinks first. If one answers, device_info sets c->type to
  // PMF_PULSEMIXER_SINK and the source query below is skipped; if none has the name, the type
  // stays unknown and the sources are asked.
  if (c->type == PMF_PULSEMIXER_UNKNOWN || c->type == PMF_PULSEMIXER_SINK) {
    PMF_WARNING_OBJECT(c->object, "Get info for '%s'", c->device);
    o = pa_context_get_sink_info_by_name(c->context, c->device, sink_info_cb, c);
    if (!o) {
      PMF_WARNING_OBJECT(c->object, "Failed to get sink info: %s", context_error(c->context));
      return false;
    }
    if (!wait_for(c, o))
      return false;
    // A missing sink is an error only when a sink was asked for. With an unknown type
    // PA_ERR_NOENTITY just means that the name may belong to a source, while other errors end the
    // opening.
    if (!c->operation_success &&
        (c->type == PMF_PULSEMIXER_SINK || pa_context_errno(c->context) != PA_ERR_NOENTITY)) {
      PMF_WARNING_OBJECT(c->object, "Failed to get sink info: %s", context_error(c->context));
      return false;
    }
  }
  if (c->type == PMF_PULSEMIXER_UNKNOWN || c->type == PMF_PULSEMIXER_SOURCE) {
    o = pa_context_get_source_info_by_name(c->context, c->device, source_info_cb, c);
    if (!o) {
      PMF_WARNING_OBJECT(c->object, "Failed to get source info: %s", context_error(c->context));
      return false;
    }
    if (!wait_for(c, o))
      return false;
    if (!c->operation_success) {
      PMF_WARNING_OBJECT(c->object, "Failed to get source info: %s", context_error(c->context));
      return false;
    }
  }
  // Made last because the track copies the channel count, type and mute state that the answer
  // supplied.
  c->track = pmf_pulsemixer_track_new(c);
  c->tracklist = g_list_append(c->tracklist, c->track);
  return true;
}

// The guard of the track calls: for NULL or a track of another controller the setters change
// nothing and get_volume leaves the caller's array unwritten.
bool is_own_track(PmfPulseMixerCtrl *c, PmfMixerTrack *track)
    PMF_REQUIRES(pmf::pulseaudio::MainLoopMutex::of(c->mainloop)) {
  return track && track == c->track;
}

// No other thread sees |c| yet (its main loop does not run): the fields are set without the
// loop's lock.
void init_device_fields(PmfPulseMixerCtrl *c,
                        PmfPulseMixerType type) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pa_cvolume_mute(&c->volume, PA_CHANNELS_MAX);
  pa_channel_map_init(&c->channel_map);
  // No real device has this index, so subscribe_cb matches nothing before the first answer.
  c->index = PA_INVALID_INDEX;
  c->type = type;
}

}  // namespace

PmfMixerTrack *pmf_pulsemixer_track_new(PmfPulseMixerCtrl *c) {
  g_return_val_if_fail(c != NULL, NULL);
  auto *pt = static_cast<PmfPulseMixerTrack *>(
      g_object_new(PMF_TYPE_PULSEMIXER_TRACK, "untranslated-label", "Master", "index", 0, NULL));
  // A plain back pointer without a reference; pmf_pulsemixer_ctrl_free clears it, as others may
  // keep the track longer than the controller lives.
  pt->control = c;
  PmfMixerTrack *track = &pt->parent;
  g_free(track->label);
  track->label = g_strdup("Master");
  track->num_channels = c->channel_map.channels;
  track->min_volume = 0;
  track->max_volume = gint(PA_VOLUME_NORM);
  track->flags = c->type == PMF_PULSEMIXER_SINK
                     ? PmfMixerTrackFlags(PMF_MIXER_TRACK_OUTPUT | PMF_MIXER_TRACK_MASTER)
                     : PmfMixerTrackFlags(PMF_MIXER_TRACK_INPUT | PMF_MIXER_TRACK_RECORD);
  set_mute_flag(track, c->muted);
  return track;
}

PmfPulseMixerCtrl *pmf_pulsemixer_ctrl_new(GObject *object, const gchar *server,
                                           const gchar *device, PmfPulseMixerType type,
                                           PmfElement *report, gboolean *report_posted) {
  g_return_val_if_fail(G_TYPE_CHECK_INSTANCE_TYPE((object), PMF_TYPE_MIXER), NULL);
  PMF_DEBUG_OBJECT(object, "new mixer ctrl for %s", device ? device : "(NULL)");
  auto *c = g_new0(PmfPulseMixerCtrl, 1);
  // This reference keeps the object alive as long as the controller, so the owner must free the
  // controller explicitly and not wait for the object's finalisation.
  c->object = G_OBJECT(g_object_ref(object));
  c->server = g_strdup(server);
  c->device = g_strdup(device);
  init_device_fields(c, type);

  PMF_DEBUG_OBJECT(object, "ctrl open");
  c->mainloop = pmf::pulseaudio::start_mainloop();
  if (!c->mainloop) {
    PMF_WARNING_OBJECT(object, "Failed to create main loop");
    pmf_pulsemixer_ctrl_free(c);
    return nullptr;
  }
  gchar *client = pmf_pulse_client_name();
  bool opened;
  {
    MainLoopLock lock(c->mainloop);
    opened = open_locked(c, client, report, report_posted);
  }
  g_free(client);
  // The lock's scope has ended by now, as it must: freeing stops the loop, which has to be done
  // without its lock.
  if (!opened) {
    pmf_pulsemixer_ctrl_free(c);
    return nullptr;
  }
  // Attached only after a successful opening, so pmf_pulsemixer_ctrl_of never returns a half-open
  // controller. No destroy function is given: the object does not own it.
  g_object_set_qdata(object, ctrl_quark(), c);
  return c;
}

// The main loop is stopped and freed first: no other thread sees the fields any more.
void pmf_pulsemixer_ctrl_free(PmfPulseMixerCtrl *c) PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_return_if_fail(c != NULL);
  PMF_DEBUG_OBJECT(c->object, "ctrl close");
  // Must come before the fields are released, since callbacks on the loop's thread use them. A
  // change still waiting for its timer is not sent.
  pmf::pulseaudio::close_connection(&c->mainloop, &c->context);
  // The event belonged to the loop and went with it, so only the pointer is left to clear.
  c->time_event = nullptr;
  // After a failed opening |c| was never attached, and a different controller on the object must
  // stay.
  if (g_object_get_qdata(c->object, ctrl_quark()) == c)
    g_object_set_qdata(c->object, ctrl_quark(), nullptr);
  // Frees the list links only; the one reference to the track is dropped below.
  g_list_free(c->tracklist);
  if (c->track) {
    PMF_PULSEMIXER_TRACK(c->track)->control = nullptr;
    g_object_unref(c->track);
  }
  g_free(c->name);
  g_free(c->description);
  g_free(c->server);
  g_free(c->device);
  g_object_unref(c->object);
  g_free(c);
}

// The list stays the controller's own and must not be freed by the caller. It is built once during
// opening and does not change until the controller is freed, so no lock is taken.
const GList *pmf_pulsemixer_ctrl_list_tracks(PmfPulseMixerCtrl *c) {
  g_return_val_if_fail(c != NULL, NULL);
  return c->tracklist;
}

void pmf_pulsemixer_ctrl_set_volume(PmfPulseMixerCtrl *c, PmfMixerTrack *track, gint *volumes) {
  g_return_if_fail(c != NULL);
  g_return_if_fail(volumes != NULL);
  MainLoopLock lock(c->mainloop);
  if (!is_own_track(c, track))
    return;
  pa_cvolume v;
  v.channels = c->channel_map.channels;
  // |volumes| must hold one entry per channel of the device. The clamp works in 64 bits because
  // the input is signed and the limit unsigned: -5 becomes 0, and values above PA_VOLUME_NORM, the
  // track's stated maximum, pass through.
  for (unsigned i = 0; i < v.channels; i++)
    v.values[i] = pa_volume_t(std::clamp<gint64>(volumes[i], 0, PA_VOLUME_MAX));
  c->volume = v;
  c->update_volume = TRUE;
  restart_time_event(c);
}

// Reads the local copy without asking the server, so a volume just set is returned even before it
// has been sent.
void pmf_pulsemixer_ctrl_get_volume(PmfPulseMixerCtrl *c, PmfMixerTrack *track, gint *volumes) {
  g_return_if_fail(c != NULL);
  g_return_if_fail(volumes != NULL);
  MainLoopLock lock(c->mainloop);
  if (!is_own_track(c, track))
    return;
  for (unsigned i = 0; i < c->channel_map.channels; i++)
    volumes[i] = gint(c->volume.values[i]);
}

void pmf_pulsemixer_ctrl_set_mute(PmfPulseMixerCtrl *c, PmfMixerTrack *track, gboolean mute) {
  g_return_if_fail(c != NULL);
  MainLoopLock lock(c->mainloop);
  if (!is_own_track(c, track))
    return;
  c->muted = mute ? TRUE : FALSE;
  c->update_mute = TRUE;
  // The flag changes at once, ahead of the deferred write, so readers of the track see the new
  // state immediately.
  set_mute_flag(track, c->muted);
  restart_time_event(c);
}

void pmf_pulsemixer_ctrl_set_record(PmfPulseMixerCtrl *, PmfMixerTrack *, gboolean) {}

PmfMixerFlags pmf_pulsemixer_ctrl_get_mixer_flags(PmfPulseMixerCtrl *) {
  // Tells users of the mixer that they need not poll: device_info announces volume and mute
  // changes by itself.
  return PMF_MIXER_FLAG_AUTO_NOTIFICATIONS;
}

PmfPulseMixerType pmf_pulsemixer_ctrl_get_device_type(PmfPulseMixerCtrl *c) {
  g_return_val_if_fail(c != NULL, PMF_PULSEMIXER_UNKNOWN);
  MainLoopLock lock(c->mainloop);
  return c->type;
}

// Copied under the lock because device_info frees and replaces the string on the loop's thread.
// The caller frees the copy with g_free.
gchar *pmf_pulsemixer_ctrl_dup_description(PmfPulseMixerCtrl *c) {
  g_return_val_if_fail(c != NULL, NULL);
  MainLoopLock lock(c->mainloop);
  return g_strdup(c->description);
}

PmfPulseMixerCtrl *pmf_pulsemixer_ctrl_of(gpointer object) {
  return static_cast<PmfPulseMixerCtrl *>(g_object_get_qdata(G_OBJECT(object), ctrl_quark()));
}
