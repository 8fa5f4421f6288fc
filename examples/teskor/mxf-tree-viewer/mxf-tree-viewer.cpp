// mxf-tree-viewer: opens an MXF file with "mxfdemux" and shows the structural metadata that the
// demultiplexer posts (the "mxf-structure" tag) as a tree in a window.

#include <pmf/pmf.h>

#include <gtk/gtk.h>

#include <cstdlib>

namespace {

// The window and its tree's store, one per process.
GtkWidget *window;
// Has a single string column, so a row's name and value are joined into one text.
GtkTreeStore *treestore;

// Being noreturn lets callers go on without a return or break after it.
[[noreturn]] void fail(const char *text) {
  g_printerr("%s\n", text);
  exit(1);
}

// A value as text: a buffer's bytes in Base64, anything else transformed to a string; NULL
// when it cannot be.
gchar *value_to_string(const GValue *value) {
  if (PMF_VALUE_HOLDS_BUFFER(value)) {
    PmfBuffer *buffer = pmf_value_get_buffer(value);
    // The caller owns the returned text on both paths and frees it with g_free.
    return g_base64_encode(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  }
  GValue text = G_VALUE_INIT;
  g_value_init(&text, G_TYPE_STRING);
  gchar *result = nullptr;
  // If the transformation fails, result stays null, which callers have to expect.
  if (g_value_transform(value, &text))
    result = g_value_dup_string(&text);
  g_value_unset(&text);
  return result;
}

// Declared ahead because insert_structure_fields and insert_field call each other, one level
// deeper for each nested structure.
gboolean insert_field(GQuark field_id, const GValue *value, gpointer user_data);

void insert_structure_fields(const PmfStructure *structure, GtkTreeIter *row) {
  // row goes through as user_data and becomes the parent of the rows that insert_field adds.
  pmf_structure_foreach(structure, insert_field, row);
}

gboolean insert_field(GQuark field_id, const GValue *value, gpointer user_data) {
  auto *parent = static_cast<GtkTreeIter *>(user_data);
  const gchar *name = g_quark_to_string(field_id);
  GtkTreeIter row;
  gtk_tree_store_append(treestore, &row, parent);
  // An array gets a row with its name and one child per element. A field "tracks" holding two
  // structures gives the row "tracks" with two children, named after the structures, whose own
  // fields hang below them.
  if (PMF_VALUE_HOLDS_ARRAY(value)) {
    gtk_tree_store_set(treestore, &row, 0, name, -1);
    for (guint i = 0; i < pmf_value_array_get_size(value); ++i) {
      const GValue *element = pmf_value_array_get_value(value, i);
      GtkTreeIter child;
      gtk_tree_store_append(treestore, &child, &row);
      if (PMF_VALUE_HOLDS_STRUCTURE(element)) {
        const PmfStructure *structure = pmf_value_get_structure(element);
        gtk_tree_store_set(treestore, &child, 0, pmf_structure_get_name(structure), -1);
        insert_structure_fields(structure, &child);
      } else {
        gchar *text = value_to_string(element);
        // The store keeps its own copy of the string, so the text can be freed right after.
        gtk_tree_store_set(treestore, &child, 0, text, -1);
        g_free(text);
      }
    }
  } else if (PMF_VALUE_HOLDS_STRUCTURE(value)) {
    const PmfStructure *structure = pmf_value_get_structure(value);
    gchar *text = g_strdup_printf("%s: %s", name, pmf_structure_get_name(structure));
    gtk_tree_store_set(treestore, &row, 0, text, -1);
    g_free(text);
    insert_structure_fields(structure, &row);
  } else {
    gchar *value_text = value_to_string(value);
    // An unconvertible value still shows its field name, with nothing after the colon.
    gchar *text = g_strdup_printf("%s: %s", name, value_text ? value_text : "");
    gtk_tree_store_set(treestore, &row, 0, text, -1);
    g_free(text);
    g_free(value_text);
  }
  // TRUE keeps pmf_structure_foreach going; FALSE would drop the remaining fields.
  return TRUE;
}

// Called from the main loop through the bus's signal watch, so it may change the tree and the
// window directly.
void on_message(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
    case PMF_MESSAGE_WARNING:
      // Warnings end the program as errors do; fail does not return, so control cannot fall into
      // the tag case.
      fail("Got error");
    case PMF_MESSAGE_TAG: {
      PmfTagList *tags = nullptr;
      pmf_message_parse_tag(message, &tags);
      g_print("Got tags\n");
      if (tags && pmf_tag_list_get_tag_size(tags, "mxf-structure") > 0) {
        const GValue *value = pmf_tag_list_get_value_index(tags, "mxf-structure", 0);
        // The structure belongs to the tag list, so the list is freed only after the rows have
        // been filled.
        const PmfStructure *structure = pmf_value_get_structure(value);
        GtkTreeIter top;
        // A null parent makes a top-level row; a further message with this tag adds another tree
        // beside the first.
        gtk_tree_store_append(treestore, &top, nullptr);
        gtk_tree_store_set(treestore, &top, 0, pmf_structure_get_name(structure), -1);
        insert_structure_fields(structure, &top);
        // The window is first shown here, once there is metadata in it.
        gtk_widget_show_all(window);
      }
      if (tags)
        pmf_tag_list_free(tags);
      break;
    }
    default:
      break;
  }
}

// The demultiplexer's pads appear while the file is being read, so each is linked to a fake sink
// of its own at that moment.
void on_pad_added(PmfElement *demux, PmfPad *pad, gpointer) {
  PmfElement *sink = pmf_element_factory_make("fakesink", nullptr);
  PmfObject *parent = pmf_object_get_parent(PMF_OBJECT(demux));
  // The sink must join the demultiplexer's bin before the link, as pads link within the same
  // parent.
  pmf_bin_add(PMF_BIN(parent), sink);
  // Returns the reference that pmf_object_get_parent took; the bin itself lives on in main.
  pmf_object_unref(parent);
  PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
  pmf_pad_link(pad, sinkpad);
  pmf_object_unref(sinkpad);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    g_print("usage: %s MXF-FILE\n", argv[0]);
    return -1;
  }
  gtk_init(nullptr, nullptr);
  pmf_init(nullptr, nullptr);

  PmfElement *pipeline = pmf_pipeline_new("pipeline");
  PmfElement *src = pmf_element_factory_make("filesrc", "src");
  PmfElement *mxfdemux = pmf_element_factory_make("mxfdemux", "mxfdemux");
  if (!src || !mxfdemux)
    fail("Unable to create all elements");
  g_object_set(src, "location", argv[1], NULL);
  // Connected before the pipeline starts, so that no pad is missed.
  g_signal_connect(mxfdemux, "pad-added", G_CALLBACK(on_pad_added), nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), src, mxfdemux, NULL);
  if (!pmf_element_link_many(src, mxfdemux, NULL))
    fail("Failed to link elements");

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  pmf_bus_add_signal_watch(bus);
  g_signal_connect(bus, "message", G_CALLBACK(on_message), nullptr);
  pmf_object_unref(bus);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  treestore = gtk_tree_store_new(1, G_TYPE_STRING);
  GtkWidget *treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(treestore));
  gtk_container_add(GTK_CONTAINER(scrolled), treeview);
  // The 0 binds the renderer's text to the store's single column.
  GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
      "Element", gtk_cell_renderer_text_new(), "text", 0, NULL);
  gtk_tree_view_append_column(GTK_TREE_VIEW(treeview), column);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  // This one loop serves both the window and the bus messages; closing the window ends it.
  gtk_main();
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return 0;
}
