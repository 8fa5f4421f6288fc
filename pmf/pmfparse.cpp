// Pipeline descriptions: the public entry points.

#include "pmf/pmfparse.h"

G_DEFINE_QUARK(pmf-parse-error-quark, pmf_parse_error)
