// pmf-inspect-0.10 with a feature's name: the feature's details and its plug-in's, and the
// helpers the other parts of the description share.

#include "tools/inspect.h"

#include <pmf/cxx/ref.h>

namespace pmf::tools {

namespace {

// Describes a feature of whatever kind, and holds the formatting that the other descriptions lean
// on. print_feature hands element factories to print_element_factory and prints other features
// itself: name, rank, what is particular to a type finder or an index, then the plug-in. Caps go
// through print_caps, which writes a line per structure and has print_field write the fields, the
// indent travelling as an integer packed in a pointer. rank_text returns a new string that the
// caller must free.
gboolean print_field(GQuark field, const GValue *value, gpointer indent) {
  GCharPtr text(pmf_value_serialize(value));
  g_print("%*s%16s: %s\n", GPOINTER_TO_INT(indent), "", g_quark_to_string(field),
          text ? text.get() : "(unknown)");
  return TRUE;
}

void print_detail(const gchar *label, const gchar *value) {
  g_print("  %-21s%s\n", label, value ? value : "(none)");
}

void print_type_finder(PmfTypeFindFactory *factory) {
  gchar **extensions = pmf_type_find_factory_get_extensions(factory);
  // A missing list skips g_strjoinv and leaves |joined| null, while an empty list joins to an
  // empty string; the test below turns both into "none".
  GCharPtr joined(extensions ? g_strjoinv(", ", extensions) : nullptr);
  print_detail("Type", "type finder");
  print_detail("Extensions", joined && *joined ? joined.get() : "none");
  if (PmfCaps *caps = pmf_type_find_factory_get_caps(factory)) {
    g_print("  Caps:\n");
    print_caps(caps, 4);
  }
}

void print_index_kind(PmfIndexFactory *factory) {
  print_detail("Type", "index");
  print_detail("Description", pmf_index_factory_get_longdesc(factory));
}

}  // namespace

gchar *rank_text(guint rank) {
  static constexpr struct {
    guint rank;
    const gchar *name;
  } kRanks[] = {{PMF_RANK_NONE, "none"},
                {PMF_RANK_MARGINAL, "marginal"},
                {PMF_RANK_SECONDARY, "secondary"},
                {PMF_RANK_PRIMARY, "primary"}};
  // Just exact matches get a name: 256 gives "primary (256)", while 257 falls through and gives
  // "257".
  for (const auto &known : kRanks) {
    if (known.rank == rank)
      return g_strdup_printf("%s (%u)", known.name, rank);
  }
  return g_strdup_printf("%u", rank);
}

void print_caps(const PmfCaps *caps, int indent) {
  if (pmf_caps_is_any(caps)) {
    g_print("%*sANY\n", indent, "");
    return;
  }
  // Without this case empty caps would print nothing, as the loop below would have no structure to
  // visit.
  if (pmf_caps_is_empty(caps)) {
    g_print("%*sEMPTY\n", indent, "");
    return;
  }
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    PmfStructure *structure = pmf_caps_get_structure(caps, i);
    g_print("%*s%s\n", indent, "", pmf_structure_get_name(structure));
    pmf_structure_foreach(structure, print_field, GINT_TO_POINTER(indent));
  }
}

void print_plugin_details(PmfPlugin *plugin) {
  g_print("Plugin Details:\n");
  print_detail("Name", pmf_plugin_get_name(plugin));
  print_detail("Description", pmf_plugin_get_description(plugin));
  print_detail("Filename", pmf_plugin_get_filename(plugin));
  print_detail("Version", pmf_plugin_get_version(plugin));
  print_detail("License", pmf_plugin_get_license(plugin));
  print_detail("Source module", pmf_plugin_get_source(plugin));
  // Left out when there is no date; print_detail would otherwise show "(none)", as it does for the
  // other fields.
  if (const gchar *release = pmf_plugin_get_release_date_string(plugin))
    print_detail("Source release date", release);
  print_detail("Binary package", pmf_plugin_get_package(plugin));
  print_detail("Origin URL", pmf_plugin_get_origin(plugin));
}

bool print_feature(PmfPluginFeature *feature) {
  // The result is passed on because making an element can fail; the kinds handled below end in
  // true.
  if (PMF_IS_ELEMENT_FACTORY(feature))
    return print_element_factory(PMF_ELEMENT_FACTORY(feature));

  GCharPtr rank(rank_text(pmf_plugin_feature_get_rank(feature)));
  g_print("Factory Details:\n");
  print_detail("Name", pmf_plugin_feature_get_name(feature));
  print_detail("Rank", rank.get());
  if (PMF_IS_TYPE_FIND_FACTORY(feature))
    print_type_finder(PMF_TYPE_FIND_FACTORY(feature));
  else if (PMF_IS_INDEX_FACTORY(feature))
    print_index_kind(PMF_INDEX_FACTORY(feature));
  g_print("\n");
  if (ObjectRef<PmfPlugin> plugin(kAdopt, pmf_plugin_feature_get_plugin(feature)); plugin)
    print_plugin_details(plugin.get());
  return true;
}

}  // namespace pmf::tools
