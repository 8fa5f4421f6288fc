// What a plug-in module registers, as a constant table, and the one loop that registers it.
//
// A module's plugin.cpp is a table and its init function:
//
//   constexpr pmf::ElementRegistration kElements[] = {
//       {"xingmux", PMF_RANK_NONE, pmf_xing_mux_get_type},
//       {"mp3parse", PMF_RANK_PRIMARY + 1, pmf_mp3parse_get_type},
//   };
//
//   gboolean plugin_init(PmfPlugin *plugin) noexcept {
//     return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
//   }
//
// Rows are registered in table order. Modules whose parts register themselves list those
// parts' init functions (PmfPluginInitFunc) instead; a module with features of another kind
// passes its own function registering one row.
#pragma once

#include <pmf/pmfelementfactory.h>
#include <pmf/pmfplugin.h>

#include <span>

namespace pmf {

// An element factory: its name, its rank and the type function of its elements.
struct ElementRegistration {
  const gchar *name;
  guint rank;
  GType (*get_type)();
};

// How the results of the rows make the module's result.
enum class Combine {
  kStopAtFirstFailure,  // FALSE at the first row that fails; the rows after it are not tried
  kAll,                 // every row is tried; TRUE when every row succeeded
  kAny,                 // every row is tried; TRUE when at least one row succeeded
  kIgnore,              // every row is tried; TRUE whatever the rows gave
};

// Registers the element factory |row| describes: its type function is called, then the
// factory registered with |plugin|.
inline gboolean register_row(PmfPlugin *plugin, const ElementRegistration &row) {
  return pmf_element_register(plugin, row.name, row.rank, row.get_type());
}

// Runs the init function |init| of one part of the module with |plugin|.
inline gboolean register_row(PmfPlugin *plugin, const PmfPluginInitFunc &init) {
  return init(plugin);
}

// Registers |rows| with |plugin| in order, each through |register_one| (plugin, row), and
// combines their results as |combine| says. An empty table gives TRUE.
template <typename Row, typename RegisterOne>
gboolean register_table(PmfPlugin *plugin, std::span<const Row> rows, Combine combine,
                        RegisterOne register_one) {
  bool all = true, any = false;
  for (const Row &row : rows) {
    const bool ok = register_one(plugin, row);
    if (!ok && combine == Combine::kStopAtFirstFailure)
      return FALSE;
    all = all && ok;
    any = any || ok;
  }
  switch (combine) {
    case Combine::kAny:
      return any || rows.empty();
    case Combine::kIgnore:
      return TRUE;
    default:
      return all;
  }
}

// The same for rows of the kinds register_row knows.
template <typename Row>
gboolean register_table(PmfPlugin *plugin, std::span<const Row> rows, Combine combine) {
  return register_table(plugin, rows, combine,
                        [](PmfPlugin *p, const Row &row) { return register_row(p, row); });
}

template <typename Row, std::size_t N>
gboolean register_table(PmfPlugin *plugin, const Row (&rows)[N], Combine combine) {
  return register_table(plugin, std::span<const Row>(rows), combine);
}

}  // namespace pmf
