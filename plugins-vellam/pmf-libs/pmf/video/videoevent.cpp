// The still-frame event: a custom downstream event whose structure says whether a still frame
// is in progress.

#include <pmf/video/video.h>

namespace {

// Makes and recognises a custom downstream event that carries a single boolean. The constructor
// and the parser share the two names below, and the parser accepts an event only when type,
// structure name and boolean field agree.
constexpr const gchar *kStillFrameName = "PmfEventStillFrame";
constexpr const gchar *kStillStateField = "still-state";

}  // namespace

PmfEvent *pmf_video_event_new_still_frame(gboolean in_still) {
  PmfStructure *s =
      pmf_structure_new(kStillFrameName, kStillStateField, G_TYPE_BOOLEAN, in_still, NULL);
  return pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, s);
}

gboolean pmf_video_event_parse_still_frame(PmfEvent *event, gboolean *in_still) {
  g_return_val_if_fail(PMF_IS_EVENT(event), FALSE);
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_CUSTOM_DOWNSTREAM)
    return FALSE;
  const PmfStructure *s = pmf_event_get_structure(event);
  if (!s || !pmf_structure_has_name(s, kStillFrameName))
    return FALSE;
  gboolean state = FALSE;
  if (!pmf_structure_get_boolean(s, kStillStateField, &state))
    return FALSE;
  // A null in_still just tests the kind of event; on every FALSE the caller's variable stays
  // untouched.
  if (in_still)
    *in_still = state;
  return TRUE;
}
