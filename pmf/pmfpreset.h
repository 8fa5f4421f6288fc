/* PmfPreset: the interface of elements whose property values can be saved under a name and
 * loaded again. An element type adds the interface with no functions of its own to get the
 * default implementation: the values of its own readable and writable properties, kept as text
 * in one key file per element type ("TYPENAME.prs" in the directory named by the environment
 * variable PMF_PRESET_DIR, else in "plumora-0.10/presets" in the user's data directory). A
 * preset can carry meta data (a "comment", for instance) beside its values.
 *
 * Preset names are non-empty and hold no '[', ']' or line ends; the functions refuse others.
 *
 * Threads: every function may be called from any thread; the key files are read and written
 * under one process-wide lock. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfPreset PmfPreset;
typedef struct _PmfPresetInterface PmfPresetInterface;

#define PMF_TYPE_PRESET (pmf_preset_get_type())
#define PMF_PRESET(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PRESET, PmfPreset))
#define PMF_IS_PRESET(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PRESET))
#define PMF_PRESET_GET_INTERFACE(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_PRESET, PmfPresetInterface))

struct _PmfPresetInterface {
  GTypeInterface parent;

  /* The names of the saved presets, sorted (g_strfreev it; NULL when there are none). */
  gchar **(*get_preset_names)(PmfPreset *preset);
  /* The names of the properties a preset keeps (g_strfreev it). */
  gchar **(*get_property_names)(PmfPreset *preset);
  gboolean (*load_preset)(PmfPreset *preset, const gchar *name);
  gboolean (*save_preset)(PmfPreset *preset, const gchar *name);
  gboolean (*rename_preset)(PmfPreset *preset, const gchar *old_name, const gchar *new_name);
  gboolean (*delete_preset)(PmfPreset *preset, const gchar *name);
  /* Meta data |tag| of preset |name|: set to |value| (NULL removes it), or read into |*value|
   * (g_free it; NULL and FALSE when the preset has none). */
  gboolean (*set_meta)(PmfPreset *preset, const gchar *name, const gchar *tag, const gchar *value);
  gboolean (*get_meta)(PmfPreset *preset, const gchar *name, const gchar *tag, gchar **value);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_preset_get_type(void);

gchar **pmf_preset_get_preset_names(PmfPreset *preset);
gchar **pmf_preset_get_property_names(PmfPreset *preset);
/* Sets the properties |name| saved; FALSE when there is no such preset or a saved value does
 * not fit its property (the values before it are set). */
gboolean pmf_preset_load_preset(PmfPreset *preset, const gchar *name);
/* Saves the current values under |name|, replacing a preset of that name (its meta data
 * stays); FALSE when the name is not valid or the file cannot be written. */
gboolean pmf_preset_save_preset(PmfPreset *preset, const gchar *name);
/* FALSE when |old_name| does not exist or a name is not valid; an existing |new_name| is
 * replaced. */
gboolean pmf_preset_rename_preset(PmfPreset *preset, const gchar *old_name, const gchar *new_name);
gboolean pmf_preset_delete_preset(PmfPreset *preset, const gchar *name);
gboolean pmf_preset_set_meta(PmfPreset *preset, const gchar *name, const gchar *tag,
                             const gchar *value);
gboolean pmf_preset_get_meta(PmfPreset *preset, const gchar *name, const gchar *tag, gchar **value);

G_END_DECLS
