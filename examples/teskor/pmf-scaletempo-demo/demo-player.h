/* DemoPlayer: the tempo demo's playback object. A "playbin" whose audio goes through
 * "scaletempo", so that the rate changes without changing the pitch; it loads, plays, pauses,
 * seeks and changes the rate, and reports through its signals "error", "rate-changed",
 * "playing-started", "playing-paused" and "playing-ended".
 *
 * Every call comes from the thread that dispatches the default main context; "rate-changed"
 * comes from a streaming thread. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define DEMO_TYPE_PLAYER (demo_player_get_type())
#define DEMO_PLAYER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), DEMO_TYPE_PLAYER, DemoPlayer))
#define DEMO_PLAYER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), DEMO_TYPE_PLAYER, DemoPlayerClass))
#define DEMO_IS_PLAYER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), DEMO_TYPE_PLAYER))
#define DEMO_IS_PLAYER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), DEMO_TYPE_PLAYER))
#define DEMO_PLAYER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), DEMO_TYPE_PLAYER, DemoPlayerClass))

typedef struct _DemoPlayer DemoPlayer;
typedef struct _DemoPlayerClass DemoPlayerClass;

struct _DemoPlayer {
  GObject parent;
};

struct _DemoPlayerClass {
  GObjectClass parent_class;

  void (*scale_rate)(DemoPlayer *player, gdouble scale);
  void (*set_rate)(DemoPlayer *player, gdouble new_rate);
  void (*load_uri)(DemoPlayer *player, const gchar *uri);
  void (*play)(DemoPlayer *player);
  void (*pause)(DemoPlayer *player);
  void (*seek_by)(DemoPlayer *player, gint seconds);
  void (*seek_to)(DemoPlayer *player, gint second);
  gint (*get_position)(DemoPlayer *player);
  gint (*get_duration)(DemoPlayer *player);
};

GType demo_player_get_type(void);

void demo_player_scale_rate(DemoPlayer *player, gdouble scale);
void demo_player_set_rate(DemoPlayer *player, gdouble new_rate);
void demo_player_load_uri(DemoPlayer *player, const gchar *uri);
void demo_player_play(DemoPlayer *player);
void demo_player_pause(DemoPlayer *player);
void demo_player_seek_by(DemoPlayer *player, gint seconds);
void demo_player_seek_to(DemoPlayer *player, gint second);
/* Whole seconds; -1 without media or answer. */
gint demo_player_get_position(DemoPlayer *player);
gint demo_player_get_duration(DemoPlayer *player);

G_END_DECLS
