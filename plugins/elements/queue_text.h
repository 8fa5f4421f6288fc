// User texts of the queue elements: the core elements translate through the framework's own
// text domain.
#pragma once

#include <glib.h>

namespace pmf::elements {

inline constexpr const gchar kCoreTextDomain[] = "plumora-0.10";

// |text| translated; keeps printf checking of |text| where it is used as a format.
G_GNUC_FORMAT(1) inline const gchar *queue_text(const gchar *text) {
  return g_dgettext(kCoreTextDomain, text);
}

}  // namespace pmf::elements
