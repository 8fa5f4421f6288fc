// Element states: their GEnum types and printable names.

#include <pmf/pmfstate.h>

#include <pmf/cxx/enumtype.h>

#include <array>

namespace {

// The all-null last entry ends the table, because GObject walks enum values until it meets a null
// name. The table needs static storage, since a GObject enum type refers to it instead of copying
// it.
constexpr std::array<GEnumValue, 6> kStateValues{{
    {PMF_STATE_VOID_PENDING, "PMF_STATE_VOID_PENDING", "void-pending"},
    {PMF_STATE_NULL, "PMF_STATE_NULL", "null"},
    {PMF_STATE_READY, "PMF_STATE_READY", "ready"},
    {PMF_STATE_PAUSED, "PMF_STATE_PAUSED", "paused"},
    {PMF_STATE_PLAYING, "PMF_STATE_PLAYING", "playing"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 5> kStateChangeReturnValues{{
    {PMF_STATE_CHANGE_FAILURE, "PMF_STATE_CHANGE_FAILURE", "failure"},
    {PMF_STATE_CHANGE_SUCCESS, "PMF_STATE_CHANGE_SUCCESS", "success"},
    {PMF_STATE_CHANGE_ASYNC, "PMF_STATE_CHANGE_ASYNC", "async"},
    {PMF_STATE_CHANGE_NO_PREROLL, "PMF_STATE_CHANGE_NO_PREROLL", "no-preroll"},
    {0, nullptr, nullptr},
}};

// These values are packed pairs, not a run from 0: null-to-ready is (1 << 3) | 2 = 10 and
// paused-to-playing is (3 << 3) | 4 = 28. A name table indexed by value, like the two below, would
// not fit them.
constexpr std::array<GEnumValue, 7> kStateChangeValues{{
    {PMF_STATE_CHANGE_NULL_TO_READY, "PMF_STATE_CHANGE_NULL_TO_READY", "null-to-ready"},
    {PMF_STATE_CHANGE_READY_TO_PAUSED, "PMF_STATE_CHANGE_READY_TO_PAUSED", "ready-to-paused"},
    {PMF_STATE_CHANGE_PAUSED_TO_PLAYING, "PMF_STATE_CHANGE_PAUSED_TO_PLAYING", "paused-to-playing"},
    {PMF_STATE_CHANGE_PLAYING_TO_PAUSED, "PMF_STATE_CHANGE_PLAYING_TO_PAUSED", "playing-to-paused"},
    {PMF_STATE_CHANGE_PAUSED_TO_READY, "PMF_STATE_CHANGE_PAUSED_TO_READY", "paused-to-ready"},
    {PMF_STATE_CHANGE_READY_TO_NULL, "PMF_STATE_CHANGE_READY_TO_NULL", "ready-to-null"},
    {0, nullptr, nullptr},
}};

// Indexed by the state's number, so the order must follow PmfState from 0 without gaps. There is
// no null entry at the end, as the array size is the bound.
constexpr std::array<const gchar *, 5> kStateNames{"VOID_PENDING", "NULL", "READY", "PAUSED",
                                                   "PLAYING"};
constexpr std::array<const gchar *, 4> kStateChangeReturnNames{"FAILURE", "SUCCESS", "ASYNC",
                                                               "NO PREROLL"};

// names[value], or an interned "UNKNOWN!(value)" for a value outside the table.
template <std::size_t N>
const gchar *name_or_unknown(const std::array<const gchar *, N> &names, gint value) {
  // With the five state names, 4 gives "PLAYING" while 5 and -1 fall through to the unknown text.
  if (value >= 0 && static_cast<std::size_t>(value) < N)
    return names[value];
  gchar *text = g_strdup_printf("UNKNOWN!(%d)", value);
  // GLib keeps its own copy for the life of the process, so the caller never frees the result and
  // the same value yields the same pointer again. The temporary text can then be freed.
  const gchar *interned = g_intern_string(text);
  g_free(text);
  return interned;
}

}  // namespace

GType pmf_state_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfState", kStateValues);
}

GType pmf_state_change_return_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfStateChangeReturn", kStateChangeReturnValues);
}

GType pmf_state_change_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfStateChange", kStateChangeValues);
}

const gchar *pmf_element_state_get_name(PmfState state) {
  return name_or_unknown(kStateNames, state);
}

const gchar *pmf_element_state_change_return_get_name(PmfStateChangeReturn state_ret) {
  return name_or_unknown(kStateChangeReturnNames, state_ret);
}
