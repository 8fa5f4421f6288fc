// pmf-scaletempo-demo: plays local media files while the rate changes and the pitch stays.

#include "demo-gui.h"
#include "demo-player.h"

#include <pmf/pmf.h>

#include <gtk/gtk.h>

namespace {

// The message goes in as an argument, so percent signs inside it print as they are; the format is
// expected to hold exactly one %s.
void handle_error_message(gpointer, const gchar *message, const gchar *format) {
  g_print(format, message);
}

void player_error(DemoPlayer *player, const gchar *message, gpointer) {
  handle_error_message(player, message, "PLAYER ERROR: %s\n");
}

void gui_error(DemoGui *gui, const gchar *message, gpointer) {
  handle_error_message(gui, message, "GUI ERROR: %s\n");
}

// The loop arrives as the signal's user data, so quitting makes g_main_loop_run return and main
// end.
void gui_quiting(DemoGui *, GMainLoop *loop) {
  g_main_loop_quit(loop);
}

}  // namespace

int main(int argc, char *argv[]) {
  gchar **uris = nullptr;
  const GOptionEntry entries[] = {
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &uris,
       "Special option that collects any remaining arguments for us", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext *ctx = g_option_context_new("uri ...");
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  // TRUE makes GTK open the default display during parsing, so the toolkit is ready before any
  // object is created.
  g_option_context_add_group(ctx, gtk_get_option_group(TRUE));
  g_option_context_add_main_entries(ctx, entries, nullptr);
  GError *err = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &err)) {
    g_print("Error initializing: %s\n", err->message);
    return -1;
  }
  g_option_context_free(ctx);

  GList *playlist = nullptr;
  // The list nodes borrow the strings of the uris array, which must therefore outlive the
  // playlist. Without arguments uris stays null and the playlist is the empty list.
  for (gchar **uri = uris; uri && *uri; ++uri)
    playlist = g_list_append(playlist, *uri);

  auto *gui = DEMO_GUI(g_object_new(DEMO_TYPE_GUI, nullptr));
  auto *player = DEMO_PLAYER(g_object_new(DEMO_TYPE_PLAYER, nullptr));
  // Connected before the player and playlist are handed over, so that errors raised from there on
  // reach the console.
  g_signal_connect(player, "error", G_CALLBACK(player_error), nullptr);
  g_signal_connect(gui, "error", G_CALLBACK(gui_error), nullptr);
  demo_gui_set_player(gui, player);
  demo_gui_set_playlist(gui, playlist);

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(gui, "quiting", G_CALLBACK(gui_quiting), loop);
  demo_gui_show(gui);
  g_main_loop_run(loop);
  return 0;
}
