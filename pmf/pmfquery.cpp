// Queries: the mini-object type with its copy and finalisation, the structure every query
// carries and application-defined queries.

#include <pmf/pmfquery.h>

#include <pmf/pmfquery_private.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfminiobjectsubtype_private.h>

namespace {

// Its address goes into kQuerySubtype. query_finalize calls through it, so it must be set before
// the first query is finalised.
PmfMiniObjectClass *parent_class = nullptr;

PmfMiniObject *query_copy(const PmfMiniObject *mini_object) noexcept {
  const PmfQuery *query = PMF_QUERY_CAST(mini_object);
  // new_query refuses a structure that already has an owner, so the copy must get its own
  // structure, not the one this query holds.
  return PMF_MINI_OBJECT_CAST(
      pmf::detail::new_query(query->type, pmf_structure_copy(query->structure)));
}

void query_finalize(PmfMiniObject *mini_object) noexcept {
  // The structure goes first, while the instance is still intact. Chaining up to the parent comes
  // last.
  pmf::detail::release_structure(&PMF_QUERY_CAST(mini_object)->structure);
  parent_class->finalize(mini_object);
}

constexpr pmf::detail::MiniObjectSubtype kQuerySubtype = {
    "PmfQuery", sizeof(PmfQueryClass), sizeof(PmfQuery), query_copy, query_finalize, &parent_class,
};

// The debug log's text form of queries ("%P").
gchar *print_query(gconstpointer ptr) noexcept {
  // The pointer comes untyped from the log, so its type is checked before the cast below.
  if (!pmf::detail::ptr_is_instance_of(ptr, PMF_TYPE_QUERY))
    return nullptr;
  return pmf::detail::query_to_string(static_cast<const PmfQuery *>(ptr));
}

}  // namespace

namespace pmf::detail {

PmfQuery *new_query(PmfQueryType type, PmfStructure *structure) {
  // Checked before the query is created, so a refusal leaves nothing to free.
  g_return_val_if_fail(structure_is_unowned(structure), nullptr);
  auto *query = PMF_QUERY_CAST(pmf_mini_object_new(PMF_TYPE_QUERY));
  query->type = type;
  query->structure = structure;
  adopt_structure(PMF_MINI_OBJECT_CAST(query), structure);
  return query;
}

bool is_query_of(PmfQuery *query, PmfQueryType type) {
  // The instance check comes first because PMF_QUERY_TYPE is a plain cast and read. A NULL query
  // fails that check and gives false.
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
  // Taking a class reference forces the type to be registered now. The reference itself isn't
  // needed and is dropped at once.
  g_type_class_unref(g_type_class_ref(PMF_TYPE_QUERY));
  g_type_class_unref(g_type_class_ref(PMF_TYPE_QUERY_TYPE));
  register_ptr_printer(print_query);
}

}  // namespace pmf::detail

GType pmf_query_get_type(void) {
  static const GType type = pmf::detail::register_mini_object_subtype(kQuerySubtype);
  return type;
}

PmfStructure *pmf_query_get_structure(PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_QUERY(query), nullptr);
  return query->structure;
}

PmfQuery *pmf_query_new_application(PmfQueryType type, PmfStructure *structure) {
  // When either check fails, |structure| stays with the caller.
  g_return_val_if_fail(type != PMF_QUERY_NONE && pmf_query_type_get_details(type), nullptr);
  g_return_val_if_fail(structure != nullptr, nullptr);
  return pmf::detail::new_query(type, structure);
}
