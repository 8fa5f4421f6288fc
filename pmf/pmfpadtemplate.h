/* PmfPadTemplate: the description of the pads an element class can have.
 *
 * A template gives the pads' name (a plain name such as "sink", or a name template ending
 * in "%d" such as "src%d" for pads made on request or while streaming), their direction,
 * when they exist (always, sometimes, on request) and the caps they can carry. Element
 * classes install templates in class set-up; pads made from a template keep a reference to
 * it and announce themselves through its "pad-created" signal.
 *
 * PmfStaticPadTemplate is the same description as constant data with the caps written as a
 * string, turned into a PmfPadTemplate by pmf_static_pad_template_get.
 *
 * Threads: a template is immutable once made; every function may be called from any
 * thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfcaps.h>
#include <pmf/pmfobject.h>

G_BEGIN_DECLS

typedef struct _PmfPad PmfPad;
typedef struct _PmfPadTemplate PmfPadTemplate;
typedef struct _PmfPadTemplateClass PmfPadTemplateClass;

/* Which way data flows through a pad. */
typedef enum {
  PMF_PAD_UNKNOWN = 0,
  PMF_PAD_SRC = 1, /* data leaves the element */
  PMF_PAD_SINK = 2 /* data enters the element */
} PmfPadDirection;

#define PMF_TYPE_PAD_DIRECTION (pmf_pad_direction_get_type())
GType pmf_pad_direction_get_type(void);

/* When the pads of a template exist. */
typedef enum {
  PMF_PAD_ALWAYS = 0,    /* from the element's creation on */
  PMF_PAD_SOMETIMES = 1, /* made by the element while it runs (demuxers) */
  PMF_PAD_REQUEST = 2    /* made when the application asks for one */
} PmfPadPresence;

#define PMF_TYPE_PAD_PRESENCE (pmf_pad_presence_get_type())
GType pmf_pad_presence_get_type(void);

#define PMF_TYPE_PAD_TEMPLATE (pmf_pad_template_get_type())
#define PMF_PAD_TEMPLATE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PAD_TEMPLATE, PmfPadTemplate))
#define PMF_PAD_TEMPLATE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_PAD_TEMPLATE, PmfPadTemplateClass))
#define PMF_IS_PAD_TEMPLATE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PAD_TEMPLATE))
#define PMF_IS_PAD_TEMPLATE_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_PAD_TEMPLATE))
#define PMF_PAD_TEMPLATE_CAST(obj) ((PmfPadTemplate *)(obj))

/* Template flags, after the object's. */
typedef enum {
  PMF_PAD_TEMPLATE_FIXED = PMF_OBJECT_FLAG_LAST, /* the caps are fixed */
  PMF_PAD_TEMPLATE_FLAG_LAST = (PMF_OBJECT_FLAG_LAST << 4)
} PmfPadTemplateFlags;

/* Fields, set at creation and read-only afterwards. */
#define PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ) (PMF_PAD_TEMPLATE_CAST(templ)->name_template)
#define PMF_PAD_TEMPLATE_DIRECTION(templ) (PMF_PAD_TEMPLATE_CAST(templ)->direction)
#define PMF_PAD_TEMPLATE_PRESENCE(templ) (PMF_PAD_TEMPLATE_CAST(templ)->presence)
#define PMF_PAD_TEMPLATE_CAPS(templ) (PMF_PAD_TEMPLATE_CAST(templ)->caps)
#define PMF_PAD_TEMPLATE_IS_FIXED(templ) (PMF_OBJECT_FLAG_IS_SET(templ, PMF_PAD_TEMPLATE_FIXED))

struct _PmfPadTemplate {
  PmfObject object;

  /*< public >*/ /* read-only */
  gchar *name_template;
  PmfPadDirection direction;
  PmfPadPresence presence;
  PmfCaps *caps; /* owned */

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfPadTemplateClass {
  PmfObjectClass parent_class;

  /* signals */
  void (*pad_created)(PmfPadTemplate *templ, PmfPad *pad);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* A template as constant data. */
typedef struct {
  const gchar *name_template;
  PmfPadDirection direction;
  PmfPadPresence presence;
  PmfStaticCaps static_caps;
} PmfStaticPadTemplate;

/* PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK,
 *     PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-raw-int")); */
#define PMF_STATIC_PAD_TEMPLATE(padname, dir, pres, caps) \
  { padname, dir, pres, caps }

GType pmf_pad_template_get_type(void);
GType pmf_static_pad_template_get_type(void);

/* A new template (floating reference). Takes over |caps| (transfer full). NULL, with a
 * critical, when the name is not valid for the presence: a name with "%" needs a
 * sometimes or request template, and may hold at most one conversion, "%d" or "%s", at
 * its end. */
PmfPadTemplate *pmf_pad_template_new(const gchar *name_template, PmfPadDirection direction,
                                     PmfPadPresence presence, PmfCaps *caps);

/* The template described by |pad_template| (a new floating reference each call). */
PmfPadTemplate *pmf_static_pad_template_get(PmfStaticPadTemplate *pad_template);

/* The caps of |templ| (transfer full). */
PmfCaps *pmf_static_pad_template_get_caps(PmfStaticPadTemplate *templ);

/* The caps of |templ| (transfer none: valid as long as the template). */
PmfCaps *pmf_pad_template_get_caps(PmfPadTemplate *templ);

/* Emits "pad-created" on |templ| for |pad|; elements call it (through pmf_element_add_pad)
 * when they add a pad made from the template. */
void pmf_pad_template_pad_created(PmfPadTemplate *templ, PmfPad *pad);

G_END_DECLS
