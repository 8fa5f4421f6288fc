/* PmfPlugin: a plug-in module, one shared object that registers features (element factories,
 * type finders, index factories) when the framework loads it.
 *
 * A module exports exactly one descriptor record, pmf_plugin_desc, defined with
 * PMF_PLUGIN_DEFINE. Loading the module reads that record, checks it, and calls its init
 * function with the plug-in handle; the module does nothing before that call. A loaded module
 * stays in memory for the life of the process, since the types it registered cannot go away.
 *
 * The registry also holds plug-ins that are not loaded: what its cache says about a module
 * (its details and features) is enough until one of the features is used.
 *
 * Threads: every function may be called from any thread; loading is serialised. */
#pragma once

#include <glib-object.h>
#include <gmodule.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfpluginfeature.h>

G_BEGIN_DECLS

typedef struct _PmfPluginClass PmfPluginClass;
typedef struct _PmfPluginDesc PmfPluginDesc;

/* The module's init function: registers the module's features with |plugin|; FALSE when the
 * module cannot work. */
typedef gboolean (*PmfPluginInitFunc)(PmfPlugin *plugin);

/* The descriptor record a module exports as pmf_plugin_desc. */
struct _PmfPluginDesc {
  gint major_version; /* PMF_VERSION_MAJOR of the framework built against */
  gint minor_version; /* PMF_VERSION_MINOR */
  const gchar *name;  /* unique module name: letters, digits, '-' and '_' */
  const gchar *description;
  PmfPluginInitFunc plugin_init;
  const gchar *version;          /* "0.10.35.1" */
  const gchar *license;          /* "LGPL", "GPL", ... */
  const gchar *source;           /* source module: "plumora" */
  const gchar *package;          /* "Plumora" */
  const gchar *origin;           /* a web address chosen by the packager */
  const gchar *release_datetime; /* "2012-01-14T20:54Z", may be NULL */

  /*< private >*/
  gpointer _pmf_reserved[3];
};

/* Defines the module's descriptor, with the values in the record's order:
 *   PMF_PLUGIN_DEFINE (0, 10, "coreelements", "standard Plumora elements", plugin_init,
 *       "0.10.35.1", "LGPL", "plumora", "Plumora", "http://example.org/",
 *       "2012-01-13T18:59Z");
 * The record is exported even when the module hides its other symbols. */
#ifdef __cplusplus
#define PMF_PLUGIN_EXPORT_ extern "C" G_MODULE_EXPORT
#else
#define PMF_PLUGIN_EXPORT_ G_MODULE_EXPORT
#endif
#define PMF_PLUGIN_DEFINE(major, minor, name, description, init, version, license, source, \
                          package, origin, release_datetime)                               \
  PMF_PLUGIN_EXPORT_ const PmfPluginDesc pmf_plugin_desc = {major,                         \
                                                            minor,                         \
                                                            name,                          \
                                                            description,                   \
                                                            init,                          \
                                                            version,                       \
                                                            license,                       \
                                                            source,                        \
                                                            package,                       \
                                                            origin,                        \
                                                            release_datetime,              \
                                                            {NULL, NULL, NULL}}

#define PMF_TYPE_PLUGIN (pmf_plugin_get_type())
#define PMF_PLUGIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLUGIN, PmfPlugin))
#define PMF_PLUGIN_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_PLUGIN, PmfPluginClass))
#define PMF_IS_PLUGIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLUGIN))
#define PMF_IS_PLUGIN_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_PLUGIN))
#define PMF_PLUGIN_CAST(obj) ((PmfPlugin *)(obj))

/* Plug-in flags, after the object's. */
typedef enum {
  /* known from the registry's cache, not from loading the module in this process */
  PMF_PLUGIN_FLAG_CACHED = (PMF_OBJECT_FLAG_LAST << 0),
  /* the module failed to load or to initialise: it is listed but never used */
  PMF_PLUGIN_FLAG_BLACKLISTED = (PMF_OBJECT_FLAG_LAST << 1),
  PMF_PLUGIN_FLAG_LAST = (PMF_OBJECT_FLAG_LAST << 8)
} PmfPluginFlags;

/* What a plug-in's features depend on besides its own file (see pmf_plugin_add_dependency).
 * No flags are defined yet. */
typedef enum { PMF_PLUGIN_DEPENDENCY_FLAG_NONE = 0 } PmfPluginDependencyFlags;

/* Errors of pmf_plugin_load_file. */
#define PMF_PLUGIN_ERROR (pmf_plugin_error_quark())
typedef enum {
  PMF_PLUGIN_ERROR_MODULE,       /* the file is not a usable module, or its init failed */
  PMF_PLUGIN_ERROR_DEPENDENCIES, /* a library the module needs could not be loaded */
  PMF_PLUGIN_ERROR_NAME_MISMATCH /* the module's name clashes with another loaded module */
} PmfPluginError;

GQuark pmf_plugin_error_quark(void);

struct _PmfPlugin {
  PmfObject object;

  /*< private >*/
  gpointer priv;
  gpointer _pmf_reserved[4];
};

struct _PmfPluginClass {
  PmfObjectClass object_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_plugin_get_type(void);

/* The descriptor's texts (transfer none: valid as long as the plug-in). The release date is
 * NULL when the module gives none. */
const gchar *pmf_plugin_get_name(PmfPlugin *plugin);
const gchar *pmf_plugin_get_description(PmfPlugin *plugin);
const gchar *pmf_plugin_get_version(PmfPlugin *plugin);
const gchar *pmf_plugin_get_license(PmfPlugin *plugin);
const gchar *pmf_plugin_get_source(PmfPlugin *plugin);
const gchar *pmf_plugin_get_package(PmfPlugin *plugin);
const gchar *pmf_plugin_get_origin(PmfPlugin *plugin);
const gchar *pmf_plugin_get_release_date_string(PmfPlugin *plugin);

/* The module file's path (transfer none), or NULL for a plug-in without a file. */
const gchar *pmf_plugin_get_filename(PmfPlugin *plugin);

/* The loaded module (transfer none), or NULL while it is not loaded. */
GModule *pmf_plugin_get_module(PmfPlugin *plugin);
gboolean pmf_plugin_is_loaded(PmfPlugin *plugin);

/* Loads the module at |filename| and runs its init function, unless the registry has it loaded
 * already. Returns the plug-in (transfer full), or NULL with |error| set. */
PmfPlugin *pmf_plugin_load_file(const gchar *filename, GError **error);
/* Loads the module of |plugin| (a plug-in the registry knows from its cache). Returns the
 * loaded plug-in (transfer full), or NULL when loading failed. */
PmfPlugin *pmf_plugin_load(PmfPlugin *plugin);
/* Loads the module the default registry knows by |name| (transfer full), or NULL. */
PmfPlugin *pmf_plugin_load_by_name(const gchar *name);

/* Tells the registry that the features of |plugin| depend on files besides the module: the
 * registry scans the module again when the contents of the directories in |paths| change, or
 * the values of the environment variables in |env_vars|. |names| restricts the watch to files of
 * those names. Each list is NULL-terminated and may be NULL. Called from the module's init. */
void pmf_plugin_add_dependency(PmfPlugin *plugin, const gchar **env_vars, const gchar **paths,
                               const gchar **names, PmfPluginDependencyFlags flags);
/* As pmf_plugin_add_dependency, with each list given as one string of entries separated by
 * ':' (or NULL). */
void pmf_plugin_add_dependency_simple(PmfPlugin *plugin, const gchar *env_vars, const gchar *paths,
                                      const gchar *names, PmfPluginDependencyFlags flags);

/* Drops the reference held on each plug-in of |list| and frees the list. */
void pmf_plugin_list_free(GList *list);

G_END_DECLS
