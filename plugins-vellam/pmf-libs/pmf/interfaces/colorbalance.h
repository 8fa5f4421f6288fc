/* PmfColorBalance: the picture controls of an element as a list of channels, each with an
 * integer range, that applications and bins read and change without knowing the element.
 *
 * An element that implements it also implements PmfImplementsInterface, which says whether
 * the controls are usable now (a device element: while its device is open). The list of
 * channels and the channels belong to the element; callers neither free nor change them.
 *
 * Threads: the functions run in the caller's thread, and the "value-changed" signals are
 * emitted synchronously in the thread that calls pmf_color_balance_value_changed.
 * Implementations guard their own device access. */
#pragma once

#include <pmf/interfaces/colorbalancechannel.h>
#include <pmf/interfaces/implementsinterface.h>

G_BEGIN_DECLS

typedef enum {
  PMF_COLOR_BALANCE_HARDWARE = 0, /* the controls act on the device */
  PMF_COLOR_BALANCE_SOFTWARE = 1  /* the element computes them */
} PmfColorBalanceType;

typedef struct _PmfColorBalance PmfColorBalance;
typedef struct _PmfColorBalanceClass PmfColorBalanceClass;

#define PMF_TYPE_COLOR_BALANCE (pmf_color_balance_get_type())
#define PMF_COLOR_BALANCE(obj) \
  (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COLOR_BALANCE, PmfColorBalance))
#define PMF_IS_COLOR_BALANCE(obj) \
  (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_COLOR_BALANCE))
#define PMF_COLOR_BALANCE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_COLOR_BALANCE, PmfColorBalanceClass))
#define PMF_COLOR_BALANCE_TYPE(klass) ((klass)->balance_type)

struct _PmfColorBalanceClass {
  GTypeInterface klass;

  /* software until the implementation says otherwise */
  PmfColorBalanceType balance_type;

  /* the element's channels (the element keeps the list) */
  const GList *(*list_channels)(PmfColorBalance *balance);
  void (*set_value)(PmfColorBalance *balance, PmfColorBalanceChannel *channel, gint value);
  gint (*get_value)(PmfColorBalance *balance, PmfColorBalanceChannel *channel);

  /* class handler of the signal "value-changed" (channel, new value) */
  void (*value_changed)(PmfColorBalance *balance, PmfColorBalanceChannel *channel, gint value);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_color_balance_get_type(void);

/* The element's channels (transfer none), or NULL. */
const GList *pmf_color_balance_list_channels(PmfColorBalance *balance);
/* Changes one channel through the implementation, also while the element says the interface
 * is not usable. */
void pmf_color_balance_set_value(PmfColorBalance *balance, PmfColorBalanceChannel *channel,
                                 gint value);
/* The channel's value; its min_value when the implementation cannot read values. */
gint pmf_color_balance_get_value(PmfColorBalance *balance, PmfColorBalanceChannel *channel);
PmfColorBalanceType pmf_color_balance_get_balance_type(PmfColorBalance *balance);

/* For implementations, after a value changed: emits "value-changed" (channel, value) on the
 * element, then "value-changed" (value) on the channel. */
void pmf_color_balance_value_changed(PmfColorBalance *balance, PmfColorBalanceChannel *channel,
                                     gint value);

G_END_DECLS
