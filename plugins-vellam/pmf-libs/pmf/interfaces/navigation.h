/* PmfNavigation: pointer and key events of a video window, sent upstream into the pipeline.
 *
 * A video sink that sees events in its window sends them through this interface on itself;
 * its send_event slot wraps the structure in a navigation event (after translating window
 * coordinates into video coordinates) and sends it upstream, where elements such as menus
 * and test filters react to it.
 *
 * The structure is named "application/x-pmf-navigation" and carries the string "event":
 * "key-press" and "key-release" with the string "key" (the key's name);
 * "mouse-button-press", "mouse-button-release" and "mouse-move" with the int "button" and the
 * doubles "pointer_x" and "pointer_y".
 *
 * Threads: events are sent from the thread that sees them (the window's, or the
 * application's); implementations must not hold locks that upstream handlers may need. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfNavigation PmfNavigation;
typedef struct _PmfNavigationInterface PmfNavigationInterface;

#define PMF_TYPE_NAVIGATION (pmf_navigation_get_type())
#define PMF_NAVIGATION(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_NAVIGATION, PmfNavigation))
#define PMF_IS_NAVIGATION(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_NAVIGATION))
#define PMF_NAVIGATION_GET_IFACE(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_NAVIGATION, PmfNavigationInterface))

/* The name of the structures navigation events carry. */
#define PMF_NAVIGATION_STRUCTURE_NAME "application/x-pmf-navigation"

struct _PmfNavigationInterface {
  GTypeInterface g_iface;

  /* sends |structure| (transfer full) upstream as a navigation event */
  void (*send_event)(PmfNavigation *navigation, PmfStructure *structure);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_navigation_get_type(void);

/* Sends |structure| (transfer full) through the element's slot; freed when there is none. */
void pmf_navigation_send_event(PmfNavigation *navigation, PmfStructure *structure);
/* A key event: |event| is "key-press" or "key-release", |key| the key's name. */
void pmf_navigation_send_key_event(PmfNavigation *navigation, const gchar *event, const gchar *key);
/* A pointer event: |event| is "mouse-button-press", "mouse-button-release" or "mouse-move";
 * |button| is 0 for a move. */
void pmf_navigation_send_mouse_event(PmfNavigation *navigation, const gchar *event, int button,
                                     double x, double y);

G_END_DECLS
