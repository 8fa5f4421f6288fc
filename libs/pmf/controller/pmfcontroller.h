/* The controller library: properties flagged PMF_PARAM_CONTROLLABLE can be driven over time.
 *
 * A PmfController drives named properties of one object. Each property is bound to a control
 * source (pmf_controller_set_control_source) that yields its value for any stream time, and
 * the element brings the properties to a buffer's time before working on the buffer with
 * pmf_object_sync_values, which does nothing for an object without a controller. Modules with
 * controllable properties initialise the library when they load.
 *
 * An object has at most one controller: pmf_controller_new on an object that has one adds the
 * properties to it and returns it. The object keeps its controller while any property is
 * controlled, whether or not the caller keeps its reference; the controller does not keep the
 * object alive.
 *
 * Threads: pmf_controller_init may be called from any thread, any number of times. Properties
 * and sources may be added and removed from any thread while streaming threads sync; a sync
 * sets the properties with g_object_set_property, outside the controller's lock. */
#pragma once

#include <pmf/controller/pmfcontrolsource.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfController PmfController;
typedef struct _PmfControllerClass PmfControllerClass;
typedef struct _PmfControllerPrivate PmfControllerPrivate;

#define PMF_TYPE_CONTROLLER (pmf_controller_get_type())
#define PMF_CONTROLLER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CONTROLLER, PmfController))
#define PMF_IS_CONTROLLER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CONTROLLER))

struct _PmfController {
  GObject parent;

  /*< private >*/
  PmfControllerPrivate *priv;
};

struct _PmfControllerClass {
  GObjectClass parent_class;
};

GType pmf_controller_get_type(void);

/* Initialises the library (once; later calls do nothing) and returns TRUE. |argc| and |argv|
 * may be NULL; they are not looked at. */
gboolean pmf_controller_init(int *argc, char ***argv);

/* The controller of |object| for the properties named by the NULL-terminated list, made or
 * found (a new reference). NULL, with nothing added, when a name is not a property of
 * |object| that is writable, not construct-only, flagged PMF_PARAM_CONTROLLABLE and of a
 * type a control source can drive (boolean, enumeration, numeric). */
PmfController *pmf_controller_new(GObject *object, ...) G_GNUC_NULL_TERMINATED;
PmfController *pmf_controller_new_valist(GObject *object, va_list names);
/* The same for a list of property names (const char *). */
PmfController *pmf_controller_new_list(GObject *object, GList *names);

/* Stops controlling the named properties (NULL-terminated), dropping their sources; TRUE when
 * each was controlled. A controller left without properties lets go of its object. */
gboolean pmf_controller_remove_properties(PmfController *self, ...) G_GNUC_NULL_TERMINATED;

/* Binds |source| to the controlled property |property_name|, replacing (and releasing) its
 * former source; NULL only releases it. The controller takes a reference. FALSE when the
 * property is not controlled, or |source| is bound elsewhere or cannot drive it. */
gboolean pmf_controller_set_control_source(PmfController *self, const char *property_name,
                                           PmfControlSource *source);
/* The source of |property_name| (a new reference), or NULL. */
PmfControlSource *pmf_controller_get_control_source(PmfController *self, const char *property_name);

/* While |disabled|, syncs leave |property_name| alone. */
void pmf_controller_set_property_disabled(PmfController *self, const char *property_name,
                                          gboolean disabled);

/* The value of |property_name| at |timestamp| (a newly allocated GValue the caller unsets and
 * frees), or NULL when the property is not controlled or its source has no value there. */
GValue *pmf_controller_get(PmfController *self, const char *property_name, PmfClockTime timestamp);

/* Sets every enabled property whose source has a value at |timestamp| to it, when it differs
 * from the value this controller set last; notifications are sent together at the end. FALSE
 * for an invalid time or when the object is gone. */
gboolean pmf_controller_sync_values(PmfController *self, PmfClockTime timestamp);

/* The controller of |object| (a new reference), or NULL. */
PmfController *pmf_object_get_controller(GObject *object);

/* Syncs |object|'s controller to |timestamp| (pmf_controller_sync_values); TRUE and nothing
 * done for an object without a controller. Called by elements per buffer. */
gboolean pmf_object_sync_values(GObject *object, PmfClockTime timestamp);

G_END_DECLS
