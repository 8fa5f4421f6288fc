/* libpmfpbutils-0.10: helpers for playback applications and bins: the messages that report
 * missing plug-ins, descriptions of formats and plug-ins for people, the version of the Vellam
 * plug-in set and the library's enumeration types.
 *
 * Call pmf_pb_utils_init once, after pmf_init, before using the library. */
#pragma once

#include <pmf/pbutils/codec-utils.h>
#include <pmf/pbutils/descriptions.h>
#include <pmf/pbutils/missing-plugins.h>
#include <pmf/pbutils/pbutils-enumtypes.h>
#include <pmf/pbutils/pmfpluginsvellamversion.h>

G_BEGIN_DECLS

/* Binds the library's translation domain; later calls do nothing. Call it from the thread
 * that starts the program or loads the plug-in module. */
void pmf_pb_utils_init(void);

G_END_DECLS
