// What the registry needs from each kind of plug-in feature, and the steps the register
// functions of the kinds (pmf_element_register, ...) share.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmfplugin.h>
#include <pmf/pmfpluginfeature.h>
#include <pmf/pmfrecord_private.h>

#include <optional>

namespace pmf::detail {

// A kind of feature: how the registry writes what a feature of the kind holds into its cache
// and reads it back, without the module that registered it.
struct FeatureKind {
  GType (*get_type)();
  // Writes the kind's own data of |feature| (name, rank and plug-in are written by the
  // registry).
  void (*save)(PmfPluginFeature *feature, RecordWriter &out);
  // Reads what save wrote into |feature|, a new feature of the kind that is in no registry yet.
  // False when the record is malformed; the feature is then dropped.
  bool (*load)(PmfPluginFeature *feature, RecordReader &in);
};

// Makes |kind| (static data) known to the registry. Called by the kind's owner from its init,
// before the registry reads its cache.
void register_feature_kind(const FeatureKind *kind);
// The kind whose type is named |type_name|, or NULL.
const FeatureKind *find_feature_kind(const gchar *type_name);
// The kind of |feature|'s type, or NULL.
const FeatureKind *feature_kind_of(PmfPluginFeature *feature);

// Sets the name of the plug-in a feature belongs to; only before the feature is in a registry.
void plugin_feature_set_plugin_name(PmfPluginFeature *feature, const gchar *plugin_name);
bool plugin_feature_is_loaded(PmfPluginFeature *feature);

// A feature a module's init function is registering.
struct FeatureClaim {
  ObjectRef<PmfPluginFeature> feature;
  // new: made for this registration; cached: known from the cache, waiting for its code;
  // registered: registered earlier in this process with its code.
  enum class State { kNew, kCached, kRegistered } state;
};

// The feature named |name| of |kind| that |plugin| (NULL for the application) registers in
// the default registry: the one the registry knows for this plug-in, or a new one. Nothing,
// with a warning, when |name| is not a valid name or belongs to another kind or plug-in.
std::optional<FeatureClaim> claim_feature(PmfPlugin *plugin, const gchar *name, GType kind);

// Finishes a registration the kind has filled in: sets the rank, marks the code as loaded and
// adds a new feature to the default registry. False when the registry refused it.
bool complete_feature_registration(const FeatureClaim &claim, guint rank);

}  // namespace pmf::detail
