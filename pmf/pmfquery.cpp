// Queries: the mini-object type with its copy and finalisation, the structure every query
// carries and application-defined queries.

#include "pmf/pmfquery.h"

#include "pmf/pmfquery_private.h"

#include "pmf/cxx/ref.h"
#include "pmf/pmfdebugprint_private.h"

namespace {

PmfMiniObjectClass *parent_class = nullptr;

PmfMiniObject *query_copy(const PmfMiniObject *mini_object) noexcept {
  const PmfQuery *query = PMF_QUERY_CAST(mini_object);
  return PMF_MINI_OBJECT_CAST(
      pmf::detail::new_query(query->type, pmf_structure_copy(query->structure)));
}

void query_finalize(PmfMiniObject *mini_object) noexcept {
  PmfQuery *query = PMF_QUERY_CAST(mini_object);
  pmf_structure_set_parent_refcount(query->structure, nullptr);
  pmf_structure_free(query->structure);
  query->structure = nullptr;
  parent_class->finalize(mini_object);
}

void query_class_init(gpointer klass, gpointer) noexcept {
  auto *mini_object_class = static_cast<PmfMiniObjectClass *>(klass);
  parent_class = static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(klass));
  mini_object_class->copy = query_copy;
  mini_object_class->finalize = query_finalize;
}

// The debug log's text form of queries ("%P").
gchar *print_query(gconstpointer ptr) noexcept {
  if (!pmf::detail::ptr_is_instance_of(ptr, PMF_TYPE_QUERY))
    return nullptr;
  return pmf::detail::query_to_string(static_cast<const PmfQuery *>(ptr));
}

}  // namespace

namespace pmf::detail {

PmfQuery *new_query(PmfQueryType type, PmfStructure *structure) {
  g_return_val_if_fail(structure->parent_refcount == nullptr, nullptr);
  auto *query = PMF_QUERY_CAST(pmf_mini_object_new(PMF_TYPE_QUERY));
  query->type = type;
  query->structure = structure;
  pmf_structure_set_parent_refcount(structure, &query->mini_object.refcount);
  return query;
}

bool is_query_of(PmfQuery *query, PmfQueryType type) {
  return PMF_IS_QUERY(query) && PMF_QUERY_TYPE(query) == type;
}

bool is_writable_query_of(PmfQuery *query, PmfQueryType type) {
  return is_query_of(query, type) && pmf_mini_object_is_writable(PMF_MINI_OBJECT_CAST(query));
}

gchar *query_to_string(const PmfQuery *query) {
  pmf::GCharPtr fields(pmf_structure_to_string(query->structure));
  const gchar *name = pmf_query_type_get_name(query->type);
  return g_strdup_printf("%s query: %s", name ? name : "unknown", fields.get());
}

void init_queries() {
  g_type_class_unref(g_type_class_ref(PMF_TYPE_QUERY));
  g_type_class_unref(g_type_class_ref(PMF_TYPE_QUERY_TYPE));
  g_type_class_unref(g_type_class_ref(PMF_TYPE_BUFFERING_MODE));
  register_ptr_printer(print_query);
}

}  // namespace pmf::detail

GType pmf_query_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    const GTypeInfo info = {
        sizeof(PmfQueryClass), nullptr, nullptr, query_class_init, nullptr, nullptr,
        sizeof(PmfQuery),      0,       nullptr, nullptr,
    };
    g_once_init_leave(&type_id, g_type_register_static(PMF_TYPE_MINI_OBJECT,
                                                       g_intern_static_string("PmfQuery"),
                                                       &info, static_cast<GTypeFlags>(0)));
  }
  return type_id;
}

PmfStructure *pmf_query_get_structure(PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_QUERY(query), nullptr);
  return query->structure;
}

PmfQuery *pmf_query_new_application(PmfQueryType type, PmfStructure *structure) {
  g_return_val_if_fail(type != PMF_QUERY_NONE && pmf_query_type_get_details(type), nullptr);
  g_return_val_if_fail(structure != nullptr, nullptr);
  return pmf::detail::new_query(type, structure);
}
