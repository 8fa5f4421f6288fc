// The registration table of a plug-in module: its element factories as constant rows, and the
// module's rule for combining their results.
//
//   constexpr pmf::ElementRegistration kElements[] = {
//       {"valve", PMF_RANK_NONE, pmf_valve_get_type},
//   };
//   return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
//
// Each row's type function is called and the factory registered, in table order. C++ only;
// callable from any thread that may register features (a module's init function).
#pragma once

#include <pmf/pmfelementfactory.h>

#include <span>

namespace pmf {

// A factory name, its rank and the type function of its elements.
struct ElementRegistration {
  const gchar *name;
  guint rank;
  GType (*get_type)();
};

// How a module's init result follows from its registrations.
enum class Combine {
  kStopAtFirstFailure,  // rows after a failed one are not tried; TRUE when all succeeded
  kAll,                 // every row is tried; TRUE when all succeeded
  kAny,                 // every row is tried; TRUE when one succeeded
  kIgnore,              // every row is tried; TRUE
};

// What registers one factory: pmf_element_register, or a stand-in in tests.
using RegisterElementFunc = gboolean (*)(PmfPlugin *plugin, const gchar *name, guint rank,
                                         GType type);

inline gboolean register_table(PmfPlugin *plugin, std::span<const ElementRegistration> rows,
                               Combine combine,
                               RegisterElementFunc register_element = pmf_element_register) {
  bool all = true, any = false;
  for (const ElementRegistration &row : rows) {
    const bool ok = register_element(plugin, row.name, row.rank, row.get_type());
    all = all && ok;
    any = any || ok;
    if (!ok && combine == Combine::kStopAtFirstFailure) break;
  }
  switch (combine) {
    case Combine::kStopAtFirstFailure:
    case Combine::kAll:
      return all;
    case Combine::kAny:
      return any;
    case Combine::kIgnore:
      return TRUE;
  }
  return all;
}

}  // namespace pmf
