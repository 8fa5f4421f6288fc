/* Error domains and codes of element errors, warnings and infos, with each code's default
 * user text. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

/* Core errors: faults of the framework itself or of an element's use of it. */
typedef enum {
  PMF_CORE_ERROR_FAILED = 1,
  PMF_CORE_ERROR_TOO_LAZY,
  PMF_CORE_ERROR_NOT_IMPLEMENTED,
  PMF_CORE_ERROR_STATE_CHANGE,
  PMF_CORE_ERROR_PAD,
  PMF_CORE_ERROR_THREAD,
  PMF_CORE_ERROR_NEGOTIATION,
  PMF_CORE_ERROR_EVENT,
  PMF_CORE_ERROR_SEEK,
  PMF_CORE_ERROR_CAPS,
  PMF_CORE_ERROR_TAG,
  PMF_CORE_ERROR_MISSING_PLUGIN,
  PMF_CORE_ERROR_CLOCK,
  PMF_CORE_ERROR_DISABLED,
  PMF_CORE_ERROR_NUM_ERRORS
} PmfCoreError;

/* Library errors: failures of a supporting library an element uses. */
typedef enum {
  PMF_LIBRARY_ERROR_FAILED = 1,
  PMF_LIBRARY_ERROR_TOO_LAZY,
  PMF_LIBRARY_ERROR_INIT,
  PMF_LIBRARY_ERROR_SHUTDOWN,
  PMF_LIBRARY_ERROR_SETTINGS,
  PMF_LIBRARY_ERROR_ENCODE,
  PMF_LIBRARY_ERROR_NUM_ERRORS
} PmfLibraryError;

/* Resource errors: files, devices and network peers an element reads or writes. */
typedef enum {
  PMF_RESOURCE_ERROR_FAILED = 1,
  PMF_RESOURCE_ERROR_TOO_LAZY,
  PMF_RESOURCE_ERROR_NOT_FOUND,
  PMF_RESOURCE_ERROR_BUSY,
  PMF_RESOURCE_ERROR_OPEN_READ,
  PMF_RESOURCE_ERROR_OPEN_WRITE,
  PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
  PMF_RESOURCE_ERROR_CLOSE,
  PMF_RESOURCE_ERROR_READ,
  PMF_RESOURCE_ERROR_WRITE,
  PMF_RESOURCE_ERROR_SEEK,
  PMF_RESOURCE_ERROR_SYNC,
  PMF_RESOURCE_ERROR_SETTINGS,
  PMF_RESOURCE_ERROR_NO_SPACE_LEFT,
  PMF_RESOURCE_ERROR_NUM_ERRORS
} PmfResourceError;

/* Stream errors: the media itself cannot be handled. */
typedef enum {
  PMF_STREAM_ERROR_FAILED = 1,
  PMF_STREAM_ERROR_TOO_LAZY,
  PMF_STREAM_ERROR_NOT_IMPLEMENTED,
  PMF_STREAM_ERROR_TYPE_NOT_FOUND,
  PMF_STREAM_ERROR_WRONG_TYPE,
  PMF_STREAM_ERROR_CODEC_NOT_FOUND,
  PMF_STREAM_ERROR_DECODE,
  PMF_STREAM_ERROR_ENCODE,
  PMF_STREAM_ERROR_DEMUX,
  PMF_STREAM_ERROR_MUX,
  PMF_STREAM_ERROR_FORMAT,
  PMF_STREAM_ERROR_DECRYPT,
  PMF_STREAM_ERROR_DECRYPT_NOKEY,
  PMF_STREAM_ERROR_NUM_ERRORS
} PmfStreamError;

/* The GError domains ("pmf-core-error-quark" and so on). */
#define PMF_CORE_ERROR (pmf_core_error_quark())
#define PMF_LIBRARY_ERROR (pmf_library_error_quark())
#define PMF_RESOURCE_ERROR (pmf_resource_error_quark())
#define PMF_STREAM_ERROR (pmf_stream_error_quark())

GQuark pmf_core_error_quark(void);
GQuark pmf_library_error_quark(void);
GQuark pmf_resource_error_quark(void);
GQuark pmf_stream_error_quark(void);

/* The code enumerations as GEnum types (every code; the NUM_ERRORS bounds are not values). */
#define PMF_TYPE_CORE_ERROR (pmf_core_error_get_type())
#define PMF_TYPE_LIBRARY_ERROR (pmf_library_error_get_type())
#define PMF_TYPE_RESOURCE_ERROR (pmf_resource_error_get_type())
#define PMF_TYPE_STREAM_ERROR (pmf_stream_error_get_type())

GType pmf_core_error_get_type(void);
GType pmf_library_error_get_type(void);
GType pmf_resource_error_get_type(void);
GType pmf_stream_error_get_type(void);

/* Returns a new string (free with g_free) holding the default user text of |code| in
 * |domain|, translated through the "plumora-0.10" text domain. A domain or code that is not
 * one of the above gives a warning and a text that names them. Any thread. */
gchar *pmf_error_get_message(GQuark domain, gint code);

/* Formats the user or debug text of an element message: returns a new string (free with
 * g_free), or NULL when |format| is NULL or empty, which means "no text" (for a user text,
 * the code's default text is shown instead). Any thread. */
gchar *_pmf_element_error_printf(const gchar *format, ...) G_GNUC_PRINTF(1, 2);

G_END_DECLS
