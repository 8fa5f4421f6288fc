/* PmfElementFactory: the registry's feature that makes elements of one type.
 *
 * A factory keeps what its element class says about itself (details, pad templates, URI type
 * and protocols, the interfaces it implements), so that applications and bins can list and
 * choose factories without loading the modules; the module is loaded when the first element is
 * made. Modules register their factories with pmf_element_register from their init function.
 *
 * Threads: every function may be called from any thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfcaps.h>
#include <pmf/pmfelement.h>
#include <pmf/pmfpadtemplate.h>
#include <pmf/pmfplugin.h>
#include <pmf/pmfpluginfeature.h>
#include <pmf/pmfurihandler.h>

G_BEGIN_DECLS

typedef struct _PmfElementFactoryClass PmfElementFactoryClass;

#define PMF_TYPE_ELEMENT_FACTORY (pmf_element_factory_get_type())
#define PMF_ELEMENT_FACTORY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ELEMENT_FACTORY, PmfElementFactory))
#define PMF_ELEMENT_FACTORY_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_ELEMENT_FACTORY, PmfElementFactoryClass))
#define PMF_IS_ELEMENT_FACTORY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_ELEMENT_FACTORY))
#define PMF_IS_ELEMENT_FACTORY_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_ELEMENT_FACTORY))
#define PMF_ELEMENT_FACTORY_CAST(obj) ((PmfElementFactory *)(obj))

/* Everything but |type| is set before the factory enters the registry and read-only after;
 * read the fields through the functions below. */
struct _PmfElementFactory {
  PmfPluginFeature feature;

  /*< private >*/
  GType type; /* 0 until the module is loaded */
  PmfElementDetails details;
  GList *staticpadtemplates; /* PmfStaticPadTemplate *, owned */
  guint numpadtemplates;
  guint uri_type;        /* PmfURIType */
  gchar **uri_protocols; /* NULL when the element handles no URI */
  GList *interfaces;     /* names of the implemented interfaces (gchar *) */

  gpointer _pmf_reserved[4];
};

struct _PmfElementFactoryClass {
  PmfPluginFeatureClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_element_factory_get_type(void);

/* The factory named |name| in the default registry (transfer full), or NULL. */
PmfElementFactory *pmf_element_factory_find(const gchar *name);

/* The element type, 0 while the factory's module is not loaded. */
GType pmf_element_factory_get_element_type(PmfElementFactory *factory);
/* The element details (transfer none). */
const gchar *pmf_element_factory_get_longname(PmfElementFactory *factory);
const gchar *pmf_element_factory_get_klass(PmfElementFactory *factory);
const gchar *pmf_element_factory_get_description(PmfElementFactory *factory);
const gchar *pmf_element_factory_get_author(PmfElementFactory *factory);

guint pmf_element_factory_get_num_pad_templates(PmfElementFactory *factory);
/* The pad templates (transfer none: the list and its PmfStaticPadTemplate items are the
 * factory's). */
const GList *pmf_element_factory_get_static_pad_templates(PmfElementFactory *factory);

/* PMF_URI_SRC or PMF_URI_SINK for an element that handles URIs, else PMF_URI_UNKNOWN; the
 * protocols (transfer none, NULL-terminated) or NULL. */
gint pmf_element_factory_get_uri_type(PmfElementFactory *factory);
gchar **pmf_element_factory_get_uri_protocols(PmfElementFactory *factory);

/* TRUE when the element implements the interface whose type is named |interfacename|. */
gboolean pmf_element_factory_has_interface(PmfElementFactory *factory, const gchar *interfacename);

/* A new element (floating reference) named |name| (NULL: a default name), loading the
 * factory's module if needed. NULL when the module cannot be loaded. */
PmfElement *pmf_element_factory_create(PmfElementFactory *factory, const gchar *name);
/* pmf_element_factory_create of the factory named |factoryname|; NULL when there is none. */
PmfElement *pmf_element_factory_make(const gchar *factoryname, const gchar *name);

/* Registers the factory |name| of elements of |type| with |rank|, for |plugin| (NULL for an
 * element of the application itself). FALSE, with a warning, when the name is taken by
 * another plug-in's feature or by another type, or the element class says it handles URIs
 * without giving its URI type and protocols. Registering the same type again changes its
 * rank. */
gboolean pmf_element_register(PmfPlugin *plugin, const gchar *name, guint rank, GType type);

/* Kinds of factories, for pmf_element_factory_list_get_elements and _list_is_type. A factory
 * is of a kind when its classification names it ("Codec/Decoder/Video" is a decoder of
 * video). The kind bits ask for factories of any of the kinds given; the media bits, when
 * some are given, narrow those to factories of any of the media given. */
typedef guint64 PmfElementFactoryListType;

#define PMF_ELEMENT_FACTORY_TYPE_DECODER ((PmfElementFactoryListType)1 << 0)
#define PMF_ELEMENT_FACTORY_TYPE_ENCODER ((PmfElementFactoryListType)1 << 1)
#define PMF_ELEMENT_FACTORY_TYPE_SINK ((PmfElementFactoryListType)1 << 2)
#define PMF_ELEMENT_FACTORY_TYPE_SRC ((PmfElementFactoryListType)1 << 3)
#define PMF_ELEMENT_FACTORY_TYPE_MUXER ((PmfElementFactoryListType)1 << 4)
#define PMF_ELEMENT_FACTORY_TYPE_DEMUXER ((PmfElementFactoryListType)1 << 5)
#define PMF_ELEMENT_FACTORY_TYPE_PARSER ((PmfElementFactoryListType)1 << 6)
#define PMF_ELEMENT_FACTORY_TYPE_PAYLOADER ((PmfElementFactoryListType)1 << 7)
#define PMF_ELEMENT_FACTORY_TYPE_DEPAYLOADER ((PmfElementFactoryListType)1 << 8)
#define PMF_ELEMENT_FACTORY_TYPE_FORMATTER ((PmfElementFactoryListType)1 << 9)

#define PMF_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO ((PmfElementFactoryListType)1 << 49)
#define PMF_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO ((PmfElementFactoryListType)1 << 50)
#define PMF_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE ((PmfElementFactoryListType)1 << 51)
#define PMF_ELEMENT_FACTORY_TYPE_MEDIA_SUBTITLE ((PmfElementFactoryListType)1 << 52)
#define PMF_ELEMENT_FACTORY_TYPE_MEDIA_METADATA ((PmfElementFactoryListType)1 << 53)

/* Every kind; every medium. */
#define PMF_ELEMENT_FACTORY_TYPE_ANY (((PmfElementFactoryListType)1 << 49) - 1)
#define PMF_ELEMENT_FACTORY_TYPE_MEDIA_ANY (~(PmfElementFactoryListType)0 << 49)
/* What a decoding bin plugs: decoders, demuxers, depayloaders and parsers. */
#define PMF_ELEMENT_FACTORY_TYPE_DECODABLE                               \
  (PMF_ELEMENT_FACTORY_TYPE_DECODER | PMF_ELEMENT_FACTORY_TYPE_DEMUXER | \
   PMF_ELEMENT_FACTORY_TYPE_DEPAYLOADER | PMF_ELEMENT_FACTORY_TYPE_PARSER)

/* TRUE when |factory| is of the kinds and media of |type|. */
gboolean pmf_element_factory_list_is_type(PmfElementFactory *factory,
                                          PmfElementFactoryListType type);
/* The element factories of the default registry of |type| with at least rank |minrank|, in
 * registry order (free with pmf_plugin_feature_list_free). */
GList *pmf_element_factory_list_get_elements(PmfElementFactoryListType type, PmfRank minrank);
/* The factories of |list| that have a pad template of |direction| whose caps can take |caps|
 * (that hold all of |caps| when |subsetonly| is TRUE), in the order of |list| (free with
 * pmf_plugin_feature_list_free). */
GList *pmf_element_factory_list_filter(GList *list, const PmfCaps *caps, PmfPadDirection direction,
                                       gboolean subsetonly);

G_END_DECLS
