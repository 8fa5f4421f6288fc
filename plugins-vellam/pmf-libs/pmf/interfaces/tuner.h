/* PmfTuner: the inputs ("channels"), video standards ("norms"), tuning frequency and signal
 * strength of a capture element.
 *
 * An element that implements it also implements PmfImplementsInterface, which says whether
 * the tuner is usable now. The lists, channels and norms belong to the element; callers
 * neither free nor change them. The element announces changes with the notification functions
 * below, which emit the interface's signals on the element (and, for frequency and signal,
 * the channel's own signals).
 *
 * Threads: the functions run in the caller's thread; the signals are emitted in the thread
 * that calls the notification. */
#pragma once

#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/tunerchannel.h>
#include <pmf/interfaces/tunernorm.h>

G_BEGIN_DECLS

typedef struct _PmfTuner PmfTuner;
typedef struct _PmfTunerClass PmfTunerClass;

#define PMF_TYPE_TUNER (pmf_tuner_get_type())
#define PMF_TUNER(obj) \
  (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TUNER, PmfTuner))
#define PMF_IS_TUNER(obj) (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TUNER))
#define PMF_TUNER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_TUNER, PmfTunerClass))

struct _PmfTunerClass {
  GTypeInterface klass;

  const GList *(*list_channels)(PmfTuner *tuner);
  void (*set_channel)(PmfTuner *tuner, PmfTunerChannel *channel);
  PmfTunerChannel *(*get_channel)(PmfTuner *tuner);

  const GList *(*list_norms)(PmfTuner *tuner);
  void (*set_norm)(PmfTuner *tuner, PmfTunerNorm *norm);
  PmfTunerNorm *(*get_norm)(PmfTuner *tuner);

  /* frequencies in Hz */
  void (*set_frequency)(PmfTuner *tuner, PmfTunerChannel *channel, gulong frequency);
  gulong (*get_frequency)(PmfTuner *tuner, PmfTunerChannel *channel);
  gint (*signal_strength)(PmfTuner *tuner, PmfTunerChannel *channel);

  /* class handlers of the signals "channel-changed", "norm-changed", "frequency-changed"
   * and "signal-changed" */
  void (*channel_changed)(PmfTuner *tuner, PmfTunerChannel *channel);
  void (*norm_changed)(PmfTuner *tuner, PmfTunerNorm *norm);
  void (*frequency_changed)(PmfTuner *tuner, PmfTunerChannel *channel, gulong frequency);
  void (*signal_changed)(PmfTuner *tuner, PmfTunerChannel *channel, gint signal);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_tuner_get_type(void);

/* The element's channels and norms (transfer none), or NULL. */
const GList *pmf_tuner_list_channels(PmfTuner *tuner);
void pmf_tuner_set_channel(PmfTuner *tuner, PmfTunerChannel *channel);
/* The current channel (transfer none), or NULL. */
PmfTunerChannel *pmf_tuner_get_channel(PmfTuner *tuner);
/* The channel whose label is |channel| (transfer none), or NULL. */
PmfTunerChannel *pmf_tuner_find_channel_by_name(PmfTuner *tuner, const gchar *channel);

const GList *pmf_tuner_list_norms(PmfTuner *tuner);
void pmf_tuner_set_norm(PmfTuner *tuner, PmfTunerNorm *norm);
/* The current norm (transfer none), or NULL. */
PmfTunerNorm *pmf_tuner_get_norm(PmfTuner *tuner);
/* The norm whose label is |norm| (transfer none), or NULL. */
PmfTunerNorm *pmf_tuner_find_norm_by_name(PmfTuner *tuner, const gchar *norm);

/* Frequency and signal of a channel with PMF_TUNER_CHANNEL_FREQUENCY (a critical for another
 * channel); 0 when the element cannot tell. */
void pmf_tuner_set_frequency(PmfTuner *tuner, PmfTunerChannel *channel, gulong frequency);
gulong pmf_tuner_get_frequency(PmfTuner *tuner, PmfTunerChannel *channel);
gint pmf_tuner_signal_strength(PmfTuner *tuner, PmfTunerChannel *channel);

/* Notifications, for implementations: "channel-changed" and "norm-changed" on the element;
 * "frequency-changed" and "signal-changed" on the element, then on the channel. */
void pmf_tuner_channel_changed(PmfTuner *tuner, PmfTunerChannel *channel);
void pmf_tuner_norm_changed(PmfTuner *tuner, PmfTunerNorm *norm);
void pmf_tuner_frequency_changed(PmfTuner *tuner, PmfTunerChannel *channel, gulong frequency);
void pmf_tuner_signal_changed(PmfTuner *tuner, PmfTunerChannel *channel, gint signal);

G_END_DECLS
