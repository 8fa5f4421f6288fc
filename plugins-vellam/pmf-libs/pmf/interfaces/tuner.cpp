// The tuner interface: slots, look-ups by name and notifications.

#include <pmf/interfaces/tuner.h>

#include <pmf/interfaces/interfaces_private.h>

#include <cstring>

// The functions leave it to the caller to ask whether the element can serve the interface
// now; implementations check their own state.
#define IS_TUNER(obj) G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TUNER)

namespace {

// Routes tuner calls to the slots that an element fills in, and emits the signals by which the
// element reports changes. A call checks its arguments, fetches the interface structure and uses
// the slot if there is one; otherwise it does nothing or returns NULL or 0. Look-ups by name
// search the lists that the same slots return. These enumerators index the signals array, which
// default_init fills and the notification functions read, so both must use the same names. Setting
// a channel, norm or frequency emits nothing here: the element calls the notification itself.
enum { CHANNEL_CHANGED, NORM_CHANGED, FREQUENCY_CHANGED, SIGNAL_CHANGED, LAST_SIGNAL };
// The ids are 0 until default_init has run. GObject initialises an interface before the first
// instance of an implementing class exists, so a tuner that passes IS_TUNER finds them filled.
guint signals[LAST_SIGNAL];

// Runs once for the interface, not once per implementing class, so each signal name is registered
// a single time.
void default_init(gpointer g_iface, gpointer) noexcept {
  GType type = G_TYPE_FROM_INTERFACE(g_iface);
  // With G_SIGNAL_RUN_LAST the class slot at this offset runs after the handlers connected with
  // g_signal_connect; an element that leaves the slot empty just has no class handler.
  signals[CHANNEL_CHANGED] = g_signal_new("channel-changed", type, G_SIGNAL_RUN_LAST,
                                          G_STRUCT_OFFSET(PmfTunerClass, channel_changed), nullptr,
                                          nullptr, nullptr, G_TYPE_NONE, 1, PMF_TYPE_TUNER_CHANNEL);
  signals[NORM_CHANGED] = g_signal_new("norm-changed", type, G_SIGNAL_RUN_LAST,
                                       G_STRUCT_OFFSET(PmfTunerClass, norm_changed), nullptr,
                                       nullptr, nullptr, G_TYPE_NONE, 1, PMF_TYPE_TUNER_NORM);
  // The two parameter types must match, in order and width, what pmf_tuner_frequency_changed
  // passes to g_signal_emit, because variable arguments are not checked by the compiler.
  signals[FREQUENCY_CHANGED] =
      g_signal_new("frequency-changed", type, G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfTunerClass, frequency_changed), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 2, PMF_TYPE_TUNER_CHANNEL, G_TYPE_ULONG);
  signals[SIGNAL_CHANGED] = g_signal_new(
      "signal-changed", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfTunerClass, signal_changed),
      nullptr, nullptr, nullptr, G_TYPE_NONE, 2, PMF_TYPE_TUNER_CHANNEL, G_TYPE_INT);
}

// The first object of |list| whose |label| member is |name|.
template <typename T>
T *find_by_label(const GList *list, const gchar *name, gchar *T::*label) {
  // A NULL list is an empty GList, so the loop is skipped and the result is NULL. The cast is
  // unchecked: the element's list must hold objects of type T.
  for (const GList *l = list; l; l = l->next) {
    auto *item = static_cast<T *>(l->data);
    // An item without a label is skipped, since strcmp must not get NULL. The match is exact, so
    // "composite" does not find "Composite".
    if (item->*label && std::strcmp(item->*label, name) == 0)
      return item;
  }
  return nullptr;
}

}  // namespace

GType pmf_tuner_get_type(void) {
  static gsize type = 0;
  return pmf::interfaces::register_interface_once(
      &type,
      {"PmfTuner", sizeof(PmfTunerClass), nullptr, default_init, PMF_TYPE_IMPLEMENTS_INTERFACE});
}

// NULL can mean a failed check, an empty slot or an element without channels; callers can treat
// all three as an empty list.
const GList *pmf_tuner_list_channels(PmfTuner *tuner) {
  g_return_val_if_fail(IS_TUNER(tuner), nullptr);
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  return klass->list_channels ? klass->list_channels(tuner) : nullptr;
}

void pmf_tuner_set_channel(PmfTuner *tuner, PmfTunerChannel *channel) {
  g_return_if_fail(IS_TUNER(tuner));
  // A NULL channel fails this check too, so the call cannot be used to deselect the current
  // channel.
  g_return_if_fail(PMF_IS_TUNER_CHANNEL(channel));
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  if (klass->set_channel)
    klass->set_channel(tuner, channel);
}

PmfTunerChannel *pmf_tuner_get_channel(PmfTuner *tuner) {
  g_return_val_if_fail(IS_TUNER(tuner), nullptr);
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  return klass->get_channel ? klass->get_channel(tuner) : nullptr;
}

PmfTunerChannel *pmf_tuner_find_channel_by_name(PmfTuner *tuner, const gchar *channel) {
  g_return_val_if_fail(channel != nullptr, nullptr);
  // The tuner is checked inside pmf_tuner_list_channels; if that fails, the search runs over NULL
  // and finds nothing.
  return find_by_label(pmf_tuner_list_channels(tuner), channel, &PmfTunerChannel::label);
}

const GList *pmf_tuner_list_norms(PmfTuner *tuner) {
  g_return_val_if_fail(IS_TUNER(tuner), nullptr);
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  return klass->list_norms ? klass->list_norms(tuner) : nullptr;
}

// As with channels, a NULL norm is refused and an element without the slot ignores the call
// silently.
void pmf_tuner_set_norm(PmfTuner *tuner, PmfTunerNorm *norm) {
  g_return_if_fail(IS_TUNER(tuner));
  g_return_if_fail(PMF_IS_TUNER_NORM(norm));
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  if (klass->set_norm)
    klass->set_norm(tuner, norm);
}

PmfTunerNorm *pmf_tuner_get_norm(PmfTuner *tuner) {
  g_return_val_if_fail(IS_TUNER(tuner), nullptr);
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  return klass->get_norm ? klass->get_norm(tuner) : nullptr;
}

PmfTunerNorm *pmf_tuner_find_norm_by_name(PmfTuner *tuner, const gchar *norm) {
  g_return_val_if_fail(norm != nullptr, nullptr);
  // The member pointer selects the norm's label, so channels and norms share one search.
  return find_by_label(pmf_tuner_list_norms(tuner), norm, &PmfTunerNorm::label);
}

void pmf_tuner_set_frequency(PmfTuner *tuner, PmfTunerChannel *channel, gulong frequency) {
  g_return_if_fail(IS_TUNER(tuner));
  g_return_if_fail(PMF_IS_TUNER_CHANNEL(channel));
  // Flags INPUT|FREQUENCY are 5, and 5 & 4 is nonzero, so the call goes on; INPUT|AUDIO are 9, and
  // 9 & 4 is 0, so it stops with a critical before reaching the slot.
  g_return_if_fail(PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY));
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  if (klass->set_frequency)
    klass->set_frequency(tuner, channel, frequency);
}

// A result of 0 may come from a failed check, an empty slot or the element itself.
gulong pmf_tuner_get_frequency(PmfTuner *tuner, PmfTunerChannel *channel) {
  g_return_val_if_fail(IS_TUNER(tuner), 0);
  g_return_val_if_fail(PMF_IS_TUNER_CHANNEL(channel), 0);
  g_return_val_if_fail(PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY), 0);
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  return klass->get_frequency ? klass->get_frequency(tuner, channel) : 0;
}

// The reading is returned as the slot gives it, without scaling; the channel's min_signal and
// max_signal give the range to judge it by.
gint pmf_tuner_signal_strength(PmfTuner *tuner, PmfTunerChannel *channel) {
  g_return_val_if_fail(IS_TUNER(tuner), 0);
  g_return_val_if_fail(PMF_IS_TUNER_CHANNEL(channel), 0);
  g_return_val_if_fail(PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY), 0);
  PmfTunerClass *klass = PMF_TUNER_GET_CLASS(tuner);
  return klass->signal_strength ? klass->signal_strength(tuner, channel) : 0;
}

void pmf_tuner_channel_changed(PmfTuner *tuner, PmfTunerChannel *channel) {
  g_return_if_fail(IS_TUNER(tuner));
  g_return_if_fail(PMF_IS_TUNER_CHANNEL(channel));
  // The 0 is the signal detail; these signals are registered without detail support.
  g_signal_emit(tuner, signals[CHANNEL_CHANGED], 0, channel);
}

void pmf_tuner_norm_changed(PmfTuner *tuner, PmfTunerNorm *norm) {
  g_return_if_fail(IS_TUNER(tuner));
  g_return_if_fail(PMF_IS_TUNER_NORM(norm));
  g_signal_emit(tuner, signals[NORM_CHANGED], 0, norm);
}

// Announces one change twice, so that listeners can connect to the whole tuner or to a single
// channel. Handlers on the tuner have finished before those on the channel start.
void pmf_tuner_frequency_changed(PmfTuner *tuner, PmfTunerChannel *channel, gulong frequency) {
  g_return_if_fail(IS_TUNER(tuner));
  g_return_if_fail(PMF_IS_TUNER_CHANNEL(channel));
  g_signal_emit(tuner, signals[FREQUENCY_CHANGED], 0, channel, frequency);
  // Emitted by name because the channel class does not keep the id of its signal; the name must
  // match the one registered in pmf_tuner_channel_class_init.
  g_signal_emit_by_name(channel, "frequency-changed", frequency);
}

// Follows the same order as pmf_tuner_frequency_changed, element first, with the strength passed
// as a gint to match G_TYPE_INT in both registrations.
void pmf_tuner_signal_changed(PmfTuner *tuner, PmfTunerChannel *channel, gint signal) {
  g_return_if_fail(IS_TUNER(tuner));
  g_return_if_fail(PMF_IS_TUNER_CHANNEL(channel));
  g_signal_emit(tuner, signals[SIGNAL_CHANGED], 0, channel, signal);
  g_signal_emit_by_name(channel, "signal-changed", signal);
}
