/* Shared pieces of the conditional-access stack: the return codes, the debug category, the
 * EN 50221 length field of TPDUs and APDUs, and the CA PMT body built from a "pmt"
 * structure. */
#pragma once

#include <pmf/pmf.h>

namespace pmf::dvb {

// Results of every operation of the stack; negative means failure.
enum CamReturn : gint32 {
  CAM_RETURN_OK = 0,
  CAM_RETURN_ERROR = -1,
  CAM_RETURN_TRANSPORT_ERROR = -10,
  CAM_RETURN_TRANSPORT_TOO_MANY_CONNECTIONS = -11,
  CAM_RETURN_TRANSPORT_TIMEOUT = -12,
  CAM_RETURN_TRANSPORT_POLL = -13,
  CAM_RETURN_SESSION_ERROR = -30,
  CAM_RETURN_SESSION_TOO_MANY_SESSIONS = -31,
  CAM_RETURN_APPLICATION_ERROR = -40,
};

// The list-management byte of a CA PMT.
enum CamConditionalAccessPmtFlag : guint8 {
  CAM_CONDITIONAL_ACCESS_PMT_FLAG_MORE = 0,
  CAM_CONDITIONAL_ACCESS_PMT_FLAG_FIRST = 1,
  CAM_CONDITIONAL_ACCESS_PMT_FLAG_LAST = 2,
  CAM_CONDITIONAL_ACCESS_PMT_FLAG_ONLY = 3,
  CAM_CONDITIONAL_ACCESS_PMT_FLAG_ADD = 4,
  CAM_CONDITIONAL_ACCESS_PMT_FLAG_UPDATE = 5,
};

// Creates the "dvbcam" debug category when it does not exist yet.
void cam_init();

// Bytes of the length field for |length| (1 to 5).
guint8 cam_calc_length_field_size(guint length);
// Writes the length field of |length| at |buffer| (when not null); answers its size.
guint8 cam_write_length_field(guint8 *buffer, guint length);
// Reads the length field at |buffer|, of which |available| bytes may be read; stores the value
// in |length| (when not null) and answers the bytes used. 0 bytes (value 0) when the field
// has more than 4 value bytes or does not fit in |available|.
guint8 cam_read_length_field(const guint8 *buffer, gsize available, guint *length);

// The CA PMT body for the "pmt" structure |pmt| with the list-management byte and command id
// given; newly allocated (g_free), its size in |size|.
guint8 *cam_build_ca_pmt(const PmfStructure *pmt, guint8 list_management, guint8 command_id,
                         guint *size);

}  // namespace pmf::dvb

// The stack's debug category ("dvbcam").
PMF_DEBUG_CATEGORY_EXTERN(pmf_cam_debug_cat);
