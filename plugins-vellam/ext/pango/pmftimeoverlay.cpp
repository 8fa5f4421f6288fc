// "timeoverlay": the stream time of each frame written over it.

#include "plugins-vellam/ext/pango/pmftimeoverlay.h"

#include "plugins-vellam/ext/pango/timetext.h"

// Specialises the text overlay into a time display: the class swaps in a get_text hook that
// appends the frame's stream time, and each new instance starts out at the top left.
PMF_DEBUG_CATEGORY(pmf_time_overlay_debug);
#define PMF_CAT_DEFAULT pmf_time_overlay_debug

G_DEFINE_TYPE(PmfTimeOverlay, pmf_time_overlay, PMF_TYPE_TEXT_OVERLAY)

namespace {

// Video streaming thread, the overlay's lock held.
gchar *get_text(PmfTextOverlay *, const gchar *text, PmfClockTime stream_time) noexcept {
  // With no valid stream time the property's text goes out alone; g_strdup turns NULL into NULL.
  if (!PMF_CLOCK_TIME_IS_VALID(stream_time))
    return g_strdup(text);
  // 3725042 ms becomes "1:02:05.042"; digits, colons and a dot need no markup escaping.
  const std::string time = pmf::pango::time_text(stream_time);
  if (!text || !*text)
    return g_strdup(time.c_str());
  return g_strdup_printf("%s %s", text, time.c_str());
}

}  // namespace

static void pmf_time_overlay_class_init(PmfTimeOverlayClass *klass) {
  PmfTextOverlayClass *overlay_class = PMF_TEXT_OVERLAY_CLASS(klass);
  overlay_class->get_text = get_text;
  overlay_class->text_input = FALSE;
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Time overlay", "Filter/Editor/Video",
      "Overlays buffer time stamps on a video stream", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_time_overlay_init(PmfTimeOverlay *overlay) {
  // GObject runs the parent's instance init first, so these values replace whatever it set.
  g_object_set(overlay, "halignment", PMF_TEXT_OVERLAY_HALIGN_LEFT, "valignment",
               PMF_TEXT_OVERLAY_VALIGN_TOP, nullptr);
}
