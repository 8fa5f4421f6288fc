/* The EN 50221 session layer of the conditional-access stack: SPDUs carried in the bodies of
 * data TPDUs, the sessions the module opens to the host's resources, and the session-number
 * header around application data. Sessions end with the transport connection they run on.
 * Single-threaded, like the transport layer below. */
#pragma once

#include <map>

#include "plugins-teskor/sys/dvb/camtransport.h"

namespace pmf::dvb {

struct CamSL;

enum CamSLSessionState {
  CAM_SL_SESSION_STATE_IDLE = 0,
  CAM_SL_SESSION_STATE_OPENING = 1,
  CAM_SL_SESSION_STATE_ACTIVE = 2,
  CAM_SL_SESSION_STATE_CLOSING = 3,
};

enum CamSLResourceStatus : guint8 {
  CAM_SL_RESOURCE_STATUS_OPEN = 0x00,
  CAM_SL_RESOURCE_STATUS_NOT_FOUND = 0xF0,
  CAM_SL_RESOURCE_STATUS_UNAVAILABLE = 0xF1,
  CAM_SL_RESOURCE_STATUS_INVALID_VERSION = 0xF2,
  CAM_SL_RESOURCE_STATUS_BUSY = 0xF3,
};

struct CamSLSession {
  CamSL *sl = nullptr;
  CamTLConnection *connection = nullptr;
  guint32 resource_id = 0;
  guint16 session_nb = 0;
  CamSLSessionState state = CAM_SL_SESSION_STATE_IDLE;
  gpointer user_data = nullptr;  // the application serving the session
};

struct CamSL {
  CamTL *tl = nullptr;
  std::map<guint, CamSLSession *> sessions;  // owned
  guint session_ids = 0;

  CamReturn (*open_session_request)(CamSL *sl, CamSLSession *session,
                                    CamSLResourceStatus *status) = nullptr;
  CamReturn (*session_opened)(CamSL *sl, CamSLSession *session) = nullptr;
  CamReturn (*session_closed)(CamSL *sl, CamSLSession *session) = nullptr;
  CamReturn (*session_data)(CamSL *sl, CamSLSession *session, const guint8 *data,
                            guint length) = nullptr;
  gpointer user_data = nullptr;
};

CamSL *cam_sl_new(CamTL *tl);
void cam_sl_destroy(CamSL *sl);

// The transport sizes for an APDU of |body_length| bytes, the offset moved past the
// session-number header.
void cam_sl_calc_buffer_size(CamSL *sl, guint body_length, guint *buffer_size, guint *offset);
// Sends the APDU that ends |buffer| on the session, behind its session-number header.
CamReturn cam_sl_session_write(CamSLSession *session, guint8 *buffer, guint buffer_size,
                               guint body_length);
CamReturn cam_sl_create_session(CamSL *sl, CamTLConnection *connection, guint32 resource_id,
                                CamSLSession **session);
CamReturn cam_sl_session_close(CamSLSession *session);

}  // namespace pmf::dvb
