// Registering a table of element factories.

#include "plugins/elements/element_table.h"

namespace pmf::elements {

gboolean register_element_table(PmfPlugin *plugin, const ElementRow *table) {
  for (const ElementRow *row = table; row->name; ++row) {
    if (!pmf_element_register(plugin, row->name, row->rank, row->get_type()))
      return FALSE;
  }
  return TRUE;
}

}  // namespace pmf::elements
