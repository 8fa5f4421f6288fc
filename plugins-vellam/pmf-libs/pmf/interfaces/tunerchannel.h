/* PmfTunerChannel: one input (or output) of a tuner device, as the tuner interface hands it
 * out: its name, what it is and can do, its frequency and signal-strength ranges.
 *
 * The element creates its channels with g_object_new of this type or a subtype (which adds
 * the device's own indexes) and fills the fields; the channels belong to the element. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  PMF_TUNER_CHANNEL_INPUT = (1 << 0),
  PMF_TUNER_CHANNEL_OUTPUT = (1 << 1),
  PMF_TUNER_CHANNEL_FREQUENCY = (1 << 2), /* the input has a tuner whose frequency can be set */
  PMF_TUNER_CHANNEL_AUDIO = (1 << 3)
} PmfTunerChannelFlags;

#define PMF_TUNER_CHANNEL_HAS_FLAG(channel, flag) ((channel)->flags & (flag))

typedef struct _PmfTunerChannel PmfTunerChannel;
typedef struct _PmfTunerChannelClass PmfTunerChannelClass;

#define PMF_TYPE_TUNER_CHANNEL (pmf_tuner_channel_get_type())
#define PMF_TUNER_CHANNEL(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TUNER_CHANNEL, PmfTunerChannel))
#define PMF_TUNER_CHANNEL_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_TUNER_CHANNEL, PmfTunerChannelClass))
#define PMF_IS_TUNER_CHANNEL(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TUNER_CHANNEL))
#define PMF_IS_TUNER_CHANNEL_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_TUNER_CHANNEL))

struct _PmfTunerChannel {
  GObject parent;

  /*< public >*/
  gchar *label; /* the input's name, owned by the channel */
  PmfTunerChannelFlags flags;
  gfloat freq_multiplicator; /* Hz per device frequency unit */
  gulong min_frequency;      /* tunable range, in Hz */
  gulong max_frequency;
  gint min_signal; /* range of the signal-strength readings */
  gint max_signal;
};

struct _PmfTunerChannelClass {
  GObjectClass parent;

  /* class handlers of the signals "frequency-changed" and "signal-changed" */
  void (*frequency_changed)(PmfTunerChannel *channel, gulong frequency);
  void (*signal_changed)(PmfTunerChannel *channel, gint signal);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_tuner_channel_get_type(void);

G_END_DECLS
