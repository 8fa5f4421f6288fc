/* The tuner interface of the video4linux2 elements on their device record: inputs as tuner
 * channels (PmfV4l2TunerChannel), video standards as norms (PmfV4l2TunerNorm), the tuner's
 * frequency and signal strength.
 *
 * Threads: application thread, through the element's tuner interface; no lock taken. */
#pragma once

#include <pmf/interfaces/tuner.h>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

G_BEGIN_DECLS

#define PMF_TYPE_V4L2_TUNER_CHANNEL (pmf_v4l2_tuner_channel_get_type())
#define PMF_V4L2_TUNER_CHANNEL(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_V4L2_TUNER_CHANNEL, PmfV4l2TunerChannel))
#define PMF_TYPE_V4L2_TUNER_NORM (pmf_v4l2_tuner_norm_get_type())
#define PMF_V4L2_TUNER_NORM(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_V4L2_TUNER_NORM, PmfV4l2TunerNorm))

typedef struct {
  PmfTunerChannel parent;
  guint32 index; /* the device's input index */
  guint32 tuner; /* the tuner index of that input */
  guint32 audio; /* the first audio input of that input */
} PmfV4l2TunerChannel;

typedef struct {
  PmfTunerChannelClass parent;
} PmfV4l2TunerChannelClass;

typedef struct {
  PmfTunerNorm parent;
  v4l2_std_id index; /* the standard id set of the norm */
} PmfV4l2TunerNorm;

typedef struct {
  PmfTunerNormClass parent;
} PmfV4l2TunerNormClass;

GType pmf_v4l2_tuner_channel_get_type(void);
GType pmf_v4l2_tuner_norm_get_type(void);

const GList *pmf_v4l2_tuner_list_channels(PmfV4l2Object *v4l2object);
gboolean pmf_v4l2_tuner_set_channel(PmfV4l2Object *v4l2object, PmfTunerChannel *channel);
PmfTunerChannel *pmf_v4l2_tuner_get_channel(PmfV4l2Object *v4l2object);
const GList *pmf_v4l2_tuner_list_norms(PmfV4l2Object *v4l2object);
gboolean pmf_v4l2_tuner_set_norm(PmfV4l2Object *v4l2object, PmfTunerNorm *norm);
gboolean pmf_v4l2_tuner_set_norm_and_notify(PmfV4l2Object *v4l2object, PmfTunerNorm *norm);
PmfTunerNorm *pmf_v4l2_tuner_get_norm(PmfV4l2Object *v4l2object);
PmfTunerNorm *pmf_v4l2_tuner_get_norm_by_std_id(PmfV4l2Object *v4l2object, v4l2_std_id id);
v4l2_std_id pmf_v4l2_tuner_get_std_id_by_norm(PmfV4l2Object *v4l2object, PmfTunerNorm *norm);
gboolean pmf_v4l2_tuner_set_frequency(PmfV4l2Object *v4l2object, PmfTunerChannel *channel,
                                      gulong frequency);
gboolean pmf_v4l2_tuner_set_frequency_and_notify(PmfV4l2Object *v4l2object,
                                                 PmfTunerChannel *channel, gulong frequency);
gulong pmf_v4l2_tuner_get_frequency(PmfV4l2Object *v4l2object, PmfTunerChannel *channel);
gint pmf_v4l2_tuner_signal_strength(PmfV4l2Object *v4l2object, PmfTunerChannel *channel);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::v4l2 {

// Fills an element's tuner interface with functions that act on the device record
// |ObjectOf| gives for the element (the video source and the radio share them).
template <PmfV4l2Object *(*ObjectOf)(gpointer element)>
void install_tuner(PmfTunerClass *klass) {
  klass->list_channels = [](PmfTuner *t) noexcept {
    return pmf_v4l2_tuner_list_channels(ObjectOf(t));
  };
  klass->set_channel = [](PmfTuner *t, PmfTunerChannel *c) noexcept {
    pmf_v4l2_tuner_set_channel(ObjectOf(t), c);
  };
  klass->get_channel = [](PmfTuner *t) noexcept { return pmf_v4l2_tuner_get_channel(ObjectOf(t)); };
  klass->list_norms = [](PmfTuner *t) noexcept { return pmf_v4l2_tuner_list_norms(ObjectOf(t)); };
  klass->set_norm = [](PmfTuner *t, PmfTunerNorm *n) noexcept {
    pmf_v4l2_tuner_set_norm(ObjectOf(t), n);
  };
  klass->get_norm = [](PmfTuner *t) noexcept { return pmf_v4l2_tuner_get_norm(ObjectOf(t)); };
  klass->set_frequency = [](PmfTuner *t, PmfTunerChannel *c, gulong f) noexcept {
    pmf_v4l2_tuner_set_frequency(ObjectOf(t), c, f);
  };
  klass->get_frequency = [](PmfTuner *t, PmfTunerChannel *c) noexcept {
    return pmf_v4l2_tuner_get_frequency(ObjectOf(t), c);
  };
  klass->signal_strength = [](PmfTuner *t, PmfTunerChannel *c) noexcept {
    return pmf_v4l2_tuner_signal_strength(ObjectOf(t), c);
  };
}

}  // namespace pmf::v4l2
#endif
