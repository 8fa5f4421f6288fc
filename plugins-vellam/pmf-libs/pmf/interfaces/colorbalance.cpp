// The colour-balance interface: slots with defaults, availability checks, notifications.

#include <pmf/interfaces/colorbalance.h>

#include <pmf/interfaces/interfaces_private.h>

namespace {

// Checks the instance, then passes each call to the slot in its class's interface record, with a
// fallback where the slot is unset. The record starts from the defaults of base_init, which also
// creates the element's signal. Except for the setter, the public calls on a balance object also
// require that the element can serve the interface now, and report a failed precondition with this
// text. Change notifications go the other way, from the implementation to listeners on the element
// and on the channel.
constexpr const gchar *kIsColorBalance = "PMF_IS_COLOR_BALANCE (balance)";

// Shared by all implementing classes; set when the first of them is initialised, so it is valid
// before an instance can emit.
guint value_changed_signal;

// Runs for every class that implements the interface, before the class's own set-up.
void base_init(gpointer g_class) noexcept {
  // The signal belongs to the interface type, so a second implementing class must not register it
  // again.
  static gboolean signal_created = FALSE;
  if (!signal_created) {
    value_changed_signal =
        g_signal_new("value-changed", G_TYPE_FROM_CLASS(g_class), G_SIGNAL_RUN_LAST,
                     G_STRUCT_OFFSET(PmfColorBalanceClass, value_changed), nullptr, nullptr,
                     nullptr, G_TYPE_NONE, 2, PMF_TYPE_COLOR_BALANCE_CHANNEL, G_TYPE_INT);
    signal_created = TRUE;
  }
  auto *klass = static_cast<PmfColorBalanceClass *>(g_class);
  // A slot the class does not fill stays NULL, which is what the calls below test for.
  klass->balance_type = PMF_COLOR_BALANCE_SOFTWARE;
  klass->list_channels = nullptr;
  klass->set_value = nullptr;
  klass->get_value = nullptr;
}

}  // namespace

GType pmf_color_balance_get_type(void) {
  static gsize type = 0;
  return pmf::interfaces::register_interface_once(
      &type, {"PmfColorBalance", sizeof(PmfColorBalanceClass), base_init, nullptr,
              PMF_TYPE_IMPLEMENTS_INTERFACE});
}

const GList *pmf_color_balance_list_channels(PmfColorBalance *balance) {
  // This macro asks the supported slot too, so an element that implements the interface but cannot
  // serve it now also ends here.
  if (!PMF_IS_COLOR_BALANCE(balance)) {
    pmf::interfaces::precondition_failed(PMF_FUNCTION, kIsColorBalance);
    return nullptr;
  }
  PmfColorBalanceClass *klass = PMF_COLOR_BALANCE_GET_CLASS(balance);
  return klass->list_channels ? klass->list_channels(balance) : nullptr;
}

void pmf_color_balance_set_value(PmfColorBalance *balance, PmfColorBalanceChannel *channel,
                                 gint value) {
  // No availability check: the implementation is asked whatever it says about itself.
  g_return_if_fail(G_TYPE_CHECK_INSTANCE_TYPE(balance, PMF_TYPE_COLOR_BALANCE));
  PmfColorBalanceClass *klass = PMF_COLOR_BALANCE_GET_CLASS(balance);
  if (klass->set_value)
    klass->set_value(balance, channel, value);
}

gint pmf_color_balance_get_value(PmfColorBalance *balance, PmfColorBalanceChannel *channel) {
  if (!PMF_IS_COLOR_BALANCE(balance)) {
    pmf::interfaces::precondition_failed(PMF_FUNCTION, kIsColorBalance);
    return 0;
  }
  PmfColorBalanceClass *klass = PMF_COLOR_BALANCE_GET_CLASS(balance);
  if (klass->get_value)
    return klass->get_value(balance, channel);
  // Checked only on this path, where the channel is read directly; an implementation receives the
  // channel unchecked.
  g_return_val_if_fail(PMF_IS_COLOR_BALANCE_CHANNEL(channel), 0);
  return channel->min_value;
}

PmfColorBalanceType pmf_color_balance_get_balance_type(PmfColorBalance *balance) {
  if (!PMF_IS_COLOR_BALANCE(balance)) {
    pmf::interfaces::precondition_failed(PMF_FUNCTION, kIsColorBalance);
    return PMF_COLOR_BALANCE_SOFTWARE;
  }
  return PMF_COLOR_BALANCE_GET_CLASS(balance)->balance_type;
}

void pmf_color_balance_value_changed(PmfColorBalance *balance, PmfColorBalanceChannel *channel,
                                     gint value) {
  if (!PMF_IS_COLOR_BALANCE(balance)) {
    pmf::interfaces::precondition_failed(PMF_FUNCTION, kIsColorBalance);
    return;
  }
  // The element's signal goes by the id kept from base_init; the channel type keeps no id, so its
  // signal is looked up by name.
  g_signal_emit(balance, value_changed_signal, 0, channel, value);
  // Dashes and underscores are the same in signal names.
  g_signal_emit_by_name(channel, "value_changed", value);
}
