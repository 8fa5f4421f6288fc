/* Pipeline descriptions: the textual form of a graph of elements ("videotestsrc ! queue !
 * xvimagesink"), and the error domain its parser reports in. */
#pragma once

#include <glib.h>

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

G_END_DECLS
