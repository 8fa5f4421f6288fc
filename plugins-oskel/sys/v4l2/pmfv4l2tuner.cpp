// The tuner interface of the video4linux2 elements on their device record.
#include "plugins-oskel/sys/v4l2/pmfv4l2tuner.h"

#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

// Implements the tuner operations on the device record's lists of channels and norms, which
// v4l2_calls.cpp fills when the device opens and empties when it closes. Setters check that the
// device is open and that the object passed is in the record's list, then issue the device
// request, and notify the element's tuner interface once the request has succeeded. Getters ask
// the device for its current input or standard and map the answer back to a list entry. Frequency
// and signal strength are passed on for the channel that is the current input.
#define PMF_CAT_DEFAULT pmf_v4l2_debug

G_DEFINE_TYPE(PmfV4l2TunerChannel, pmf_v4l2_tuner_channel, PMF_TYPE_TUNER_CHANNEL)
G_DEFINE_TYPE(PmfV4l2TunerNorm, pmf_v4l2_tuner_norm, PMF_TYPE_TUNER_NORM)

static void pmf_v4l2_tuner_channel_class_init(PmfV4l2TunerChannelClass *) {}

// G_MAXUINT32 means "not set". fill_channels() always sets the index, but the tuner keeps this
// value for an input that is not a tuner, and so does the audio index for an input without an
// audio set.
static void pmf_v4l2_tuner_channel_init(PmfV4l2TunerChannel *channel) {
  channel->index = G_MAXUINT32;
  channel->tuner = G_MAXUINT32;
  channel->audio = G_MAXUINT32;
}

static void pmf_v4l2_tuner_norm_class_init(PmfV4l2TunerNormClass *) {}

// An empty standard set shares no bit with any id, so the lookup by id cannot return a norm that
// has not been filled in.
static void pmf_v4l2_tuner_norm_init(PmfV4l2TunerNorm *norm) {
  norm->index = 0;
}

namespace {

// Compares pointers, not labels or indexes: the channel has to be the very object held in the
// record's list.
bool contains_channel(PmfV4l2Object *v4l2object, PmfTunerChannel *channel) {
  return g_list_find(v4l2object->channels, channel) != nullptr;
}

bool contains_norm(PmfV4l2Object *v4l2object, PmfTunerNorm *norm) {
  return g_list_find(v4l2object->norms, norm) != nullptr;
}

// Whether |channel| is the element's current input.
bool is_current_input(PmfV4l2Object *v4l2object, PmfV4l2TunerChannel *channel) {
  // A failed query counts as "not current", so callers then leave the tuner alone.
  gint input = 0;
  return v4l2object->get_in_out_func(v4l2object, &input) && guint32(input) == channel->index;
}

}  // namespace

// Hands out the record's own list, not a copy; pmf_v4l2_empty_lists() frees it when the device
// closes.
const GList *pmf_v4l2_tuner_list_channels(PmfV4l2Object *v4l2object) {
  return v4l2object->channels;
}

gboolean pmf_v4l2_tuner_set_channel(PmfV4l2Object *v4l2object, PmfTunerChannel *channel) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), FALSE);
  g_return_val_if_fail(contains_channel(v4l2object, channel), FALSE);
  if (!v4l2object->set_in_out_func(v4l2object, gint(PMF_V4L2_TUNER_CHANNEL(channel)->index)))
    return FALSE;
  pmf_tuner_channel_changed(PMF_TUNER(v4l2object->element), channel);
  return TRUE;
}

// Reads the input from the device on each call, so a switch made elsewhere is seen. Null if the
// query fails or no listed channel has that index.
PmfTunerChannel *pmf_v4l2_tuner_get_channel(PmfV4l2Object *v4l2object) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), nullptr);
  gint input = 0;
  if (!v4l2object->get_in_out_func(v4l2object, &input))
    return nullptr;
  for (GList *l = v4l2object->channels; l; l = l->next)
    if (PMF_V4L2_TUNER_CHANNEL(l->data)->index == guint32(input))
      return PMF_TUNER_CHANNEL(l->data);
  return nullptr;
}

const GList *pmf_v4l2_tuner_list_norms(PmfV4l2Object *v4l2object) {
  return v4l2object->norms;
}

// The frame rates are updated after the standard has been changed, since they can depend on it;
// the hook is optional.
gboolean pmf_v4l2_tuner_set_norm_and_notify(PmfV4l2Object *v4l2object, PmfTunerNorm *norm) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), FALSE);
  g_return_val_if_fail(contains_norm(v4l2object, norm), FALSE);
  if (!pmf_v4l2_set_norm(v4l2object, PMF_V4L2_TUNER_NORM(norm)->index))
    return FALSE;
  pmf_tuner_norm_changed(PMF_TUNER(v4l2object->element), norm);
  if (v4l2object->update_fps_func)
    v4l2object->update_fps_func(v4l2object);
  return TRUE;
}

gboolean pmf_v4l2_tuner_set_norm(PmfV4l2Object *v4l2object, PmfTunerNorm *norm) {
  return pmf_v4l2_tuner_set_norm_and_notify(v4l2object, norm);
}

PmfTunerNorm *pmf_v4l2_tuner_get_norm(PmfV4l2Object *v4l2object) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), nullptr);
  v4l2_std_id norm = 0;
  if (!pmf_v4l2_get_norm(v4l2object, &norm))
    return nullptr;
  return pmf_v4l2_tuner_get_norm_by_std_id(v4l2object, norm);
}

// Returns the first norm in list order that shares at least one bit with the id. With sets 0x0f
// and 0x01 listed in that order, id 0x01 gives the first one; id 0 gives null.
PmfTunerNorm *pmf_v4l2_tuner_get_norm_by_std_id(PmfV4l2Object *v4l2object, v4l2_std_id id) {
  for (GList *l = v4l2object->norms; l; l = l->next)
    if (PMF_V4L2_TUNER_NORM(l->data)->index & id)
      return PMF_TUNER_NORM(l->data);
  return nullptr;
}

// Returns 0, the empty set, for a norm that is not in the list.
v4l2_std_id pmf_v4l2_tuner_get_std_id_by_norm(PmfV4l2Object *v4l2object, PmfTunerNorm *norm) {
  return contains_norm(v4l2object, norm) ? PMF_V4L2_TUNER_NORM(norm)->index : 0;
}

gboolean pmf_v4l2_tuner_set_frequency_and_notify(PmfV4l2Object *v4l2object,
                                                 PmfTunerChannel *channel, gulong frequency) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), FALSE);
  g_return_val_if_fail(PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY), FALSE);
  g_return_val_if_fail(contains_channel(v4l2object, channel), FALSE);
  PmfV4l2TunerChannel *v4l2channel = PMF_V4L2_TUNER_CHANNEL(channel);
  // The frequency is refused, without a message, for a channel that is not the current input.
  if (!is_current_input(v4l2object, v4l2channel))
    return FALSE;
  // Passes the tuner index, which can differ from the input index: input 2 may well use tuner 0.
  if (!pmf_v4l2_set_frequency(v4l2object, gint(v4l2channel->tuner), frequency))
    return FALSE;
  pmf_tuner_frequency_changed(PMF_TUNER(v4l2object->element), channel, frequency);
  return TRUE;
}

gboolean pmf_v4l2_tuner_set_frequency(PmfV4l2Object *v4l2object, PmfTunerChannel *channel,
                                      gulong frequency) {
  return pmf_v4l2_tuner_set_frequency_and_notify(v4l2object, channel, frequency);
}

// 0 stands for a channel that is not the current input as well as for a failed request, because
// the callee writes the result only on success.
gulong pmf_v4l2_tuner_get_frequency(PmfV4l2Object *v4l2object, PmfTunerChannel *channel) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), 0);
  g_return_val_if_fail(PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY), 0);
  g_return_val_if_fail(contains_channel(v4l2object, channel), 0);
  PmfV4l2TunerChannel *v4l2channel = PMF_V4L2_TUNER_CHANNEL(channel);
  gulong frequency = 0;
  if (is_current_input(v4l2object, v4l2channel))
    pmf_v4l2_get_frequency(v4l2object, gint(v4l2channel->tuner), &frequency);
  return frequency;
}

// Follows the same path as the frequency getter; fill_channels() announces the range as 0 to
// 0xffff.
gint pmf_v4l2_tuner_signal_strength(PmfV4l2Object *v4l2object, PmfTunerChannel *channel) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), 0);
  g_return_val_if_fail(PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY), 0);
  g_return_val_if_fail(contains_channel(v4l2object, channel), 0);
  PmfV4l2TunerChannel *v4l2channel = PMF_V4L2_TUNER_CHANNEL(channel);
  gulong signal = 0;
  if (is_current_input(v4l2object, v4l2channel))
    pmf_v4l2_signal_strength(v4l2object, gint(v4l2channel->tuner), &signal);
  return gint(signal);
}
