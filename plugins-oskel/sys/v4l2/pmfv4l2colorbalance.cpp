// The colour-balance interface of the video4linux2 elements on their device record.
#include "plugins-oskel/sys/v4l2/pmfv4l2colorbalance.h"

#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

// Exposes the picture controls listed in a device record as colour-balance channels. Callers get
// the record's own channel list and pass its entries back to read or change a value; the control
// id stored in the channel then selects the device attribute. Both accessors require an open
// device and a channel from that very list.
G_DEFINE_TYPE(PmfV4l2ColorBalanceChannel, pmf_v4l2_color_balance_channel,
              PMF_TYPE_COLOR_BALANCE_CHANNEL)

static void pmf_v4l2_color_balance_channel_class_init(PmfV4l2ColorBalanceChannelClass *) {}

static void pmf_v4l2_color_balance_channel_init(PmfV4l2ColorBalanceChannel *channel) {
  // A placeholder until the channel is given a real control id.
  channel->id = G_MAXUINT32;
}

namespace {

// Compares pointers, so a channel of another element is refused even if its control id is equal.
bool contains_channel(PmfV4l2Object *v4l2object, PmfColorBalanceChannel *channel) {
  return g_list_find(v4l2object->colors, channel) != nullptr;
}

}  // namespace

const GList *pmf_v4l2_color_balance_list_channels(PmfV4l2Object *v4l2object) {
  return v4l2object->colors;
}

void pmf_v4l2_color_balance_set_value(PmfV4l2Object *v4l2object, PmfColorBalanceChannel *channel,
                                      gint value) {
  g_return_if_fail(PMF_V4L2_IS_OPEN(v4l2object));
  g_return_if_fail(contains_channel(v4l2object, channel));
  pmf_v4l2_set_attribute(v4l2object, int(PMF_V4L2_COLOR_BALANCE_CHANNEL(channel)->id), value);
}

// Returns 0 on failure too, which a caller can't tell from a control whose value is 0.
gint pmf_v4l2_color_balance_get_value(PmfV4l2Object *v4l2object, PmfColorBalanceChannel *channel) {
  g_return_val_if_fail(PMF_V4L2_IS_OPEN(v4l2object), 0);
  g_return_val_if_fail(contains_channel(v4l2object, channel), 0);
  gint value = 0;
  if (!pmf_v4l2_get_attribute(v4l2object, int(PMF_V4L2_COLOR_BALANCE_CHANNEL(channel)->id), &value))
    return 0;
  return value;
}
