/* The software CAM client: sends CA PMT APDUs over a Unix stream socket to a software
 * descrambler in place of a hardware module. Nothing is read back. */
#pragma once

#include <pmf/pmf.h>

namespace pmf::dvb {

enum CamSwClientState { CAM_SW_CLIENT_STATE_CLOSED = 0, CAM_SW_CLIENT_STATE_OPEN = 1 };

struct CamSwClient {
  CamSwClientState state;
  gchar *sock_path;  // while open
  int sock;
};

CamSwClient *cam_sw_client_new();
void cam_sw_client_free(CamSwClient *client);
// Connects to the socket at |socket_path|; FALSE when the path does not fit a Unix-domain
// address (107 bytes and the terminating nul) or the connection fails.
gboolean cam_sw_client_open(CamSwClient *client, const gchar *socket_path);
void cam_sw_client_close(CamSwClient *client);
// Send the PMT with the list management ONLY or UPDATE; only while open.
void cam_sw_client_set_pmt(CamSwClient *client, const PmfStructure *pmt);
void cam_sw_client_update_pmt(CamSwClient *client, const PmfStructure *pmt);

}  // namespace pmf::dvb
