// The GConf elements' shared logic.
#include "plugins-oskel/ext/gconf/gconfelement.h"

#include <pmf/cxx/ref.h>

#include <utility>

// Keeps the child of a switch bin in step with a GConf key. The Role supplies what differs between
// elements, and its fields function gives access to the client, the notification id and the
// description in use. change_state builds the child through change_child on the way up and calls
// reset on the way down. watch_key and unwatch bracket the life of the key's notification.
#define PMF_CAT_DEFAULT pmf_gconf_debug

namespace pmf::gconf {

namespace {

// Passing NULL for a %s is undefined in C, so the log calls go through this.
const gchar *or_null(const gchar *text) {
  return text ? text : "(NULL)";
}

}  // namespace

gboolean change_child(PmfElement *self, const Role &role) noexcept {
  const Fields fields = role.fields(self);
  const gchar *key = role.key(self);
  if (!key)
    return FALSE;
  pmf::GCharPtr value(pmf_gconf_get_string(key));
  if (role.log_strings) {
    PMF_LOG_OBJECT(self, "old gconf string: %s", or_null(*fields.gconf_str));
    PMF_LOG_OBJECT(self, "new gconf string: %s", or_null(value.get()));
  }
  // With a description in use, an equal or an empty value keeps the present child. An unset key
  // (NULL) does not: it goes on to render. After reset there is no description, so even an empty
  // value gets rendered.
  if (value && *fields.gconf_str && (!*value || g_strcmp0(value.get(), *fields.gconf_str) == 0)) {
    PMF_DEBUG_OBJECT(self, "%s", role.unchanged);
    return TRUE;
  }
  PMF_DEBUG_OBJECT(self, "GConf key changed: '%s' to '%s'", or_null(*fields.gconf_str),
                   or_null(value.get()));
  PMF_DEBUG_OBJECT(self, "Creating new kid");
  PmfElement *child = role.render(value.get());
  if (!child) {
    PMF_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (nullptr), ("%s", role.error_text));
    return FALSE;
  }
  // set_child takes ownership of the child whatever it returns, so nothing is released here on
  // failure.
  if (!role.set_child(self, child)) {
    PMF_WARNING_OBJECT(self, "Failed to update child element");
    return FALSE;
  }
  // Stored only once the child is installed, so after a failure the old description remains for
  // the next comparison.
  g_free(std::exchange(*fields.gconf_str, value.release()));
  PMF_DEBUG_OBJECT(self, "%s", role.done);
  return TRUE;
}

void reset(PmfElement *self, const Role &role) noexcept {
  role.set_child(self, nullptr);
  // Forgetting the description makes the next change_child build a child even if the key has not
  // changed.
  g_free(std::exchange(*role.fields(self).gconf_str, nullptr));
}

PmfStateChangeReturn change_state(PmfElement *element, const Role &role, PmfElementClass *parent,
                                  PmfStateChange transition) noexcept {
  // The child must be in place before the parent's change, so that it goes to READY along with the
  // bin.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !change_child(element, role)) {
    reset(element, role);
    return PMF_STATE_CHANGE_FAILURE;
  }
  const PmfStateChangeReturn ret = parent->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    reset(element, role);
  return ret;
}

void watch_key(PmfElement *element, const Role &role, const gchar *absolute_key,
               GConfClientNotifyFunc callback) noexcept {
  const Fields fields = role.fields(element);
  reset(element, role);
  *fields.client = GCONF_CLIENT(g_object_ref(pmf_gconf_get_client()));
  // GConf notifies only about keys under a directory the client has added, so this precedes the
  // notification. The callback gets the element without a reference, hence unwatch must run before
  // the element goes.
  gconf_client_add_dir(*fields.client, PMF_GCONF_DIR, GCONF_CLIENT_PRELOAD_RECURSIVE, nullptr);
  *fields.notify_id =
      gconf_client_notify_add(*fields.client, absolute_key, callback, element, nullptr, nullptr);
}

// Dispose can run more than once; zeroing the id and the client makes a repeat call do nothing.
void unwatch(const Role &role, PmfElement *element) noexcept {
  const Fields fields = role.fields(element);
  if (!*fields.client)
    return;
  if (*fields.notify_id)
    gconf_client_notify_remove(*fields.client, std::exchange(*fields.notify_id, 0));
  g_object_unref(std::exchange(*fields.client, nullptr));
}

void finalize(const Role &role, PmfElement *element) noexcept {
  g_free(std::exchange(*role.fields(element).gconf_str, nullptr));
}

}  // namespace pmf::gconf
