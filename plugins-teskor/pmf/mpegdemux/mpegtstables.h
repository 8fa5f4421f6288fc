/* PSI/SI tables of complete sections as named structures: "pat", "pmt", "nit", "sdt", "eit"
 * and "tdt". Each reader returns a new structure (transfer full), or NULL when the section is
 * malformed, and fills the section record's header fields. */
#pragma once

#include <pmf/pmfstructure.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

G_BEGIN_DECLS

PmfStructure *mpegts_packetizer_parse_pat(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section);
PmfStructure *mpegts_packetizer_parse_pmt(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section);
PmfStructure *mpegts_packetizer_parse_nit(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section);
PmfStructure *mpegts_packetizer_parse_sdt(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section);
PmfStructure *mpegts_packetizer_parse_eit(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section);
PmfStructure *mpegts_packetizer_parse_tdt(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section);

G_END_DECLS
