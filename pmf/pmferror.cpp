// Error domains, their GEnum types and the default user text of every code.

#include <pmf/pmferror.h>

#include <pmf/cxx/enumtype.h>

#include <glib/gi18n-lib.h>

#include <array>
#include <cstdarg>
#include <span>

namespace {

// One row feeds two uses: enum_values copies code, name and nick into the GEnum tables, and
// pmf_error_get_message looks up the text. A new code therefore needs only its row here besides
// the enum constant.
struct ErrorCode {
  gint code;
  const gchar *name;
  const gchar *nick;
  const gchar *text;  // default user text, untranslated
};

// N_ only marks the string for extraction and leaves the literal as it is, which keeps the tables
// constexpr. The translation is looked up in pmf_error_get_message, when the text is needed.
constexpr const gchar *kTooLazy =
    N_("Plumora developers gave this error no code of its own. Please file a bug.");

// Each table lists the codes of one domain in order, from 1 up.
constexpr std::array kCoreCodes{
    ErrorCode{PMF_CORE_ERROR_FAILED, "PMF_CORE_ERROR_FAILED", "failed",
              N_("Plumora encountered a general core library error.")},
    ErrorCode{PMF_CORE_ERROR_TOO_LAZY, "PMF_CORE_ERROR_TOO_LAZY", "too-lazy", kTooLazy},
    ErrorCode{PMF_CORE_ERROR_NOT_IMPLEMENTED, "PMF_CORE_ERROR_NOT_IMPLEMENTED", "not-implemented",
              N_("Internal Plumora error: code not implemented. Please file a bug.")},
    ErrorCode{PMF_CORE_ERROR_STATE_CHANGE, "PMF_CORE_ERROR_STATE_CHANGE", "state-change",
              N_("Plumora error: a state change failed and the element that failed gave "
                 "no reason.")},
    ErrorCode{PMF_CORE_ERROR_PAD, "PMF_CORE_ERROR_PAD", "pad",
              N_("Internal Plumora error: pad problem. Please file a bug.")},
    ErrorCode{PMF_CORE_ERROR_THREAD, "PMF_CORE_ERROR_THREAD", "thread",
              N_("Internal Plumora error: thread problem. Please file a bug.")},
    ErrorCode{PMF_CORE_ERROR_NEGOTIATION, "PMF_CORE_ERROR_NEGOTIATION", "negotiation",
              N_("Plumora error: negotiation problem.")},
    ErrorCode{PMF_CORE_ERROR_EVENT, "PMF_CORE_ERROR_EVENT", "event",
              N_("Internal Plumora error: event problem. Please file a bug.")},
    ErrorCode{PMF_CORE_ERROR_SEEK, "PMF_CORE_ERROR_SEEK", "seek",
              N_("Internal Plumora error: seek problem. Please file a bug.")},
    ErrorCode{PMF_CORE_ERROR_CAPS, "PMF_CORE_ERROR_CAPS", "caps",
              N_("Internal Plumora error: caps problem. Please file a bug.")},
    ErrorCode{PMF_CORE_ERROR_TAG, "PMF_CORE_ERROR_TAG", "tag",
              N_("Internal Plumora error: tag problem. Please file a bug.")},
    ErrorCode{PMF_CORE_ERROR_MISSING_PLUGIN, "PMF_CORE_ERROR_MISSING_PLUGIN", "missing-plugin",
              N_("Your Plumora installation is missing a plug-in.")},
    ErrorCode{PMF_CORE_ERROR_CLOCK, "PMF_CORE_ERROR_CLOCK", "clock",
              N_("Plumora error: clock problem.")},
    ErrorCode{PMF_CORE_ERROR_DISABLED, "PMF_CORE_ERROR_DISABLED", "disabled",
              N_("This application is trying to use Plumora functionality that has been "
                 "disabled.")},
};

// The array size is deduced from the rows. These six need PMF_LIBRARY_ERROR_NUM_ERRORS to be 7, or
// the assertion below fails.
constexpr std::array kLibraryCodes{
    ErrorCode{PMF_LIBRARY_ERROR_FAILED, "PMF_LIBRARY_ERROR_FAILED", "failed",
              N_("Plumora encountered a general supporting library error.")},
    ErrorCode{PMF_LIBRARY_ERROR_TOO_LAZY, "PMF_LIBRARY_ERROR_TOO_LAZY", "too-lazy", kTooLazy},
    ErrorCode{PMF_LIBRARY_ERROR_INIT, "PMF_LIBRARY_ERROR_INIT", "init",
              N_("Could not initialize supporting library.")},
    ErrorCode{PMF_LIBRARY_ERROR_SHUTDOWN, "PMF_LIBRARY_ERROR_SHUTDOWN", "shutdown",
              N_("Could not close supporting library.")},
    ErrorCode{PMF_LIBRARY_ERROR_SETTINGS, "PMF_LIBRARY_ERROR_SETTINGS", "settings",
              N_("Could not configure supporting library.")},
    ErrorCode{PMF_LIBRARY_ERROR_ENCODE, "PMF_LIBRARY_ERROR_ENCODE", "encode",
              N_("Encoding error.")},
};

// The order of the rows carries meaning: a code is found by its position, so a new row goes where
// its enum value puts it, not where its subject would fit.
constexpr std::array kResourceCodes{
    ErrorCode{PMF_RESOURCE_ERROR_FAILED, "PMF_RESOURCE_ERROR_FAILED", "failed",
              N_("Plumora encountered a general resource error.")},
    ErrorCode{PMF_RESOURCE_ERROR_TOO_LAZY, "PMF_RESOURCE_ERROR_TOO_LAZY", "too-lazy", kTooLazy},
    ErrorCode{PMF_RESOURCE_ERROR_NOT_FOUND, "PMF_RESOURCE_ERROR_NOT_FOUND", "not-found",
              N_("Resource not found.")},
    ErrorCode{PMF_RESOURCE_ERROR_BUSY, "PMF_RESOURCE_ERROR_BUSY", "busy",
              N_("Resource busy or not available.")},
    ErrorCode{PMF_RESOURCE_ERROR_OPEN_READ, "PMF_RESOURCE_ERROR_OPEN_READ", "open-read",
              N_("Could not open resource for reading.")},
    ErrorCode{PMF_RESOURCE_ERROR_OPEN_WRITE, "PMF_RESOURCE_ERROR_OPEN_WRITE", "open-write",
              N_("Could not open resource for writing.")},
    ErrorCode{PMF_RESOURCE_ERROR_OPEN_READ_WRITE, "PMF_RESOURCE_ERROR_OPEN_READ_WRITE",
              "open-read-write", N_("Could not open resource for reading and writing.")},
    ErrorCode{PMF_RESOURCE_ERROR_CLOSE, "PMF_RESOURCE_ERROR_CLOSE", "close",
              N_("Could not close resource.")},
    ErrorCode{PMF_RESOURCE_ERROR_READ, "PMF_RESOURCE_ERROR_READ", "read",
              N_("Could not read from resource.")},
    ErrorCode{PMF_RESOURCE_ERROR_WRITE, "PMF_RESOURCE_ERROR_WRITE", "write",
              N_("Could not write to resource.")},
    ErrorCode{PMF_RESOURCE_ERROR_SEEK, "PMF_RESOURCE_ERROR_SEEK", "seek",
              N_("Could not perform seek on resource.")},
    ErrorCode{PMF_RESOURCE_ERROR_SYNC, "PMF_RESOURCE_ERROR_SYNC", "sync",
              N_("Could not synchronize on resource.")},
    ErrorCode{PMF_RESOURCE_ERROR_SETTINGS, "PMF_RESOURCE_ERROR_SETTINGS", "settings",
              N_("Could not get or set settings from or on resource.")},
    ErrorCode{PMF_RESOURCE_ERROR_NO_SPACE_LEFT, "PMF_RESOURCE_ERROR_NO_SPACE_LEFT", "no-space-left",
              N_("No space left on the resource.")},
};

// Names and nicks become part of the registered GEnum type, where programs can look values up by
// them, so changing one is visible outside this file.
constexpr std::array kStreamCodes{
    ErrorCode{PMF_STREAM_ERROR_FAILED, "PMF_STREAM_ERROR_FAILED", "failed",
              N_("Plumora encountered a general stream error.")},
    ErrorCode{PMF_STREAM_ERROR_TOO_LAZY, "PMF_STREAM_ERROR_TOO_LAZY", "too-lazy", kTooLazy},
    ErrorCode{PMF_STREAM_ERROR_NOT_IMPLEMENTED, "PMF_STREAM_ERROR_NOT_IMPLEMENTED",
              "not-implemented",
              N_("Element doesn't implement handling of this stream. Please file a bug.")},
    ErrorCode{PMF_STREAM_ERROR_TYPE_NOT_FOUND, "PMF_STREAM_ERROR_TYPE_NOT_FOUND", "type-not-found",
              N_("Could not determine type of stream.")},
    ErrorCode{PMF_STREAM_ERROR_WRONG_TYPE, "PMF_STREAM_ERROR_WRONG_TYPE", "wrong-type",
              N_("The stream is of a different type than handled by this element.")},
    ErrorCode{PMF_STREAM_ERROR_CODEC_NOT_FOUND, "PMF_STREAM_ERROR_CODEC_NOT_FOUND",
              "codec-not-found",
              N_("There is no codec present that can handle the stream's type.")},
    ErrorCode{PMF_STREAM_ERROR_DECODE, "PMF_STREAM_ERROR_DECODE", "decode",
              N_("Could not decode stream.")},
    ErrorCode{PMF_STREAM_ERROR_ENCODE, "PMF_STREAM_ERROR_ENCODE", "encode",
              N_("Could not encode stream.")},
    ErrorCode{PMF_STREAM_ERROR_DEMUX, "PMF_STREAM_ERROR_DEMUX", "demux",
              N_("Could not demultiplex stream.")},
    ErrorCode{PMF_STREAM_ERROR_MUX, "PMF_STREAM_ERROR_MUX", "mux",
              N_("Could not multiplex stream.")},
    ErrorCode{PMF_STREAM_ERROR_FORMAT, "PMF_STREAM_ERROR_FORMAT", "format",
              N_("The stream is in the wrong format.")},
    ErrorCode{PMF_STREAM_ERROR_DECRYPT, "PMF_STREAM_ERROR_DECRYPT", "decrypt",
              N_("The stream is encrypted and decryption is not supported.")},
    ErrorCode{PMF_STREAM_ERROR_DECRYPT_NOKEY, "PMF_STREAM_ERROR_DECRYPT_NOKEY", "decrypt-nokey",
              N_("The stream is encrypted and can't be decrypted because no suitable key has "
                 "been supplied.")},
};

// Every table holds the codes 1 .. NUM_ERRORS - 1 at index code - 1.
template <std::size_t N>
constexpr bool numbered_from_one(const std::array<ErrorCode, N> &codes, gint num_errors) {
  // Index 0 must hold code 1, index 1 code 2 and so on. A swapped, repeated or skipped code breaks
  // the match at its own index.
  for (std::size_t i = 0; i < N; ++i)
    if (codes[i].code != static_cast<gint>(i) + 1)
      return false;
  // The loop cannot notice rows missing at the end, so the length is compared too: 14 rows fit
  // only a NUM_ERRORS of 15.
  return static_cast<gint>(N) == num_errors - 1;
}
// These checks stop the build when an enum and its table drift apart. The lookup by code - 1 in
// pmf_error_get_message relies on them and does no check of its own on the code in the row it
// finds.
static_assert(numbered_from_one(kCoreCodes, PMF_CORE_ERROR_NUM_ERRORS));
static_assert(numbered_from_one(kLibraryCodes, PMF_LIBRARY_ERROR_NUM_ERRORS));
static_assert(numbered_from_one(kResourceCodes, PMF_RESOURCE_ERROR_NUM_ERRORS));
static_assert(numbered_from_one(kStreamCodes, PMF_STREAM_ERROR_NUM_ERRORS));

// Builds the GObject form of a table at compile time, leaving out the message text, for which
// GEnumValue has no field.
template <std::size_t N>
constexpr auto enum_values(const std::array<ErrorCode, N> &codes) {
  // The extra element stays zeroed by the empty braces. GObject expects an enum table to end with
  // such an entry and would read past the array without it.
  std::array<GEnumValue, N + 1> values{};
  for (std::size_t i = 0; i < N; ++i)
    values[i] = {codes[i].code, codes[i].name, codes[i].nick};
  return values;
}

// These arrays live at namespace scope because GObject does not copy the values of a statically
// registered enum: they must stay valid for as long as the type exists, which a local array would
// not.
constexpr auto kCoreValues = enum_values(kCoreCodes);
constexpr auto kLibraryValues = enum_values(kLibraryCodes);
constexpr auto kResourceValues = enum_values(kResourceCodes);
constexpr auto kStreamValues = enum_values(kStreamCodes);

// The code table of |domain|; empty for a domain that is not ours.
std::span<const ErrorCode> codes_of(GQuark domain) {
  // Quarks are handed out at run time, so they cannot be case labels and are compared one by one.
  // The returned span points into a table with static storage and does not expire.
  if (domain == PMF_CORE_ERROR)
    return kCoreCodes;
  if (domain == PMF_LIBRARY_ERROR)
    return kLibraryCodes;
  if (domain == PMF_RESOURCE_ERROR)
    return kResourceCodes;
  if (domain == PMF_STREAM_ERROR)
    return kStreamCodes;
  // The empty span has size 0, so every code fails the range check in pmf_error_get_message and a
  // foreign domain needs no test of its own there.
  return {};
}

}  // namespace

// The GError domains.
G_DEFINE_QUARK(pmf - core - error - quark, pmf_core_error)
G_DEFINE_QUARK(pmf - library - error - quark, pmf_library_error)
G_DEFINE_QUARK(pmf - resource - error - quark, pmf_resource_error)
G_DEFINE_QUARK(pmf - stream - error - quark, pmf_stream_error)

GType pmf_core_error_get_type(void) {
  // Has to be static, as it keeps the registered type between calls; each of these functions needs
  // a variable of its own, since sharing one would mix up the types.
  static gsize type = 0;
  // The string is the name of the type in the GType system, where it must be unique within the
  // process.
  return pmf::register_enum_once(&type, "PmfCoreError", kCoreValues);
}

GType pmf_library_error_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfLibraryError", kLibraryValues);
}

GType pmf_resource_error_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfResourceError", kResourceValues);
}

GType pmf_stream_error_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfStreamError", kStreamValues);
}

// Never returns null: an unknown domain or code gives a generic sentence instead. Both paths
// return newly allocated text that the caller releases with g_free.
gchar *pmf_error_get_message(GQuark domain, gint code) {
  std::span<const ErrorCode> codes = codes_of(domain);
  // Codes start at 1, so 0 and negative values are refused before the cast to an unsigned type. In
  // the library domain with its six rows, code 6 passes and reads index 5, "Encoding error.",
  // while code 7 is out of range.
  if (code < 1 || static_cast<std::size_t>(code) > codes.size()) {
    // For quark 0, g_quark_to_string returns null, which must not reach the "%s" below, so a fixed
    // word takes its place.
    const gchar *domain_name = domain ? g_quark_to_string(domain) : "(none)";
    // The log line stays untranslated, while the returned sentence, meant for the user, goes
    // through _().
    g_warning("No error message for code %d of domain %s", code, domain_name);
    return g_strdup_printf(_("No error message for code %d of domain %s."), code, domain_name);
  }
  // The string from _() belongs to the translation catalogue or is the literal itself and must not
  // be freed, so the caller gets a copy.
  return g_strdup(_(codes[code - 1].text));
}

// A null or empty format means that no text was given and yields null, so callers must be ready
// for it. Only the format is tested: "%s" with an empty argument gives an allocated empty string,
// not null.
gchar *_pmf_element_error_printf(const gchar *format, ...) {
  if (!format || !*format)
    return nullptr;
  va_list args;
  va_start(args, format);
  // Allocates as much as the formatted text needs, so there is no length limit to respect; the
  // caller owns the result and frees it with g_free.
  gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  return text;
}
