/* Types the playback bins share with their applications. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

/* What "autoplug-select" answers for a candidate factory: try it, expose the pad as it is,
 * or skip the candidate and go on with the next. */
typedef enum {
  PMF_AUTOPLUG_SELECT_TRY,
  PMF_AUTOPLUG_SELECT_EXPOSE,
  PMF_AUTOPLUG_SELECT_SKIP
} PmfAutoplugSelectResult;

#define PMF_TYPE_AUTOPLUG_SELECT_RESULT (pmf_autoplug_select_result_get_type())
GType pmf_autoplug_select_result_get_type(void);

G_END_DECLS
