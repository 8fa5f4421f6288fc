// DemoGui: the tempo demo's window.

#include "demo-gui.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <initializer_list>

// Builds and runs a GTK window that drives a DemoPlayer: transport, rate, seek and scaletempo
// parameter controls, plus a short playlist. User input arrives as GtkAction activations or widget
// signals, whose handlers call the player; the player's own signals and property notifications
// come back to update labels, spin buttons and the status bar. DemoGuiPrivate holds the state both
// directions share, chiefly is_playing and the current playlist node. The player has to be set
// before the window is shown, since showing connects to it and starts the first playlist entry.
// The GTK main loop then runs on a thread of its own.
#define GUI_LOG_DOMAIN "tempo-window-module"
// Debug-level messages under this domain; GLib's default handler hides them unless
// G_MESSAGES_DEBUG names the domain.
#define gui_log(...) g_log(GUI_LOG_DOMAIN, G_LOG_LEVEL_DEBUG, __VA_ARGS__)

namespace {

// Indexes into signals; LAST_SIGNAL is the array's size, so a new signal goes before it.
enum { SIGNAL_ERROR, SIGNAL_QUITING, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

}  // namespace

// GObject zero-fills this block, so the widget and action pointers are NULL until demo_gui_do_show
// builds the window, and status_bar_text and show_rate test for that.
struct DemoGuiPrivate {
  // Holds a reference, taken in demo_gui_do_set_player and dropped on replacement or in finalize.
  DemoPlayer *player;
  // The caller's list, stored without a copy; the nodes and their strings must stay valid while
  // the GUI can still step through them.
  GList *uris;
  // A node inside uris, or NULL before the first load, after stepping off either end, and after a
  // file is opened from the dialog.
  GList *now_playing;
  // Follows the player's playing-started and playing-paused signals, not the button presses, so a
  // request that the player has not yet acted on leaves it unchanged.
  gboolean is_playing;
  GtkWidget *window;
  GtkEntry *rate_entry;
  GtkStatusbar *status_bar;
  // GLib source id of the one-second position timer, 0 when there is none; the zero test keeps a
  // second timer from being started.
  guint position_updater_id;
  GtkRange *seek_range;
  GtkLabel *amount_played;
  GtkLabel *amount_to_play;
  // These four actions are kept because handlers outside demo_gui_do_show activate them or switch
  // their state.
  GtkAction *play_action;
  GtkAction *pause_action;
  GtkAction *open_file;
  GtkAction *playlist_next;
};

// Generates demo_gui_get_instance_private and demo_gui_parent_class, which priv_of and finalize
// rely on.
G_DEFINE_TYPE_WITH_PRIVATE(DemoGui, demo_gui, G_TYPE_OBJECT)

namespace {

DemoGuiPrivate *priv_of(DemoGui *gui) {
  return static_cast<DemoGuiPrivate *>(demo_gui_get_instance_private(gui));
}

// One row of the table in demo_gui_do_show. The first two members start NULL and are filled in by
// create_action; the rest are its input. What data points to has to match the callback: a value
// array for the rate and seek steps, the GUI itself for the others.
struct ActionEntry {
  GtkAction *action;
  GtkWidget *button;
  const gchar *accel;
  const gchar *name;
  const gchar *label;
  const gchar *tooltip;
  const gchar *stock_id;
  GtkAccelGroup *accel_group;
  GtkActionGroup *action_group;
  GCallback callback;
  gpointer data;
};

// A value array of |count| values of |type| (integers, unsigned integers, doubles and
// objects), or NULL for another type.
GValueArray *build_gvalue_array(guint count, GType type, ...) {
  // GValueArray is deprecated in GLib, so each use is wrapped to silence the warning.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = g_value_array_new(count);
  va_list args;
  // Variadic arguments carry no type, so callers must pass exactly what va_arg reads: for
  // G_TYPE_DOUBLE write 2.0, because a plain 2 would be read as a double from an int and give
  // garbage.
  va_start(args, type);
  for (guint i = 0; i < count; ++i) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, type);
    if (type == G_TYPE_INT) {
      g_value_set_int(&value, va_arg(args, gint));
    } else if (type == G_TYPE_UINT) {
      g_value_set_uint(&value, va_arg(args, guint));
    } else if (type == G_TYPE_DOUBLE) {
      g_value_set_double(&value, va_arg(args, gdouble));
    } else if (G_TYPE_IS_OBJECT(type)) {
      // The value takes its own reference on the object; the caller keeps theirs.
      g_value_set_object(&value, va_arg(args, gpointer));
    } else {
      g_critical("build_gvalue_array cannot handle type (%s)", g_type_name(type));
      // The array built so far is released before leaving, so the caller has nothing to free when
      // it gets NULL.
      g_value_unset(&value);
      g_value_array_free(array);
      va_end(args);
      return nullptr;
    }
    // Append stores a copy, which is why the local value is unset straight afterwards and
    // initialised anew on the next pass.
    g_value_array_append(array, &value);
    g_value_unset(&value);
  }
  va_end(args);
  return array;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The GUI is the first value of every callback's array, the step the second.
DemoGui *gui_of(GValueArray *data) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return DEMO_GUI(g_value_get_object(g_value_array_get_nth(data, 0)));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Returns a pointer into the array, so it must not be freed or unset. Index 1 exists because
// with_gui has put the GUI in front of the single step value.
const GValue *step_of(GValueArray *data) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return g_value_array_get_nth(data, 1);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Fills in the entry's action and button. The button takes label, sensitivity and visibility from
// the action, so later changes to the action reach the button and the menu item together.
void create_action(ActionEntry *p) {
  p->action = gtk_action_new(p->name, p->label, p->tooltip, p->stock_id);
  // Adding the action with its accelerator gives it an accelerator path; that path and the
  // accelerator group must both be in place before gtk_action_connect_accelerator can link them.
  gtk_action_group_add_action_with_accel(p->action_group, p->action, p->accel);
  gtk_action_set_accel_group(p->action, p->accel_group);
  gtk_action_connect_accelerator(p->action);
  p->button = gtk_button_new();
  gtk_activatable_set_related_action(GTK_ACTIVATABLE(p->button), p->action);
  // Play/Pause has no stock icon, so its button is left without an image.
  if (p->stock_id)
    gtk_button_set_image(GTK_BUTTON(p->button),
                         gtk_action_create_icon(p->action, GTK_ICON_SIZE_BUTTON));
  if (p->callback)
    g_signal_connect(p->action, "activate", p->callback, p->data);
}

// What the timeout needs to take back one message: a referenced bar and the context and message
// ids identifying the text.
struct StatusMessage {
  GtkStatusbar *bar;
  guint context;
  guint id;
};

gboolean remove_status(gpointer data) {
  auto *message = static_cast<StatusMessage *>(data);
  // Removes by id rather than popping the top. If message A is followed a second later by B, A's
  // timeout takes out A and leaves B on show for its own two seconds.
  gtk_statusbar_remove(message->bar, message->context, message->id);
  g_object_unref(message->bar);
  g_free(message);
  // FALSE removes the timeout source, so this runs once per message and the freed data is not seen
  // again.
  return FALSE;
}

// Shows |text| on the status bar for two seconds.
void status_bar_text(DemoGui *gui, const gchar *text) {
  DemoGuiPrivate *priv = priv_of(gui);
  // The text goes through "%s" because it can contain a percent sign, as the overlap message does,
  // which would otherwise be read as a format.
  gui_log("%s", text);
  // Before the window is built there is no bar, and the message reaches the debug log alone.
  if (!priv->status_bar)
    return;
  auto *message = g_new0(StatusMessage, 1);
  // The extra reference keeps the bar alive until remove_status has run, even if the window is
  // destroyed within the two seconds.
  message->bar = GTK_STATUSBAR(g_object_ref(priv->status_bar));
  message->context = gtk_statusbar_get_context_id(priv->status_bar, "status");
  message->id = gtk_statusbar_push(priv->status_bar, message->context, text);
  g_timeout_add(2000, remove_status, message);
}

G_GNUC_PRINTF(2, 3)
void status_bar_printf(DemoGui *gui, const gchar *format, ...) {
  // Longer texts are cut to 79 characters plus the terminator; an invalid rate typed by the user
  // or a long message is shortened rather than overrunning the buffer.
  gchar text[80];
  va_list args;
  va_start(args, format);
  g_vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  status_bar_text(gui, text);
}

// Reports to listeners of the GUI's "error" signal and does not touch the status bar; errors from
// the player take the other route, through player_error.
void emit_error(DemoGui *gui, const gchar *message) {
  g_signal_emit(gui, signals[SIGNAL_ERROR], 0, message);
}

// "H:MM:SS" of whole seconds, 99 in every place when negative.
gchar *format_seconds(gint seconds) {
  if (seconds < 0)
    return g_strdup_printf("%u:%02u:%02u", 99u, 99u, 99u);
  // For 3725 seconds: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5, giving "1:02:05". The
  // caller frees the string.
  return g_strdup_printf("%u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// Refreshes both time labels and the slider from the player. With position 75 and duration 200 the
// labels read "0:01:15" and "-0:02:05", and the slider stands at 75 of 200.
void update_position(DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  const gint position = demo_player_get_position(priv->player);
  // A position below one second is treated as unknown; the slider is then left where it was.
  if (position < 1) {
    gtk_label_set_text(priv->amount_played, "??:??:??");
    gtk_label_set_text(priv->amount_to_play, "-??:??:??");
    return;
  }
  gchar *text = format_seconds(position);
  gtk_label_set_text(priv->amount_played, text);
  g_free(text);
  const gint duration = demo_player_get_duration(priv->player);
  // Without a known duration the slider's upper end is the position itself, so it sits at the far
  // right. Position is at least 1 here, so the range is never empty.
  if (duration >= 1) {
    gchar *remaining = format_seconds(duration - position);
    gchar *label = g_strconcat("-", remaining, NULL);
    gtk_label_set_text(priv->amount_to_play, label);
    g_free(label);
    g_free(remaining);
    gtk_range_set_range(priv->seek_range, 0, duration);
  } else {
    gtk_label_set_text(priv->amount_to_play, "-??:??:??");
    gtk_range_set_range(priv->seek_range, 0, position);
  }
  // The range has to be set first, because the value is clamped to it. Setting the value from code
  // does not emit "change-value", so this refresh does not turn into a seek request.
  gtk_range_set_value(priv->seek_range, position);
}

gboolean update_position_timer(gpointer data) {
  auto *gui = DEMO_GUI(data);
  update_position(gui);
  // Returning FALSE once playback has stopped makes GLib drop the timer.
  return priv_of(gui)->is_playing;
}

// Action handlers: |data| is the entry's value array.

void do_change_rate(GtkAction *, GValueArray *data) {
  // Element 0 is the GUI and element 1 the factor, so one handler serves the four faster and
  // slower actions; a factor of 0.5 asks for half the current rate.
  DemoGui *gui = gui_of(data);
  const gdouble scale = g_value_get_double(step_of(data));
  status_bar_printf(gui, "Changing rate by %3.2lf", scale);
  demo_player_scale_rate(priv_of(gui)->player, scale);
}

void do_set_rate(GtkAction *, GValueArray *data) {
  DemoGui *gui = gui_of(data);
  const gdouble rate = g_value_get_double(step_of(data));
  status_bar_printf(gui, "Setting rate to %3.2lf", rate);
  demo_player_set_rate(priv_of(gui)->player, rate);
}

// Relative seek: negative seconds go back, positive go forward.
void do_seek(GtkAction *, GValueArray *data) {
  DemoGui *gui = gui_of(data);
  const gint seconds = g_value_get_int(step_of(data));
  status_bar_printf(gui, "Requesting seek by %i seconds", seconds);
  demo_player_seek_by(priv_of(gui)->player, seconds);
}

void do_play(GtkAction *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  // is_playing is not set here; it changes in player_playing_started when the player reports that
  // playback began.
  if (priv->is_playing) {
    emit_error(gui, "Already playing");
    return;
  }
  status_bar_printf(gui, "Requesting playback start");
  demo_player_play(priv->player);
}

void do_pause(GtkAction *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  if (!priv->is_playing) {
    emit_error(gui, "Already paused");
    return;
  }
  status_bar_printf(gui, "Requesting playback pause");
  demo_player_pause(priv->player);
}

void do_play_pause(GtkAction *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  status_bar_printf(gui, "Reqesting playback toggle");
  // Activates the matching action instead of calling its handler, so the toggle takes the same
  // path as the button, menu item and accelerator.
  gtk_action_activate(priv->is_playing ? priv->pause_action : priv->play_action);
}

void load_entry(DemoGui *gui, GList *entry) {
  DemoGuiPrivate *priv = priv_of(gui);
  // Moved before the load, so any playlist step triggered from within the load starts from the new
  // entry.
  priv->now_playing = entry;
  demo_player_load_uri(priv->player, static_cast<const gchar *>(entry->data));
}

// Steps forward, with a stop at the end before wrapping. For a list A, B with B current, the first
// call rings the bell and clears now_playing, and the second loads A. With no current entry and no
// list, the file dialog opens instead.
void do_playlist_next(GtkAction *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  if (priv->now_playing) {
    if (priv->now_playing->next) {
      status_bar_printf(gui, "Playlist next");
      load_entry(gui, priv->now_playing->next);
    } else {
      // With now_playing cleared, the next step in either direction wraps: next goes to the first
      // entry, previous to the last.
      priv->now_playing = nullptr;
      gtk_widget_error_bell(priv->window);
      status_bar_printf(gui, "End of playlist");
    }
  } else if (!priv->uris) {
    gtk_action_activate(priv->open_file);
  } else {
    status_bar_printf(gui, "Playlist next: wrap");
    load_entry(gui, priv->uris);
  }
}

// Mirror image of do_playlist_next: stepping back from the first entry stops with the bell, and
// another step loads the last one.
void do_playlist_previous(GtkAction *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  if (priv->now_playing) {
    if (priv->now_playing->prev) {
      status_bar_printf(gui, "Playlist previous");
      load_entry(gui, priv->now_playing->prev);
    } else {
      priv->now_playing = nullptr;
      gtk_widget_error_bell(priv->window);
      status_bar_printf(gui, "Beginning of playlist");
    }
  } else if (!priv->uris) {
    gtk_action_activate(priv->open_file);
  } else {
    status_bar_printf(gui, "Playlist previous: wrap");
    load_entry(gui, g_list_last(priv->uris));
  }
}

void do_open_file(GtkAction *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      "Open File", GTK_WINDOW(priv->window), GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, NULL);
  // gtk_dialog_run spins its own main loop, so the dialog also works when demo_gui_do_show
  // triggers it before gtk_main has started. Cancelling or closing leaves the playlist as it was.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar *uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    // The chosen file belongs to no list, so the old playlist is dropped; a later next or previous
    // then finds neither a node nor a list and opens this dialog again.
    priv->uris = nullptr;
    priv->now_playing = nullptr;
    demo_player_load_uri(priv->player, uri);
    g_free(uri);
  }
  gtk_widget_destroy(dialog);
}

// Reached from the Quit action and from the window's "destroy" signal, which passes NULL for the
// action. The main loop is told to stop before listeners of "quiting" are called.
void do_quit(GtkAction *, DemoGui *gui) {
  gtk_main_quit();
  g_signal_emit(gui, signals[SIGNAL_QUITING], 0);
}

void window_destroyed(GtkWidget *, DemoGui *gui) {
  do_quit(nullptr, gui);
}

void do_about_dialog(GtkAction *, DemoGui *gui) {
  const gchar *authors[] = {"Rov Juvano <rovjuvano@users.sourceforge.net>", nullptr};
  gtk_show_about_dialog(
      GTK_WINDOW(priv_of(gui)->window), "program-name", "pmf-scaletempo-demo", "version",
      "0.10.22.1", "title", "About pmf-scaletempo-demo", "authors", authors, "license",
      "This program is free software: you can redistribute it and/or modify it under the terms "
      "of the GNU General Public License as published by the Free Software Foundation, either "
      "version 3 of the License, or (at your option) any later version.\n\nThis program is "
      "distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even "
      "the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU "
      "General Public License for more details.\n\nYou should have received a copy of the GNU "
      "General Public License along with this program.  If not, see "
      "<http://www.gnu.org/licenses/>.",
      "wrap-license", TRUE, NULL);
}

void do_rate_entry_activate(GtkEntry *entry, DemoGui *gui) {
  const gchar *text = gtk_entry_get_text(entry);
  gchar *end = nullptr;
  const gdouble rate = g_strtod(text, &end);
  // The whole text must be a number: "1.5" is accepted, an empty entry leaves end at text, and
  // "1.5x" leaves end at the x, so both of these are refused and the player's rate stays.
  if (end == text || *end != '\0') {
    gtk_widget_error_bell(GTK_WIDGET(entry));
    status_bar_printf(gui, "Invalid rate: %s", text);
    return;
  }
  status_bar_printf(gui, "Setting rate to %3.2lf", rate);
  demo_player_set_rate(priv_of(gui)->player, rate);
}

gboolean do_seek_range_change_value(GtkRange *, GtkScrollType, gdouble value, DemoGui *gui) {
  // The fraction is cut off, so 12.9 seeks to second 12.
  const gint second = static_cast<gint>(value);
  status_bar_printf(gui, "Seeking to %i second", second);
  demo_player_seek_to(priv_of(gui)->player, second);
  // FALSE lets GTK's default handler go on and move the slider.
  return FALSE;
}

gchar *do_seek_range_format_value(GtkScale *, gdouble value, DemoGui *) {
  // The scale takes ownership of the returned string and frees it.
  return format_seconds(static_cast<gint>(value));
}

// Runs when the spin button wants to display its value. It hands the value to the player, and the
// text in the field is written by player_stride_changed when the property notifies.
gboolean do_stride_output(GtkSpinButton *spin, DemoGui *gui) {
  const guint value = static_cast<guint>(gtk_spin_button_get_value_as_int(spin));
  status_bar_printf(gui, "Reqesting setting stride to %u ms", value);
  g_object_set(priv_of(gui)->player, "stride", value, NULL);
  // TRUE tells GTK the display is taken care of, so it does not write its own text.
  return TRUE;
}

gboolean do_overlap_output(GtkSpinButton *spin, DemoGui *gui) {
  const gdouble percent = gtk_spin_button_get_value_as_int(spin);
  status_bar_printf(gui, "Requesting setting overlap to %2.0lf%%", percent);
  // The field shows whole percent while the player's property is a fraction: 20 becomes 0.2, and
  // player_overlap_changed multiplies by 100 on the way back.
  g_object_set(priv_of(gui)->player, "overlap", percent / 100, NULL);
  return TRUE;
}

gboolean do_search_output(GtkSpinButton *spin, DemoGui *gui) {
  const guint value = static_cast<guint>(gtk_spin_button_get_value_as_int(spin));
  status_bar_printf(gui, "Requesting setting search to %u ms", value);
  g_object_set(priv_of(gui)->player, "search", value, NULL);
  return TRUE;
}

void player_stride_changed(GObject *player, GParamSpec *, GtkSpinButton *spin) {
  guint value = 0;
  g_object_get(player, "stride", &value, NULL);
  gui_log("Stride changed to %u", value);
  gchar *text = g_strdup_printf("%u", value);
  // Sets the entry text and not the spin button's value, so the spin button does not emit "output"
  // here and the change is not sent back to the player in a loop.
  gtk_entry_set_text(GTK_ENTRY(spin), text);
  g_free(text);
}

void player_search_changed(GObject *player, GParamSpec *, GtkSpinButton *spin) {
  guint value = 0;
  g_object_get(player, "search", &value, NULL);
  gui_log("Search changed to %u", value);
  gchar *text = g_strdup_printf("%u", value);
  gtk_entry_set_text(GTK_ENTRY(spin), text);
  g_free(text);
}

void player_overlap_changed(GObject *player, GParamSpec *, GtkSpinButton *spin) {
  gdouble value = 0;
  g_object_get(player, "overlap", &value, NULL);
  gui_log("Overlap changed to %2.0lf%%", value * 100);
  // The width of two pads a single digit with a space, so 0.05 appears as " 5".
  gchar *text = g_strdup_printf("%2.0f", value * 100);
  gtk_entry_set_text(GTK_ENTRY(spin), text);
  g_free(text);
}

// The parameter row's widgets, switched together.
struct ParameterRow {
  GtkWidget *box;
  GtkWidget *spins[3];
  GtkAction *advanced;
};

// Enables or greys out the three spin buttons; they start insensitive in labelled_spin, matching
// the toggle's initial off state.
void do_advanced_toggled(GtkToggleAction *toggle, ParameterRow *row) {
  const gboolean active = gtk_toggle_action_get_active(toggle);
  gui_log("Toggling advanced mode");
  for (GtkWidget *spin : row->spins)
    gtk_widget_set_sensitive(spin, active);
}

// Pairs the two pointers the handler needs, since a signal passes one data argument; it holds no
// reference on either.
struct DisabledData {
  DemoGui *gui;
  ParameterRow *row;
};

void do_disabled_toggled(GtkToggleAction *toggle, DisabledData *data) {
  const gboolean active = gtk_toggle_action_get_active(toggle);
  status_bar_printf(data->gui, "Toggling disabled");
  // Disabling scaletempo greys the whole parameter row and also the advanced action, whose menu
  // item lies outside that row. The spin buttons keep their own sensitivity, so they return to
  // their earlier state when scaletempo is enabled again.
  gtk_action_set_sensitive(data->row->advanced, !active);
  gtk_widget_set_sensitive(data->row->box, !active);
  g_object_set(priv_of(data->gui)->player, "disabled", active, NULL);
}

// Player signals.

void player_error(DemoPlayer *, const gchar *message, DemoGui *gui) {
  status_bar_text(gui, message);
}

// Carries one rate change from the emitting thread to the main loop; show_rate releases the
// reference and the memory.
struct RateUpdate {
  DemoGui *gui;
  gdouble rate;
};

gboolean show_rate(gpointer data) {
  auto *update = static_cast<RateUpdate *>(data);
  DemoGuiPrivate *priv = priv_of(update->gui);
  status_bar_printf(update->gui, "Rate changed to %3.2lf", update->rate);
  // The entry does not exist until the window is built; before that a rate change has nothing to
  // write to.
  if (priv->rate_entry) {
    gchar *text = g_strdup_printf("%3.2f", update->rate);
    gtk_entry_set_text(priv->rate_entry, text);
    g_free(text);
  }
  g_object_unref(update->gui);
  g_free(update);
  return FALSE;
}

// A streaming thread: the window is updated from its main loop.
void player_rate_changed(DemoPlayer *, gdouble rate, DemoGui *gui) {
  auto *update = g_new0(RateUpdate, 1);
  // The reference keeps the GUI alive until the idle callback has run.
  update->gui = DEMO_GUI(g_object_ref(gui));
  update->rate = rate;
  g_idle_add(show_rate, update);
}

void player_playing_started(DemoPlayer *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  priv->is_playing = TRUE;
  status_bar_printf(gui, "Playing started");
  // Play and pause are switched as a pair, so the one that fits the state is offered; the actions
  // pass this on to their buttons and menu items.
  gtk_action_set_sensitive(priv->play_action, FALSE);
  gtk_action_set_visible(priv->play_action, FALSE);
  gtk_action_set_sensitive(priv->pause_action, TRUE);
  gtk_action_set_visible(priv->pause_action, TRUE);
  update_position(gui);
  // Starting again while a timer is running, as can happen when the next entry begins without a
  // pause, keeps the existing one.
  if (!priv->position_updater_id)
    priv->position_updater_id = g_timeout_add(1000, update_position_timer, gui);
}

void player_playing_paused(DemoPlayer *, DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  priv->is_playing = FALSE;
  gtk_action_set_sensitive(priv->pause_action, FALSE);
  gtk_action_set_visible(priv->pause_action, FALSE);
  gtk_action_set_sensitive(priv->play_action, TRUE);
  gtk_action_set_visible(priv->play_action, TRUE);
  if (priv->position_updater_id) {
    g_source_remove(priv->position_updater_id);
    // The id is cleared with the source, so the next start creates a new timer and a stale id is
    // not removed twice.
    priv->position_updater_id = 0;
  }
  update_position(gui);
  status_bar_printf(gui, "Playing paused");
}

void player_playing_ended(DemoPlayer *, DemoGui *gui) {
  status_bar_printf(gui, "Playing ended");
  // Carries on with the next entry. After the last one do_playlist_next rings the bell and stops,
  // so the list does not repeat by itself.
  gtk_action_activate(priv_of(gui)->playlist_next);
}

gpointer run_toolkit(gpointer) {
  gtk_main();
  return nullptr;
}

// Packs a label and a spin button into box and returns the spin button. It starts greyed out and
// shows no decimals; the handlers are connected by the caller.
GtkWidget *labelled_spin(GtkWidget *box, const gchar *label, gdouble value, gdouble lower,
                         gdouble upper, gdouble step, gdouble page, gdouble page_size) {
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 2);
  GtkObject *adjustment = gtk_adjustment_new(value, lower, upper, step, page, page_size);
  GtkWidget *spin = gtk_spin_button_new(GTK_ADJUSTMENT(adjustment), 0, 0);
  gtk_widget_set_sensitive(spin, FALSE);
  gtk_box_pack_start(GTK_BOX(box), spin, FALSE, FALSE, 2);
  return spin;
}

// Each action creates a new menu item tied to it, so one action can appear both in a menu and as a
// button.
void menu_of(GtkWidget *menu_bar, const gchar *title, GtkAction *const *actions, gsize count) {
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(title);
  GtkWidget *menu = gtk_menu_new();
  for (gsize i = 0; i < count; ++i)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_action_create_menu_item(actions[i]));
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), item);
}

void demo_gui_do_show(DemoGui *gui) {
  DemoGuiPrivate *priv = priv_of(gui);
  // Has to come before any widget is created; gtk_init ends the program if no display can be
  // opened.
  gtk_init(nullptr, nullptr);

  priv->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(priv->window), "Scaletempo Demo");
  g_signal_connect(priv->window, "destroy", G_CALLBACK(window_destroyed), gui);
  GtkAccelGroup *accel_group = gtk_accel_group_new();
  GtkActionGroup *action_group = gtk_action_group_new("toolbar");

  // The twelfth root of two and its reciprocal: twelve steps up multiply to 2, a doubling, and one
  // step up followed by one down comes back to the start.
  const gdouble semitone_up = 1.0594630943592953, semitone_down = 0.9438743126816935;
  // Prepends the GUI to a value array: every handler finds it first.
  auto with_gui = [gui](GValueArray *values) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GValue object = G_VALUE_INIT;
    g_value_init(&object, G_TYPE_OBJECT);
    g_value_set_object(&object, gui);
    // An array holding just 0.5 becomes GUI, 0.5, the layout that gui_of and step_of read.
    g_value_array_prepend(values, &object);
    g_value_unset(&object);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return static_cast<gpointer>(values);
  };
  ActionEntry entries[] = {
      {nullptr, nullptr, "braceleft", "slower-large", "2x Slower", "half playback rate",
       "gtk-go-down", accel_group, action_group, G_CALLBACK(do_change_rate),
       with_gui(build_gvalue_array(1, G_TYPE_DOUBLE, 0.5))},
      {nullptr, nullptr, "bracketleft", "slower-small", "_Slower", "decrease playback rate",
       "gtk-go-down", accel_group, action_group, G_CALLBACK(do_change_rate),
       with_gui(build_gvalue_array(1, G_TYPE_DOUBLE, semitone_down))},
      {nullptr, nullptr, "bracketright", "faster-small", "_Faster", "increase playback rate",
       "gtk-go-up", accel_group, action_group, G_CALLBACK(do_change_rate),
       with_gui(build_gvalue_array(1, G_TYPE_DOUBLE, semitone_up))},
      {nullptr, nullptr, "braceright", "faster-large", "2X Faster", "double playback rate",
       "gtk-go-up", accel_group, action_group, G_CALLBACK(do_change_rate),
       with_gui(build_gvalue_array(1, G_TYPE_DOUBLE, 2.0))},
      {nullptr, nullptr, "backslash", "normal", "_Normal", "playback normal rate", "gtk-clear",
       accel_group, action_group, G_CALLBACK(do_set_rate),
       with_gui(build_gvalue_array(1, G_TYPE_DOUBLE, 1.0))},
      {nullptr, nullptr, "<ctrl><shift>Left", "seek-rewind-large", "Rewind (large)",
       "seek -30 seconds", "gtk-media-rewind", accel_group, action_group, G_CALLBACK(do_seek),
       with_gui(build_gvalue_array(1, G_TYPE_INT, -30))},
      {nullptr, nullptr, "<ctrl>Left", "seek-rewind-small", "Rewind", "seek -15 seconds",
       "gtk-media-rewind", accel_group, action_group, G_CALLBACK(do_seek),
       with_gui(build_gvalue_array(1, G_TYPE_INT, -5))},
      {nullptr, nullptr, "<ctrl>Right", "seek-forward-small", "Forward", "seek +5 seconds",
       "gtk-media-forward", accel_group, action_group, G_CALLBACK(do_seek),
       with_gui(build_gvalue_array(1, G_TYPE_INT, 5))},
      {nullptr, nullptr, "<ctrl><shift>Right", "seek-forward-large", "Forward (large)",
       "seek +30 seconds", "gtk-media-forward", accel_group, action_group, G_CALLBACK(do_seek),
       with_gui(build_gvalue_array(1, G_TYPE_INT, 30))},
      {nullptr, nullptr, "p", "pause", "Pause", "Pause playback", "gtk-media-pause", accel_group,
       action_group, G_CALLBACK(do_pause), gui},
      {nullptr, nullptr, "<ctrl>p", "play", "Play", "Start Playback", "gtk-media-play", accel_group,
       action_group, G_CALLBACK(do_play), gui},
      {nullptr, nullptr, "space", "play-pause", "Play/Pause", "Toggle playback", nullptr,
       accel_group, action_group, G_CALLBACK(do_play_pause), gui},
      {nullptr, nullptr, "<ctrl>o", "open-file", "Open File", "Open file for playing", "gtk-open",
       accel_group, action_group, G_CALLBACK(do_open_file), gui},
      {nullptr, nullptr, "less", "playlist-previous", "Previous", "Previous in playlist",
       "gtk-media-previous", accel_group, action_group, G_CALLBACK(do_playlist_previous), gui},
      {nullptr, nullptr, "greater", "playlist-next", "Next", "Next in playlist", "gtk-media-next",
       accel_group, action_group, G_CALLBACK(do_playlist_next), gui},
      {nullptr, nullptr, "q", "quit", "Quit", "Quit demo", "gtk-quit", accel_group, action_group,
       G_CALLBACK(do_quit), gui},
      {nullptr, nullptr, "<ctrl>h", "about", "About", "About pmf-scaletemo-demo", "gtk-about",
       accel_group, action_group, G_CALLBACK(do_about_dialog), gui},
  };
  // Names the positions in entries, so the order must match the table row for row; inserting a row
  // without its name here would shift every button and menu item after it.
  enum {
    kSlowerLarge,
    kSlowerSmall,
    kFasterSmall,
    kFasterLarge,
    kNormal,
    kRewindLarge,
    kRewindSmall,
    kForwardSmall,
    kForwardLarge,
    kPause,
    kPlay,
    kPlayPause,
    kOpenFile,
    kPrevious,
    kNext,
    kQuit,
    kAbout,
  };
  for (ActionEntry &entry : entries)
    create_action(&entry);
  priv->play_action = entries[kPlay].action;
  priv->pause_action = entries[kPause].action;
  priv->open_file = entries[kOpenFile].action;
  priv->playlist_next = entries[kNext].action;

  // The two toggles, each shown as a check button.
  GtkToggleAction *advanced =
      gtk_toggle_action_new("advanced", "Enable Parameters", "Toggle advanced controls", nullptr);
  GtkToggleAction *disabled = gtk_toggle_action_new("disabled", "Disable Scaletempo",
                                                    "Toggle disabling scaletempo", nullptr);
  const struct {
    GtkToggleAction *action;
    const gchar *accel;
  } toggles[] = {{advanced, "<ctrl>a"}, {disabled, "<ctrl>d"}};
  // The toggles are not in the entries table because they need a GtkToggleAction and a check
  // button, so their accelerators are connected here in the same order as in create_action.
  for (const auto &toggle : toggles) {
    GtkAction *action = GTK_ACTION(toggle.action);
    gtk_action_group_add_action_with_accel(action_group, action, toggle.accel);
    gtk_action_set_accel_group(action, accel_group);
    gtk_action_connect_accelerator(action);
  }
  GtkWidget *advanced_button = gtk_check_button_new();
  gtk_activatable_set_related_action(GTK_ACTIVATABLE(advanced_button), GTK_ACTION(advanced));
  GtkWidget *disabled_button = gtk_check_button_new();
  gtk_activatable_set_related_action(GTK_ACTIVATABLE(disabled_button), GTK_ACTION(disabled));

  GtkWidget *box = gtk_vbox_new(FALSE, 0);
  gtk_container_set_border_width(GTK_CONTAINER(box), 3);

  // Menus.
  GtkWidget *menu_bar = gtk_menu_bar_new();
  GtkAction *file_actions[] = {entries[kOpenFile].action, entries[kAbout].action,
                               entries[kQuit].action};
  menu_of(menu_bar, "_File", file_actions, G_N_ELEMENTS(file_actions));
  GtkAction *media_actions[] = {
      entries[kRewindLarge].action,  entries[kRewindSmall].action, entries[kForwardSmall].action,
      entries[kForwardLarge].action, entries[kPlay].action,        entries[kPause].action,
      entries[kPlayPause].action,    entries[kPrevious].action,    entries[kNext].action};
  menu_of(menu_bar, "_Media", media_actions, G_N_ELEMENTS(media_actions));
  GtkAction *tempo_actions[] = {entries[kFasterLarge].action, entries[kFasterSmall].action,
                                entries[kSlowerSmall].action, entries[kSlowerLarge].action,
                                entries[kNormal].action,      GTK_ACTION(disabled),
                                GTK_ACTION(advanced)};
  menu_of(menu_bar, "_Scaletempo", tempo_actions, G_N_ELEMENTS(tempo_actions));
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 2);

  // Transport row.
  GtkWidget *transport = gtk_hbox_new(FALSE, 0);
  for (int i : {kPrevious, kRewindSmall, kPlay, kPause, kForwardSmall, kNext})
    gtk_box_pack_start(GTK_BOX(transport), entries[i].button, FALSE, FALSE, 2);
  GtkRequisition pause_size;
  gtk_widget_size_request(entries[kPause].button, &pause_size);
  // The two buttons take each other's place, so play is given the width of pause to keep the row
  // from shifting.
  gtk_widget_set_size_request(entries[kPlay].button, pause_size.width, -1);
  gtk_box_pack_start(GTK_BOX(box), transport, FALSE, FALSE, 2);

  // Rate row.
  GtkWidget *rate_row = gtk_hbox_new(FALSE, 0);
  gtk_box_pack_start(GTK_BOX(rate_row), entries[kSlowerSmall].button, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(rate_row), gtk_label_new("Rate:"), FALSE, FALSE, 2);
  priv->rate_entry = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_max_length(priv->rate_entry, 5);
  gtk_entry_set_width_chars(priv->rate_entry, 5);
  gtk_entry_set_text(priv->rate_entry, "1.0");
  g_signal_connect(priv->rate_entry, "activate", G_CALLBACK(do_rate_entry_activate), gui);
  gtk_box_pack_start(GTK_BOX(rate_row), GTK_WIDGET(priv->rate_entry), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(rate_row), entries[kFasterSmall].button, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(rate_row), entries[kNormal].button, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(rate_row), disabled_button, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), rate_row, FALSE, FALSE, 2);

  // Parameter row.
  auto *row = g_new0(ParameterRow, 1);
  row->box = gtk_hbox_new(FALSE, 0);
  row->advanced = GTK_ACTION(advanced);
  row->spins[0] = labelled_spin(row->box, "stride:", 60, 1, 1000, 1, 10, 0);
  // Limits are in percent, 0 to 100 in steps of 5; stride and search are in milliseconds.
  row->spins[1] = labelled_spin(row->box, "overlap:", 20, 0, 100, 5, 10, 0.00001);
  row->spins[2] = labelled_spin(row->box, "search:", 14, 0, 1000, 1, 10, 0);
  gtk_box_pack_start(GTK_BOX(row->box), advanced_button, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), row->box, FALSE, FALSE, 2);
  g_signal_connect(row->spins[0], "output", G_CALLBACK(do_stride_output), gui);
  g_signal_connect(row->spins[1], "output", G_CALLBACK(do_overlap_output), gui);
  g_signal_connect(row->spins[2], "output", G_CALLBACK(do_search_output), gui);
  // These notifications carry a spin button as data, not the GUI, and need priv->player to be set
  // already.
  g_signal_connect(priv->player, "notify::stride", G_CALLBACK(player_stride_changed),
                   row->spins[0]);
  g_signal_connect(priv->player, "notify::overlap", G_CALLBACK(player_overlap_changed),
                   row->spins[1]);
  g_signal_connect(priv->player, "notify::search", G_CALLBACK(player_search_changed),
                   row->spins[2]);
  g_signal_connect(advanced, "toggled", G_CALLBACK(do_advanced_toggled), row);
  auto *disabled_data = g_new0(DisabledData, 1);
  disabled_data->gui = gui;
  disabled_data->row = row;
  g_signal_connect(disabled, "toggled", G_CALLBACK(do_disabled_toggled), disabled_data);

  // Seek row.
  GtkWidget *seek_row = gtk_hbox_new(FALSE, 0);
  GtkWidget *played = gtk_label_new("?:??:??");
  gtk_label_set_width_chars(GTK_LABEL(played), 8);
  // Elapsed time is aligned right and remaining time left, so both stand against the slider
  // between them.
  gtk_misc_set_alignment(GTK_MISC(played), 1.0, 0.5);
  priv->amount_played = GTK_LABEL(played);
  // The range is empty until update_position learns a position; the steps are 5 seconds, or 30 for
  // a page.
  GtkObject *seek_adjustment = gtk_adjustment_new(0, 0, 0, 5, 30, 0);
  GtkWidget *seek = gtk_hscale_new(GTK_ADJUSTMENT(seek_adjustment));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_range_set_update_policy(GTK_RANGE(seek), GTK_UPDATE_DISCONTINUOUS);
  G_GNUC_END_IGNORE_DEPRECATIONS
  priv->seek_range = GTK_RANGE(seek);
  g_signal_connect(seek, "change-value", G_CALLBACK(do_seek_range_change_value), gui);
  g_signal_connect(seek, "format-value", G_CALLBACK(do_seek_range_format_value), gui);
  GtkWidget *to_play = gtk_label_new("-?:??:??");
  gtk_label_set_width_chars(GTK_LABEL(to_play), 8);
  gtk_misc_set_alignment(GTK_MISC(to_play), 0.0, 0.5);
  priv->amount_to_play = GTK_LABEL(to_play);
  gtk_box_pack_start(GTK_BOX(seek_row), played, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(seek_row), seek, TRUE, TRUE, 2);
  gtk_box_pack_start(GTK_BOX(seek_row), to_play, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), seek_row, FALSE, FALSE, 2);

  priv->status_bar = GTK_STATUSBAR(gtk_statusbar_new());
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(priv->status_bar), FALSE, FALSE, 2);

  gtk_container_add(GTK_CONTAINER(priv->window), box);
  gtk_window_add_accel_group(GTK_WINDOW(priv->window), accel_group);
  gtk_action_set_sensitive(priv->pause_action, FALSE);
  gtk_action_set_visible(priv->pause_action, FALSE);
  gtk_widget_show_all(priv->window);
  gtk_widget_grab_focus(seek);

  // With no current entry this loads the first of the playlist, or opens the file dialog when
  // there is none. It comes after the window is built because the handlers use the window and its
  // status bar.
  gtk_action_activate(priv->playlist_next);
  status_bar_printf(gui, "Welcome to the Scaletempo demo.");

  // The toolkit's thread is never joined: it ends with the toolkit's main loop.
  GError *error = nullptr;
  // Showing returns to the caller once the thread is started. Dropping the handle does not stop
  // the thread, and a failed start is reported through the "error" signal.
  if (GThread *toolkit = g_thread_try_new("toolkit", run_toolkit, nullptr, &error)) {
    g_thread_unref(toolkit);
  } else {
    emit_error(gui, error->message);
    g_error_free(error);
  }
}

void demo_gui_do_set_player(DemoGui *gui, DemoPlayer *player) {
  DemoGuiPrivate *priv = priv_of(gui);
  if (priv->player) {
    // The signals connected below all carry gui as data, so one call detaches them from the old
    // player before its reference is dropped.
    g_signal_handlers_disconnect_by_data(priv->player, gui);
    g_object_unref(priv->player);
  }
  priv->player = DEMO_PLAYER(g_object_ref(player));
  g_signal_connect(player, "error", G_CALLBACK(player_error), gui);
  g_signal_connect(player, "rate-changed", G_CALLBACK(player_rate_changed), gui);
  g_signal_connect(player, "playing-started", G_CALLBACK(player_playing_started), gui);
  g_signal_connect(player, "playing-paused", G_CALLBACK(player_playing_paused), gui);
  g_signal_connect(player, "playing-ended", G_CALLBACK(player_playing_ended), gui);
  // A new player is taken to be stopped until it emits playing-started.
  priv->is_playing = FALSE;
}

void demo_gui_do_set_playlist(DemoGui *gui, GList *uris) {
  priv_of(gui)->uris = uris;
}

void finalize(GObject *object) {
  DemoGuiPrivate *priv = priv_of(DEMO_GUI(object));
  if (priv->player)
    g_object_unref(priv->player);
  // Chaining up last lets the parent class release the instance after its own fields are done
  // with.
  G_OBJECT_CLASS(demo_gui_parent_class)->finalize(object);
}

}  // namespace

static void demo_gui_class_init(DemoGuiClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  // The class offset of 0 means there is no default handler; the one argument is the message text.
  signals[SIGNAL_ERROR] = g_signal_new("error", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0,
                                       nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
  signals[SIGNAL_QUITING] = g_signal_new("quiting", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0,
                                         nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  // The public functions go through these slots, so a subclass can replace the behaviour while
  // keeping the type checks in the wrappers.
  klass->set_player = demo_gui_do_set_player;
  klass->set_playlist = demo_gui_do_set_playlist;
  klass->show = demo_gui_do_show;
}

// Nothing to set up: the zeroed private block already means no player, no list and not playing.
static void demo_gui_init(DemoGui *) {}

// A wrong type or NULL for either argument logs a critical warning and leaves the current player
// in place.
void demo_gui_set_player(DemoGui *gui, DemoPlayer *player) {
  g_return_if_fail(DEMO_IS_GUI(gui));
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_GUI_GET_CLASS(gui)->set_player(gui, player);
}

void demo_gui_set_playlist(DemoGui *gui, GList *uris) {
  g_return_if_fail(DEMO_IS_GUI(gui));
  DEMO_GUI_GET_CLASS(gui)->set_playlist(gui, uris);
}

// Call this after the player and, for automatic loading, the playlist have been set.
void demo_gui_show(DemoGui *gui) {
  g_return_if_fail(DEMO_IS_GUI(gui));
  DEMO_GUI_GET_CLASS(gui)->show(gui);
}
