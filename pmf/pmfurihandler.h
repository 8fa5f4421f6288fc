/* PmfURIHandler: the interface of elements that read from or write to a URI, and the helpers
 * that take URIs apart and put them together.
 *
 * A URI here is a protocol (a letter, then letters, digits, '+', '-' or '.'), "://" and a
 * location, as "file:///tmp/a.ogg" or "dvd://". Protocols compare without regard to case;
 * the helpers give them in lower case.
 *
 * An element class that implements the interface says once, for the class, whether it is a
 * source or a sink and which protocols it handles; pmf_element_make_from_uri finds it through
 * the registry, which keeps these answers with the element's factory.
 *
 * Threads: every function may be called from any thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfelement.h>

G_BEGIN_DECLS

/* Which way an element's URI goes. */
typedef enum {
  PMF_URI_UNKNOWN = 0,
  PMF_URI_SINK = 1, /* the element writes to the URI */
  PMF_URI_SRC = 2   /* the element reads from the URI */
} PmfURIType;

#define PMF_URI_TYPE_IS_VALID(type) ((type) == PMF_URI_SRC || (type) == PMF_URI_SINK)

typedef struct _PmfURIHandler PmfURIHandler;
typedef struct _PmfURIHandlerInterface PmfURIHandlerInterface;

#define PMF_TYPE_URI_HANDLER (pmf_uri_handler_get_type())
#define PMF_URI_HANDLER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_URI_HANDLER, PmfURIHandler))
#define PMF_IS_URI_HANDLER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_URI_HANDLER))
#define PMF_URI_HANDLER_GET_INTERFACE(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_URI_HANDLER, PmfURIHandlerInterface))

struct _PmfURIHandlerInterface {
  GTypeInterface parent;

  /* signal "new-uri": the handler's URI changed */
  void (*new_uri)(PmfURIHandler *handler, const gchar *uri);

  /* The class's URI type and protocols (a NULL-terminated vector the class owns). A class
   * gives either these or the _full forms below, which get the element type. */
  PmfURIType (*get_type)(void);
  gchar **(*get_protocols)(void);

  /* The current URI (the handler keeps the string), or NULL; sets a new URI, FALSE when the
   * handler cannot take it. */
  const gchar *(*get_uri)(PmfURIHandler *handler);
  gboolean (*set_uri)(PmfURIHandler *handler, const gchar *uri);

  PmfURIType (*get_type_full)(GType type);
  gchar **(*get_protocols_full)(GType type);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_uri_handler_get_type(void);

/* The handler's type and protocols, as its class says (the protocols are the class's). */
guint pmf_uri_handler_get_uri_type(PmfURIHandler *handler);
gchar **pmf_uri_handler_get_protocols(PmfURIHandler *handler);
/* The handler's current URI (transfer none), or NULL. */
const gchar *pmf_uri_handler_get_uri(PmfURIHandler *handler);
/* Gives the handler |uri|; FALSE when it is not a valid URI, its protocol is not one of the
 * handler's, or the handler refuses it. */
gboolean pmf_uri_handler_set_uri(PmfURIHandler *handler, const gchar *uri);
/* Emits "new-uri"; handlers call it when their URI changed. */
void pmf_uri_handler_new_uri(PmfURIHandler *handler, const gchar *uri);

/* TRUE when |protocol| is a valid protocol name. */
gboolean pmf_uri_protocol_is_valid(const gchar *protocol);
/* TRUE when |uri| is a protocol followed by "://". */
gboolean pmf_uri_is_valid(const gchar *uri);
/* The protocol of |uri| in lower case (g_free it), or NULL when |uri| is not valid. */
gchar *pmf_uri_get_protocol(const gchar *uri);
/* TRUE when |uri| is valid and its protocol is |protocol| (in any case). */
gboolean pmf_uri_has_protocol(const gchar *uri, const gchar *protocol);
/* The location of |uri|, the part after "://" with its %-escapes decoded (g_free it); NULL
 * when |uri| is not valid or its location decodes to text holding a NUL. */
gchar *pmf_uri_get_location(const gchar *uri);
/* The URI of |location| for |protocol| (g_free it), escaping what the location must not hold
 * as it is. NULL, with a critical, when |protocol| is not valid. */
gchar *pmf_uri_construct(const gchar *protocol, const gchar *location);
/* The "file://" URI of |filename|, made absolute against the current directory. NULL, with
 * |error| set, when it cannot be converted. */
gchar *pmf_filename_to_uri(const gchar *filename, GError **error);

/* TRUE when some element factory of the default registry handles |protocol| in direction
 * |type|. */
gboolean pmf_uri_protocol_is_supported(PmfURIType type, const gchar *protocol);

/* A new element (floating reference) of the highest-ranked factory that handles |uri| in
 * direction |type| and accepts it, named |elementname| (NULL: a default name). NULL when
 * none does. */
PmfElement *pmf_element_make_from_uri(PmfURIType type, const gchar *uri, const gchar *elementname);

G_END_DECLS
