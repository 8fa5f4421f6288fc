/* Section filter: gathers one PSI section from the successive transport-packet payloads of
 * one PID, checking their continuity counters. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct {
  PmfAdapter *adapter;
  guint8 last_continuity_counter; /* 255: no section in progress */
  guint16 section_length;         /* G_MAXUINT16: none */
} PmfSectionFilter;

void pmf_section_filter_init(PmfSectionFilter *filter);
void pmf_section_filter_uninit(PmfSectionFilter *filter);
void pmf_section_filter_clear(PmfSectionFilter *filter);
/* Takes |buffer| (transfer full); with |pusi| it starts at the table_id byte. TRUE when the
 * adapter holds a complete section: its first section_length + 3 bytes. */
gboolean pmf_section_filter_push(PmfSectionFilter *filter, gboolean pusi, guint8 continuity_counter,
                                 PmfBuffer *buffer);

/* The filter's debug category "mpegsectionfilter", created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegsectionfilter_debug);

G_END_DECLS
