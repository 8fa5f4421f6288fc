/* The colour-balance interface of the video4linux2 elements: the device's picture controls as
 * PmfV4l2ColorBalanceChannel entries of the device record.
 *
 * Threads: application thread, through the element's interface; no lock taken. */
#pragma once

#include <pmf/interfaces/colorbalance.h>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

G_BEGIN_DECLS

#define PMF_TYPE_V4L2_COLOR_BALANCE_CHANNEL (pmf_v4l2_color_balance_channel_get_type())
#define PMF_V4L2_COLOR_BALANCE_CHANNEL(obj)                               \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_V4L2_COLOR_BALANCE_CHANNEL, \
                              PmfV4l2ColorBalanceChannel))

typedef struct {
  PmfColorBalanceChannel parent;
  guint32 id; /* the control id */
} PmfV4l2ColorBalanceChannel;

typedef struct {
  PmfColorBalanceChannelClass parent;
} PmfV4l2ColorBalanceChannelClass;

GType pmf_v4l2_color_balance_channel_get_type(void);

const GList *pmf_v4l2_color_balance_list_channels(PmfV4l2Object *v4l2object);
void pmf_v4l2_color_balance_set_value(PmfV4l2Object *v4l2object, PmfColorBalanceChannel *channel,
                                      gint value);
gint pmf_v4l2_color_balance_get_value(PmfV4l2Object *v4l2object, PmfColorBalanceChannel *channel);

G_END_DECLS
