/* The EN 50221 transport layer of the conditional-access stack: TPDUs and transport
 * connections, one per module slot, over the CA device's link layer (each read and each write
 * one whole frame). Single-threaded: every call comes from the thread that owns the stack. */
#pragma once

#include <glib.h>

#include <map>

#include "plugins-teskor/sys/dvb/camutils.h"

namespace pmf::dvb {

struct CamTL;

enum CamTLConnectionState {
  CAM_TL_CONNECTION_STATE_CLOSED = 0,
  CAM_TL_CONNECTION_STATE_IN_CREATION = 1,
  CAM_TL_CONNECTION_STATE_OPEN = 2,
  CAM_TL_CONNECTION_STATE_IN_DELETION = 3,
};

struct CamTLConnection {
  CamTL *tl = nullptr;
  guint8 slot = 0;
  guint id = 0;  // 1 to 255, the t_c_id on the wire
  CamTLConnectionState state = CAM_TL_CONNECTION_STATE_CLOSED;
  gboolean has_data = FALSE;  // "data available" of the module's last status byte
  guint empty_data = 0;       // receive requests since the module last sent a TPDU
  GTimer *last_poll = nullptr;
  gpointer user_data = nullptr;
};

using CamTLConnectionCallback = CamReturn (*)(CamTL *tl, CamTLConnection *connection);
using CamTLConnectionDataCallback = CamReturn (*)(CamTL *tl, CamTLConnection *connection,
                                                  const guint8 *data, guint length);

struct CamTL {
  static constexpr gsize kBufferSize = 1024;

  int fd = -1;  // the CA device (not owned)
  guint connection_ids = 0;
  std::map<guint, CamTLConnection *> connections;  // owned
  guint expected_tpdus = 0;
  guint8 buffer[kBufferSize] = {};
  gsize buffer_size = 0;
  const guint8 *body = nullptr;
  guint body_length = 0;

  CamTLConnectionCallback request_connection = nullptr;
  CamTLConnectionCallback connection_created = nullptr;
  CamTLConnectionCallback connection_deleted = nullptr;
  CamTLConnectionDataCallback connection_data = nullptr;
  gpointer user_data = nullptr;
};

CamTL *cam_tl_new(int fd);
void cam_tl_destroy(CamTL *tl);

CamReturn cam_tl_create_connection(CamTL *tl, guint8 slot, CamTLConnection **connection);
CamReturn cam_tl_connection_delete(CamTLConnection *connection);
CamReturn cam_tl_connection_poll(CamTLConnection *connection, gboolean force);

// The frame size for a body of |body_length| bytes and the offset of the body in it.
void cam_tl_calc_buffer_size(CamTL *tl, guint body_length, guint *buffer_size, guint *offset);
// Sends the body placed at the offset of cam_tl_calc_buffer_size as a data TPDU.
CamReturn cam_tl_connection_write(CamTLConnection *connection, guint8 *buffer, guint buffer_size,
                                  guint body_length);
// Takes every answer the module owes, then sends receive requests (and polls, with |poll|)
// and takes their answers, until nothing more is due. Waits up to 2 s for each answer.
CamReturn cam_tl_read_all(CamTL *tl, gboolean poll);

}  // namespace pmf::dvb
