/* The custom events the DVD elements steer each other with: a structure named
 * "application/x-pmf-dvd" whose string field "event" names the command. */
#pragma once

#include <pmf/pmf.h>

#include <cstring>

namespace pmf::korreldvd {

inline constexpr char kDvdEventName[] = "application/x-pmf-dvd";

// Whether |event| carries a DVD structure.
inline bool is_dvd_event(PmfEvent *event) {
  const PmfStructure *s = pmf_event_get_structure(event);
  return s != nullptr && pmf_structure_has_name(s, kDvdEventName);
}

// The command of a DVD event, or nullptr for any other event.
inline const gchar *dvd_event_command(PmfEvent *event) {
  if (!is_dvd_event(event))
    return nullptr;
  return pmf_structure_get_string(pmf_event_get_structure(event), "event");
}

inline bool is_dvd_command(PmfEvent *event, const char *command) {
  const gchar *name = dvd_event_command(event);
  return name != nullptr && strcmp(name, command) == 0;
}

// A custom downstream DVD event named |command| with no further fields (transfer full).
inline PmfEvent *dvd_event_new(const char *command) {
  return pmf_event_new_custom(
      PMF_EVENT_CUSTOM_DOWNSTREAM,
      pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, command, NULL));
}

}  // namespace pmf::korreldvd
