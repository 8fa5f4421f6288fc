// The colour-balance channel: a labelled control with an integer range.

#include <pmf/interfaces/colorbalancechannel.h>

G_DEFINE_TYPE(PmfColorBalanceChannel, pmf_color_balance_channel, G_TYPE_OBJECT)

namespace {

// May run more than once; the label goes with the first run.
void dispose(GObject *object) noexcept {
  PmfColorBalanceChannel *channel = PMF_COLOR_BALANCE_CHANNEL(object);
  g_clear_pointer(&channel->label, g_free);
  G_OBJECT_CLASS(pmf_color_balance_channel_parent_class)->dispose(object);
}

}  // namespace

static void pmf_color_balance_channel_class_init(PmfColorBalanceChannelClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  g_signal_new("value-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
               G_STRUCT_OFFSET(PmfColorBalanceChannelClass, value_changed), nullptr, nullptr,
               nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
}

static void pmf_color_balance_channel_init(PmfColorBalanceChannel *channel) {
  channel->label = nullptr;
  channel->min_value = 0;
  channel->max_value = 0;
}
