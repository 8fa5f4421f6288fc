/* PmfColorBalanceChannel: one picture control of an element that offers colour balance
 * (brightness, contrast, hue, saturation and the like), with its integer range.
 *
 * The implementing element creates its channels, usually as a subclass that adds what the
 * device needs to address the control, fills label, min_value and max_value, and keeps them
 * for as long as it offers them. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfColorBalanceChannel PmfColorBalanceChannel;
typedef struct _PmfColorBalanceChannelClass PmfColorBalanceChannelClass;

#define PMF_TYPE_COLOR_BALANCE_CHANNEL (pmf_color_balance_channel_get_type())
#define PMF_COLOR_BALANCE_CHANNEL(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COLOR_BALANCE_CHANNEL, PmfColorBalanceChannel))
#define PMF_COLOR_BALANCE_CHANNEL_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_COLOR_BALANCE_CHANNEL, PmfColorBalanceChannelClass))
#define PMF_IS_COLOR_BALANCE_CHANNEL(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_COLOR_BALANCE_CHANNEL))
#define PMF_IS_COLOR_BALANCE_CHANNEL_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_COLOR_BALANCE_CHANNEL))

struct _PmfColorBalanceChannel {
  GObject parent;

  /*< public >*/
  gchar *label;   /* the name shown to users, owned by the channel; NULL at creation */
  gint min_value; /* the range of the control, 0 to 0 at creation */
  gint max_value;
};

struct _PmfColorBalanceChannelClass {
  GObjectClass parent;

  /* class handler of the signal "value-changed" (new value) */
  void (*value_changed)(PmfColorBalanceChannel *channel, gint value);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_color_balance_channel_get_type(void);

G_END_DECLS
