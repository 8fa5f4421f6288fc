// The registration of a table of element factories, as the coreelements module does it.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// A factory name, its rank and the type function of its elements. A row without a name
// ends a table.
struct ElementRow {
  const gchar *name;
  guint rank;
  GType (*get_type)();
};

// Registers the rows of |table| with |plugin| in table order: the row's type function is
// called, then the factory registered. FALSE at the first registration that fails (the rows
// before it stay registered, the later ones are not tried); TRUE after the last row.
gboolean register_element_table(PmfPlugin *plugin, const ElementRow *table);

}  // namespace pmf::elements
