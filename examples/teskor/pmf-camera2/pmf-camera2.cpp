// pmf-camera2: the smallest window over "camerabin2": a viewfinder, image and video mode and
// buttons that start and stop a capture. The window comes from ./pmf-camera2.ui, whose
// handlers are connected by name.
//
// Exit status: 0 after the window is closed; 1 when the UI file cannot be loaded.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pmf/interfaces/xoverlay.h>
#include <pmf/pmf.h>

namespace {

GtkBuilder *builder = nullptr;
PmfElement *camera = nullptr;

PmfBusSyncReply bus_sync_callback(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return PMF_BUS_PASS;
  const PmfStructure *st = pmf_message_get_structure(message);
  if (!st || !pmf_structure_has_name(st, "prepare-xwindow-id"))
    return PMF_BUS_PASS;
  GtkWidget *area = GTK_WIDGET(gtk_builder_get_object(builder, "viewfinderArea"));
  // The window exists once the area is realised, which is before the camera starts.
  pmf_x_overlay_set_window_handle(PMF_X_OVERLAY(PMF_MESSAGE_SRC(message)),
                                  GDK_WINDOW_XWINDOW(area->window));
  // The bus releases a dropped message.
  return PMF_BUS_DROP;
}

gboolean bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_EOS:
      g_print("Eos\n");
      gtk_main_quit();
      break;
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      g_print("Error: %s : %s\n", err ? err->message : "", debug ? debug : "");
      g_clear_error(&err);
      g_free(debug);
      gtk_main_quit();
      break;
    }
    case PMF_MESSAGE_WARNING: {
      GError *err = nullptr;
      pmf_message_parse_warning(message, &err, nullptr);
      g_print("Warning: %s\n", err ? err->message : "");
      g_clear_error(&err);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

}  // namespace

// The handlers the UI file connects by name.
extern "C" {

// The window stays until the camera has stopped drawing into it.
G_MODULE_EXPORT gboolean on_mainWindow_delete_event(GtkWidget *, GdkEvent *, gpointer) {
  gtk_main_quit();
  return TRUE;
}

G_MODULE_EXPORT void on_captureButton_clicked(GtkButton *, gpointer) {
  g_signal_emit_by_name(camera, "start-capture", nullptr);
}

G_MODULE_EXPORT void on_stopCaptureButton_clicked(GtkButton *, gpointer) {
  g_signal_emit_by_name(camera, "stop-capture", nullptr);
}

G_MODULE_EXPORT void on_imageRButton_toggled(GtkToggleButton *button, gpointer) {
  if (gtk_toggle_button_get_active(button))
    g_object_set(camera, "mode", 1, nullptr);
}

G_MODULE_EXPORT void on_videoRButton_toggled(GtkToggleButton *button, gpointer) {
  if (gtk_toggle_button_get_active(button))
    g_object_set(camera, "mode", 2, nullptr);
}

G_MODULE_EXPORT void on_viewfinderArea_realize(GtkWidget *widget, gpointer) {
  gdk_window_ensure_native(widget->window);
}

}  // extern "C"

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  gtk_init(&argc, &argv);
  builder = gtk_builder_new();
  GError *error = nullptr;
  if (!gtk_builder_add_from_file(builder, "./pmf-camera2.ui", &error)) {
    g_warning("Error: %s", error->message);
    g_error_free(error);
    g_object_unref(builder);
    return 1;
  }
  camera = pmf_element_factory_make("camerabin2", "camera");
  GObject *window = gtk_builder_get_object(builder, "mainWindow");
  if (!camera || !window) {
    g_warning("Error: %s", camera ? "the UI file has no mainWindow" : "no camerabin2 element");
    if (camera)
      pmf_object_unref(camera);
    g_object_unref(builder);
    return 1;
  }
  pmf_object_ref_sink(camera);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(camera));
  pmf_bus_add_watch(bus, bus_callback, nullptr);
  pmf_bus_set_sync_handler(bus, bus_sync_callback, nullptr);
  pmf_object_unref(bus);

  gtk_builder_connect_signals(builder, nullptr);
  gtk_widget_show_all(GTK_WIDGET(window));
  pmf_element_set_state(camera, PMF_STATE_PLAYING);
  gtk_main();

  pmf_element_set_state(camera, PMF_STATE_NULL);
  pmf_object_unref(camera);
  g_object_unref(builder);
  return 0;
}
