/* Pipeline descriptions: the textual form of a graph of elements, and the calls that build
 * the graph from it.
 *
 *   videotestsrc pattern=snow ! video/x-raw-yuv,width=320 ! queue ! t.video_sink
 *   textoverlay name=t text="Hello" ! xvimagesink   ( alsasrc ! fakesink name=f )
 *
 * Elements are named by factory, followed by their properties ("name=value"; quote a value
 * that holds spaces, "!" or ")"). "!" links two elements, optionally through caps written
 * between two "!" (a "capsfilter" between them). "name." or "name.pad" refers to an element
 * named elsewhere in the description, and to one of its pads. "( ... )" is a bin, "type.( ... )"
 * a bin of that factory, its properties right after the parenthesis. A URI stands for an
 * element that reads it (at the start of a chain) or writes it. An item that follows another
 * without "!" starts a new chain. A link from an element that has no fitting pad yet is made
 * when the element adds one. */
#pragma once

#include <glib.h>
#include <pmf/pmfelement.h>

G_BEGIN_DECLS

/* The GError domain of description errors ("pmf-parse-error-quark"). */
#define PMF_PARSE_ERROR (pmf_parse_error_quark())
GQuark pmf_parse_error_quark(void);

typedef enum {
  PMF_PARSE_ERROR_SYNTAX,                 /* the text is not a description */
  PMF_PARSE_ERROR_NO_SUCH_ELEMENT,        /* no factory of that name, no element for a URI */
  PMF_PARSE_ERROR_NO_SUCH_PROPERTY,       /* the element has no property of that name */
  PMF_PARSE_ERROR_LINK,                   /* two elements (or pads) could not be linked */
  PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, /* the value does not fit the property */
  PMF_PARSE_ERROR_EMPTY_BIN,              /* a bin with no elements */
  PMF_PARSE_ERROR_EMPTY                   /* a description with no elements */
} PmfParseError;

typedef enum {
  PMF_PARSE_FLAG_NONE = 0,
  /* give no element back when any fault was found, not even a partial graph */
  PMF_PARSE_FLAG_FATAL_ERRORS = (1 << 0)
} PmfParseFlags;

/* What a caller learns about a description beyond the error: the factories it names that
 * no module registers. */
typedef struct _PmfParseContext PmfParseContext;

PmfParseContext *pmf_parse_context_new(void);
void pmf_parse_context_free(PmfParseContext *context);
/* The unknown factory names (transfer full, a NULL-terminated vector; g_strfreev it), NULL
 * when there were none. */
gchar **pmf_parse_context_get_missing_elements(PmfParseContext *context);

/* Builds the graph |pipeline_description| describes: its one element or bin when it holds
 * nothing else, else a new pipeline holding its chains (a floating reference). Text that is
 * not a description, or an empty one, gives NULL and a PMF_PARSE_ERROR. Faults that leave a
 * usable graph (an unknown element or property, a link that cannot be made) give the partial
 * graph AND an error, the first fault found; a caller that wants no partial graph passes
 * PMF_PARSE_FLAG_FATAL_ERRORS to pmf_parse_launch_full. */
PmfElement *pmf_parse_launch(const gchar *pipeline_description, GError **error);
PmfElement *pmf_parse_launch_full(const gchar *pipeline_description, PmfParseContext *context,
                                  PmfParseFlags flags, GError **error);
/* As pmf_parse_launch with the NULL-terminated |argv| joined by spaces as the description. A
 * property assignment or a URI is one word: spaces inside it do not split it
 * ("location=My Music.ogg"); any other argument may hold several words, up to a whole
 * description ("fakesrc ! fakesink"). */
PmfElement *pmf_parse_launchv(const gchar **argv, GError **error);

/* Builds |bin_description| inside a new bin (a floating reference), as pmf_parse_launch
 * would. With |ghost_unlinked_pads|, the bin gets a ghost pad "src" for an unlinked source
 * pad inside it and a ghost pad "sink" for an unlinked sink pad, when there are such pads. */
PmfElement *pmf_parse_bin_from_description(const gchar *bin_description,
                                           gboolean ghost_unlinked_pads, GError **err);

G_END_DECLS
