/* DemoGui: the tempo demo's GTK+ window over a DemoPlayer. Actions with accelerators for
 * transport, seeking, rate steps, the playlist, opening files and the tempo parameters; it
 * shows position, remaining time, rate and short status messages, and emits "error" and
 * "quiting". */
#pragma once

#include "demo-player.h"

#include <glib-object.h>

G_BEGIN_DECLS

#define DEMO_TYPE_GUI (demo_gui_get_type())
#define DEMO_GUI(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), DEMO_TYPE_GUI, DemoGui))
#define DEMO_GUI_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), DEMO_TYPE_GUI, DemoGuiClass))
#define DEMO_IS_GUI(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), DEMO_TYPE_GUI))
#define DEMO_IS_GUI_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), DEMO_TYPE_GUI))
#define DEMO_GUI_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), DEMO_TYPE_GUI, DemoGuiClass))

typedef struct _DemoGui DemoGui;
typedef struct _DemoGuiClass DemoGuiClass;

struct _DemoGui {
  GObject parent;
};

struct _DemoGuiClass {
  GObjectClass parent_class;

  void (*set_player)(DemoGui *gui, DemoPlayer *player);
  void (*set_playlist)(DemoGui *gui, GList *uris);
  void (*show)(DemoGui *gui);
};

GType demo_gui_get_type(void);

/* The player is referenced; the playlist (a list of strings) stays the caller's. */
void demo_gui_set_player(DemoGui *gui, DemoPlayer *player);
void demo_gui_set_playlist(DemoGui *gui, GList *uris);
/* Builds and shows the window, loads the first entry and runs the toolkit in a thread. */
void demo_gui_show(DemoGui *gui);

G_END_DECLS
