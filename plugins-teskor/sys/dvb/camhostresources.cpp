// The host resources: resource manager, application information and conditional access.
#include "plugins-teskor/sys/dvb/camhostresources.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <string>

// Implements the host's side of three EN 50221 resources as sets of callbacks on a
// CamALApplication. Each constructor takes shared defaults from application_new and then fills in
// its own open and data callbacks. The open callback sends an enquiry on the new session, and the
// module's answer comes back through the data callback, which logs it, replies to it or sets the
// ready flag. Outgoing messages, CA PMTs included, go through send_apdu.
#define PMF_CAT_DEFAULT pmf_cam_debug_cat

namespace pmf::dvb {

namespace {

constexpr guint kTagProfileEnquiry = 0x9F8010;
constexpr guint kTagProfileReply = 0x9F8011;
constexpr guint kTagProfileChange = 0x9F8012;
constexpr guint kTagApplicationInfoEnquiry = 0x9F8020;
constexpr guint kTagApplicationInfo = 0x9F8021;
constexpr guint kTagCaInfoEnquiry = 0x9F8030;
constexpr guint kTagCaInfo = 0x9F8031;
constexpr guint kTagCaPmt = 0x9F8032;

// Sends the APDU |tag| with |length| body bytes on |session|.
CamReturn send_apdu(CamALApplication *app, CamSLSession *session, guint tag, const guint8 *body,
                    guint length) {
  // The layers below put their headers in front of the body within the same buffer, so they are
  // asked first for the total size and for the offset where the body starts.
  guint size = 0, offset = 0;
  cam_al_calc_buffer_size(app->al, length, &size, &offset);
  std::vector<guint8> buffer(size);
  // Enquiries pass a null body with length 0 and send just the tag and an empty length.
  if (length > 0)
    std::copy(body, body + length, buffer.begin() + offset);
  return cam_al_application_write(app, session, tag, buffer.data(), size, length);
}

// Grants each session asked for. Nothing here holds a resource to a single session, which is why
// the CA PMT is sent in a loop over sessions.
CamReturn accept_session(CamALApplication * /*app*/, CamSLSession * /*session*/,
                         CamSLResourceStatus *status) {
  *status = CAM_SL_RESOURCE_STATUS_OPEN;
  return CAM_RETURN_OK;
}

CamReturn close_ok(CamALApplication * /*app*/, CamSLSession * /*session*/) {
  return CAM_RETURN_OK;
}

template <typename Application>
Application *application_new(guint32 resource_id) {
  // Allocated as the concrete type, because CamConditionalAccess carries a field beyond the base
  // and its data callback casts back to it. The open and data callbacks are left for the caller to
  // set.
  auto *app = new Application;
  _cam_al_application_init(app);
  app->resource_id = resource_id;
  app->session_request = accept_session;
  app->close = close_ok;
  return app;
}

// Resource manager.

CamReturn resource_manager_open(CamALApplication *app, CamSLSession *session) {
  PMF_INFO("sending profile enquiry");
  return send_apdu(app, session, kTagProfileEnquiry, nullptr, 0);
}

// Handles both directions of the profile exchange. The reply to the host's own enquiry is followed
// by a profile change from the host; an enquiry from the module is answered with the host's
// resource ids; a change from the module starts a new enquiry.
CamReturn resource_manager_data(CamALApplication *app, CamSLSession *session, guint tag,
                                const guint8 * /*body*/, guint /*length*/) {
  switch (tag) {
    case kTagProfileEnquiry: {
      PMF_INFO("sending profile reply");
      std::vector<guint8> ids;
      // Each id goes out as four bytes, highest first: 0x00010041 becomes 00 01 00 41.
      for (guint32 id : cam_al_get_resource_ids(app->al))
        for (int shift = 24; shift >= 0; shift -= 8)
          ids.push_back(guint8(id >> shift));
      send_apdu(app, session, kTagProfileReply, ids.data(), guint(ids.size()));
      break;
    }
    case kTagProfileReply:
      PMF_INFO("got profile reply");
      PMF_INFO("sending profile change");
      send_apdu(app, session, kTagProfileChange, nullptr, 0);
      break;
    case kTagProfileChange:
      send_apdu(app, session, kTagProfileEnquiry, nullptr, 0);
      break;
    default:
      g_critical("should not be reached");
      return CAM_RETURN_APPLICATION_ERROR;
  }
  return CAM_RETURN_OK;
}

// Application information.

CamReturn application_info_open(CamALApplication *app, CamSLSession *session) {
  PMF_INFO("sending application info enquiry");
  return send_apdu(app, session, kTagApplicationInfoEnquiry, nullptr, 0);
}

CamReturn application_info_data(CamALApplication * /*app*/, CamSLSession * /*session*/, guint tag,
                                const guint8 *body, guint length) {
  if (tag != kTagApplicationInfo) {
    g_critical("should not be reached");
    return CAM_RETURN_ERROR;
  }
  // The type at byte 0 and the menu length at byte 5 must both be present, and the check keeps
  // length - 6 below from wrapping around.
  if (length < 6) {
    PMF_ERROR("application info reply of %d bytes is too short", length);
    return CAM_RETURN_APPLICATION_ERROR;
  }
  // The menu string is what the module sent of it, whatever its length byte claims.
  const guint menu_length = std::min<guint>(body[5], length - 6);
  // With a 10-byte body whose length byte says 20, four bytes are taken. The copy also supplies
  // the terminating nul that the log call needs.
  const std::string menu(reinterpret_cast<const char *>(body + 6), menu_length);
  PMF_INFO("application info reply, type: %d, menu: %s", body[0], menu.c_str());
  return CAM_RETURN_OK;
}

// Conditional access.

CamReturn conditional_access_open(CamALApplication *app, CamSLSession *session) {
  PMF_INFO("opening conditional access session %d", session->session_nb);
  PMF_INFO("sending application cas enquiry");
  return send_apdu(app, session, kTagCaInfoEnquiry, nullptr, 0);
}

CamReturn conditional_access_close(CamALApplication * /*app*/, CamSLSession *session) {
  PMF_INFO("closing conditional access session %d", session->session_nb);
  return CAM_RETURN_OK;
}

CamReturn conditional_access_data(CamALApplication *app, CamSLSession *session, guint tag,
                                  const guint8 *body, guint length) {
  if (tag != kTagCaInfo) {
    g_critical("should not be reached");
    return CAM_RETURN_ERROR;
  }
  PMF_INFO("conditional access info enquiry reply");
  // Writing the test as i + 1 < length lets an empty body run no pass and skips an odd last byte:
  // length 5 reads ids at 0 and 2.
  for (guint i = 0; i + 1 < length; i += 2)
    PMF_INFO("slot %d, cas_id 0x%x", session->connection->slot, load_be<guint16>(body + i));
  // The cast holds because only cam_conditional_access_new installs this callback, on an object of
  // that type. The flag is set even when the reply lists no ids.
  static_cast<CamConditionalAccess *>(app)->ready = TRUE;
  return CAM_RETURN_OK;
}

}  // namespace

CamResourceManager *cam_resource_manager_new() {
  auto *mgr = application_new<CamResourceManager>(CAM_RESOURCE_MANAGER_ID);
  mgr->open = resource_manager_open;
  mgr->data = resource_manager_data;
  return mgr;
}

void cam_resource_manager_destroy(CamResourceManager *mgr) {
  // The base teardown needs the object alive, so it comes before the delete.
  _cam_al_application_destroy(mgr);
  delete mgr;
}

CamApplicationInfo *cam_application_info_new() {
  auto *info = application_new<CamApplicationInfo>(CAM_APPLICATION_INFO_ID);
  info->open = application_info_open;
  info->data = application_info_data;
  return info;
}

void cam_application_info_destroy(CamApplicationInfo *info) {
  _cam_al_application_destroy(info);
  delete info;
}

CamConditionalAccess *cam_conditional_access_new() {
  auto *cas = application_new<CamConditionalAccess>(CAM_CONDITIONAL_ACCESS_ID);
  cas->open = conditional_access_open;
  cas->close = conditional_access_close;
  cas->data = conditional_access_data;
  return cas;
}

void cam_conditional_access_destroy(CamConditionalAccess *cas) {
  _cam_al_application_destroy(cas);
  delete cas;
}

CamReturn cam_conditional_access_set_pmt(CamConditionalAccess *cas, const PmfStructure *pmt,
                                         guint8 list_management) {
  guint length = 0;
  // One body serves all sessions, since send_apdu copies it into a buffer of its own each time; it
  // is freed once after the loop.
  guint8 *body = cam_build_ca_pmt(pmt, list_management, 1, &length);
  for (CamSLSession *session : cas->sessions) {
    const CamReturn ret = send_apdu(cas, session, kTagCaPmt, body, length);
    // A failed session is logged and the rest still get the PMT. The caller sees CAM_RETURN_OK
    // either way, and also when there is no session at all.
    if (ret < 0)
      PMF_ERROR("error sending ca_pmt to slot %d, error: %d", session->connection->slot, ret);
  }
  g_free(body);
  return CAM_RETURN_OK;
}

}  // namespace pmf::dvb
