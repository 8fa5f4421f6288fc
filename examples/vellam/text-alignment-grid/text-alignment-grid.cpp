// text-alignment-grid: a text over a test picture with every combination of vertical,
// horizontal and line alignment, each for a second, at an even and an odd frame size.

#include <pmf/pmf.h>

namespace {

// Sets the enumeration |property| of |object| by value name or nick.
void set_enum_property_by_name(gpointer object, const gchar *property, const gchar *value) {
  // The property's spec supplies the exact enumeration type, which the value below must have for
  // its names to be looked up.
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (!pspec) {
    g_critical("Could not find property %s", property);
    return;
  }
  GValue val = G_VALUE_INIT;
  g_value_init(&val, pspec->value_type);
  g_object_get_property(G_OBJECT(object), property, &val);
  auto *eclass = static_cast<GEnumClass *>(g_type_class_ref(G_VALUE_TYPE(&val)));
  // Full names are tried before nicks. A string that matches neither leaves the property unchanged
  // and logs a critical.
  GEnumValue *ev = g_enum_get_value_by_name(eclass, value);
  if (!ev)
    ev = g_enum_get_value_by_nick(eclass, value);
  if (ev) {
    g_value_set_enum(&val, ev->value);
    g_object_set_property(G_OBJECT(object), property, &val);
  } else {
    g_critical("Could not find value '%s' for enum '%s'", value, G_VALUE_TYPE_NAME(&val));
  }
  // The enum entry belongs to this class, so the reference is dropped only after its last use.
  g_type_class_unref(eclass);
  g_value_unset(&val);
}

// Builds one pipeline and reuses it for all 2 x 3 x 3 = 18 combinations, so one frame size takes
// about 18 seconds when no error cuts a wait short.
void test_textoverlay(int width, int height) {
  const char *valigns[] = {"bottom", "top"};
  const char *haligns[] = {"left", "center", "right"};
  const char *linealigns[] = {"left", "center", "right"};
  gchar *pstr = g_strdup_printf(
      "videotestsrc pattern=blue ! video/x-raw-yuv,width=%d,height=%d ! t.video_sink "
      "textoverlay name=t font-desc=\"Sans Serif, 20\" !  ffmpegcolorspace ! videoscale ! "
      "autovideosink",
      width, height);
  PmfElement *pipe = pmf_parse_launch_full(pstr, nullptr, PMF_PARSE_FLAG_NONE, nullptr);
  g_free(pstr);
  g_assert(pipe);
  // This lookup returns a reference of its own, released at the end separately from the
  // pipeline's.
  PmfElement *toverlay = pmf_bin_get_by_name(PMF_BIN(pipe), "t");
  g_assert(toverlay);
  g_object_set(toverlay, "xpad", 3, "ypad", 3, NULL);

  for (const char *valign : valigns) {
    for (const char *halign : haligns) {
      for (const char *linealign : linealigns) {
        // The lines differ in length, which makes the line alignment visible within the text
        // block. The angle brackets are escaped because the overlay reads its text as markup.
        gchar *text = g_strdup_printf(
            "line-alignment = %s\n&lt;----- halignment = %s -----&gt;\nvalignment = %s", linealign,
            halign, valign);
        g_object_set(toverlay, "text", text, NULL);
        g_free(text);
        set_enum_property_by_name(toverlay, "valignment", valign);
        set_enum_property_by_name(toverlay, "halignment", halign);
        set_enum_property_by_name(toverlay, "line-alignment", linealign);

        // Climbs from the overlay to the outermost parent, the pipeline. No reference is taken on
        // the way, so none is released.
        PmfObject *top = PMF_OBJECT(toverlay);
        while (PMF_OBJECT_PARENT(top))
          top = PMF_OBJECT_PARENT(top);
        PmfElement *pipeline = PMF_ELEMENT(top);
        pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
        PmfBus *bus = pmf_element_get_bus(pipeline);
        // The poll doubles as the display time: it waits up to one second for an error. An error
        // ends only this combination's wait, and the loops go on with the next.
        if (PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ERROR, PMF_SECOND))
          pmf_message_unref(message);
        pmf_object_unref(bus);
        // Stopping here lets the next combination set its properties on an idle pipeline and start
        // playback afresh.
        pmf_element_set_state(pipeline, PMF_STATE_NULL);
      }
    }
  }
  pmf_object_unref(toverlay);
  pmf_object_unref(pipe);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  test_textoverlay(640, 480);
  g_print("Now with odd width/height ...\n");
  test_textoverlay(639, 479);
  return 0;
}
