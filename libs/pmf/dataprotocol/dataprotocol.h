/* libpmfdataprotocol-0.10: the data protocol that carries buffers, caps and events over a byte
 * stream between pipelines. Of it only the start-up is built so far. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Starts the library (its debug category); call once before using it, from any thread; later
 * calls do nothing. */
void pmf_dp_init(void);

G_END_DECLS
