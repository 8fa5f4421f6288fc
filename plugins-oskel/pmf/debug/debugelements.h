/* The elements of the debug module whose processing is not built yet: "breakmydata",
 * "capssetter", "rndbuffersize", "navseek", "pushfilesrc", "progressreport", "taginject" and
 * "testsink". Each has its element details and pads; its first state change fails with an error
 * naming it. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

GType pmf_break_my_data_get_type(void);   /* "breakmydata" */
GType pmf_caps_setter_get_type(void);     /* "capssetter" */
GType pmf_rnd_buffer_size_get_type(void); /* "rndbuffersize" */
GType pmf_navseek_get_type(void);         /* "navseek" */
GType pmf_push_file_src_get_type(void);   /* "pushfilesrc" */
GType pmf_progress_report_get_type(void); /* "progressreport" */
GType pmf_tag_inject_get_type(void);      /* "taginject" */
GType pmf_test_get_type(void);            /* "testsink" */

G_END_DECLS
