// The tuner channel: one input of a tuner device.

#include <pmf/interfaces/tunerchannel.h>

// Defines the GObject class of a channel: a record that its creator fills in, plus two signals
// that others emit on it by name. The macro also supplies the parent class pointer through which
// dispose chains up.
G_DEFINE_TYPE(PmfTunerChannel, pmf_tuner_channel, G_TYPE_OBJECT)

namespace {

// May run more than once; the label goes with the first run.
void dispose(GObject *object) noexcept {
  PmfTunerChannel *channel = PMF_TUNER_CHANNEL(object);
  // Sets the field to NULL as well as freeing it, so a repeated dispose frees nothing twice. The
  // label must come from a GLib allocator such as g_strdup.
  g_clear_pointer(&channel->label, g_free);
  G_OBJECT_CLASS(pmf_tuner_channel_parent_class)->dispose(object);
}

}  // namespace

static void pmf_tuner_channel_class_init(PmfTunerChannelClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  g_signal_new("frequency-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
               G_STRUCT_OFFSET(PmfTunerChannelClass, frequency_changed), nullptr, nullptr, nullptr,
               G_TYPE_NONE, 1, G_TYPE_ULONG);
  g_signal_new("signal-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
               G_STRUCT_OFFSET(PmfTunerChannelClass, signal_changed), nullptr, nullptr, nullptr,
               G_TYPE_NONE, 1, G_TYPE_INT);
}

static void pmf_tuner_channel_init(PmfTunerChannel *channel) {
  channel->label = nullptr;
  // Without flags the tuner's frequency and signal-strength calls refuse the channel until its
  // creator sets PMF_TUNER_CHANNEL_FREQUENCY.
  channel->flags = PmfTunerChannelFlags(0);
  channel->freq_multiplicator = 0;
  channel->min_frequency = 0;
  channel->max_frequency = 0;
  channel->min_signal = 0;
  channel->max_signal = 0;
}
