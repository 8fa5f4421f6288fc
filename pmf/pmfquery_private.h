// Queries inside the core: construction and preconditions shared by the query kinds, the text
// form for the debug log and the start-up registration.
#pragma once

#include <pmf/pmfquery.h>

namespace pmf::detail {

// A new query of |type| that takes over |structure|; NULL, leaving |structure| to the caller,
// when the structure already belongs to something else.
PmfQuery *new_query(PmfQueryType type, PmfStructure *structure);

// Whether |query| is a query of |type| (the parsers' precondition), and also writable (the
// setters').
bool is_query_of(PmfQuery *query, PmfQueryType type);
bool is_writable_query_of(PmfQuery *query, PmfQueryType type);

// "<type> query: <structure>" (transfer full).
gchar *query_to_string(const PmfQuery *query);

// Registers the query types; called once by the framework's start-up.
void init_queries();

}  // namespace pmf::detail
