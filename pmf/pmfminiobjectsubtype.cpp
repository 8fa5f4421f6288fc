// Registration of the core's mini-object subtypes and the structures they own.

#include <pmf/pmfminiobjectsubtype_private.h>

#include <pmf/pmfminiobjectpool_private.h>

namespace {

void subtype_class_init(gpointer klass, gpointer class_data) noexcept {
  const auto *subtype = static_cast<const pmf::detail::MiniObjectSubtype *>(class_data);
  auto *mini_object_class = static_cast<PmfMiniObjectClass *>(klass);
  *subtype->parent_class = static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(klass));
  mini_object_class->copy = subtype->copy;
  mini_object_class->finalize = subtype->finalize;
  // The core's own subtypes are made and dropped for every packet: their instances are reused.
  pmf::detail::mini_object_pool_enable(mini_object_class, subtype->instance_size,
                                       subtype->instance_init);
}

}  // namespace

namespace pmf::detail {

// Registered by hand: one class_init serves every subtype and reads the subtype's record from
// the class data, which GLib's type macros cannot pass.
GType register_mini_object_subtype(const MiniObjectSubtype &subtype) {
  const GTypeInfo info = {
      subtype.class_size,
      nullptr,
      nullptr,
      subtype_class_init,
      nullptr,
      &subtype,
      subtype.instance_size,
      0,
      subtype.instance_init,
      nullptr,
  };
  return g_type_register_static(PMF_TYPE_MINI_OBJECT, g_intern_static_string(subtype.name), &info,
                                static_cast<GTypeFlags>(0));
}

bool structure_is_unowned(const PmfStructure *structure) {
  return structure == nullptr || structure->parent_refcount == nullptr;
}

void adopt_structure(PmfMiniObject *owner, PmfStructure *structure) {
  if (structure)
    pmf_structure_set_parent_refcount(structure, &owner->refcount);
}

void release_structure(PmfStructure **structure) {
  if (!*structure)
    return;
  pmf_structure_set_parent_refcount(*structure, nullptr);
  pmf_structure_free(*structure);
  *structure = nullptr;
}

}  // namespace pmf::detail
