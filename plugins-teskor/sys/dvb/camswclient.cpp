// The software CAM client over a Unix stream socket.
#include "plugins-teskor/sys/dvb/camswclient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "plugins-teskor/sys/dvb/camutils.h"

// Connects to a Unix socket and writes CA PMTs to it as bare APDUs, without the session and
// transport headers used towards a hardware module. Set and update share one sender and differ
// only in the list-management value; both need a successful open first. Close and free share
// release, which puts the client back in its initial state so that it can be opened again.
#define PMF_CAT_DEFAULT pmf_cam_debug_cat

namespace pmf::dvb {

namespace {

void release(CamSwClient *client) {
  // Zero stands for no socket, which matches the zero-filled client from cam_sw_client_new.
  if (client->sock != 0)
    ::close(client->sock);
  client->sock = 0;
  g_clear_pointer(&client->sock_path, g_free);
  client->state = CAM_SW_CLIENT_STATE_CLOSED;
}

void send_ca_pmt(CamSwClient *client, const PmfStructure *pmt, guint8 list_management) {
  guint length = 0;
  guint8 *body = cam_build_ca_pmt(pmt, list_management, 1, &length);
  // These bytes are the CA PMT tag 0x9F8032, highest byte first. The length field comes next and
  // its size depends on the body length, so the vector is grown for it before the body is
  // appended.
  std::vector<guint8> apdu = {0x9F, 0x80, 0x32};
  const gsize header = apdu.size();
  apdu.resize(header + cam_calc_length_field_size(length));
  cam_write_length_field(apdu.data() + header, length);
  apdu.insert(apdu.end(), body, body + length);
  g_free(body);
  if (::write(client->sock, apdu.data(), apdu.size()) == -1)
    PMF_WARNING("write failed when sending pmt with errno: %d", errno);
}

}  // namespace

CamSwClient *cam_sw_client_new() {
  return g_new0(CamSwClient, 1);
}

void cam_sw_client_free(CamSwClient *client) {
  g_return_if_fail(client != NULL);
  if (client->state != CAM_SW_CLIENT_STATE_CLOSED)
    PMF_WARNING("client not in CLOSED state when free'd");
  release(client);
  g_free(client);
}

gboolean cam_sw_client_open(CamSwClient *client, const gchar *sock_path) {
  g_return_val_if_fail(client != NULL, FALSE);
  g_return_val_if_fail(client->state == CAM_SW_CLIENT_STATE_CLOSED, FALSE);
  g_return_val_if_fail(sock_path != NULL, FALSE);

  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // A longer path would be cut and connect to another socket.
  if (std::strlen(sock_path) >= sizeof addr.sun_path) {
    PMF_ERROR("softcam socket path too long: %s", sock_path);
    return FALSE;
  }
  // The terminating nul fits as well, because the check above already refuses a path as long as
  // the array.
  std::strcpy(addr.sun_path, sock_path);
  PMF_INFO("connecting to softcam socket: %s", sock_path);
  client->sock = ::socket(PF_UNIX, SOCK_STREAM, 0);
  // Also catches a failed socket call: connect on -1 fails, and the branch below then has nothing
  // to close.
  if (::connect(client->sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
    PMF_ERROR("error opening softcam socket %s, error: %s", sock_path, g_strerror(errno));
    // Closed here rather than at free, so that another attempt does not lose it.
    if (client->sock >= 0)
      ::close(client->sock);
    // Back to the no-socket value, so that release does not close the same descriptor again.
    client->sock = 0;
    return FALSE;
  }
  client->sock_path = g_strdup(sock_path);
  client->state = CAM_SW_CLIENT_STATE_OPEN;
  return TRUE;
}

void cam_sw_client_close(CamSwClient *client) {
  g_return_if_fail(client != NULL);
  g_return_if_fail(client->state == CAM_SW_CLIENT_STATE_OPEN);
  release(client);
}

void cam_sw_client_set_pmt(CamSwClient *client, const PmfStructure *pmt) {
  g_return_if_fail(client != NULL);
  g_return_if_fail(pmt != NULL);
  g_return_if_fail(client->state == CAM_SW_CLIENT_STATE_OPEN);
  send_ca_pmt(client, pmt, CAM_CONDITIONAL_ACCESS_PMT_FLAG_ONLY);
}

void cam_sw_client_update_pmt(CamSwClient *client, const PmfStructure *pmt) {
  g_return_if_fail(client != NULL);
  g_return_if_fail(pmt != NULL);
  g_return_if_fail(client->state == CAM_SW_CLIENT_STATE_OPEN);
  send_ca_pmt(client, pmt, CAM_CONDITIONAL_ACCESS_PMT_FLAG_UPDATE);
}

}  // namespace pmf::dvb
