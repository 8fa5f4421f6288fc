// The EN 50221 application layer: applications, APDU framing and session routing.
#include "plugins-teskor/sys/dvb/camapplication.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>

// Connects the session layer to the applications that serve its sessions. cam_al_new hooks four
// callbacks into the CamSL; an open request is matched to an installed application by resource id,
// and once accepted, the session's user_data points at that application, which is how later open,
// close and data events find it. Incoming data is checked and stripped of its tag and length
// before it is handed on. For sending, a caller sizes its buffer with cam_al_calc_buffer_size,
// fills in the body and calls cam_al_application_write.
#define PMF_CAT_DEFAULT pmf_cam_debug_cat

namespace pmf::dvb {

namespace {

// The low six bits of a resource id hold its version: 0x00010041 has version 1.
constexpr guint32 kVersionMask = 0x3F;

CamAL *al_of(CamSL *sl) {
  return static_cast<CamAL *>(sl->user_data);
}

// Gives null, after logging, for a session that no accepted open request has bound; the callbacks
// then return an application error.
CamALApplication *application_of(CamSLSession *session) {
  auto *application = static_cast<CamALApplication *>(session->user_data);
  if (application == nullptr)
    PMF_ERROR("session is established but has no application");
  return application;
}

// A refusal is an answer for the module, not a failure: it travels in |status| while the return
// value stays OK. Only an error from the application's own handler is returned as such.
CamReturn open_session_request_cb(CamSL *sl, CamSLSession *session, CamSLResourceStatus *status) {
  CamALApplication *application = cam_al_get(al_of(sl), session->resource_id);
  if (application == nullptr) {
    *status = CAM_SL_RESOURCE_STATUS_NOT_FOUND;
    return CAM_RETURN_OK;
  }
  if ((application->resource_id & kVersionMask) < (session->resource_id & kVersionMask)) {
    *status = CAM_SL_RESOURCE_STATUS_INVALID_VERSION;
    return CAM_RETURN_OK;
  }
  const CamReturn ret = application->session_request(application, session, status);
  if (ret < 0) {
    *status = CAM_SL_RESOURCE_STATUS_NOT_FOUND;
    return ret;
  }
  // The application can also refuse through |status|; the session is bound and listed only when it
  // said open.
  if (*status != CAM_SL_RESOURCE_STATUS_OPEN)
    return ret;
  session->user_data = application;
  application->sessions.push_back(session);
  return ret;
}

CamReturn session_opened_cb(CamSL * /*sl*/, CamSLSession *session) {
  CamALApplication *application = application_of(session);
  if (application == nullptr)
    return CAM_RETURN_APPLICATION_ERROR;
  return application->open(application, session);
}

CamReturn session_closed_cb(CamSL * /*sl*/, CamSLSession *session) {
  CamALApplication *application = application_of(session);
  if (application == nullptr)
    return CAM_RETURN_APPLICATION_ERROR;
  // The application is told first, while the session is still in its list. Removal then goes by
  // session number, not by pointer.
  const CamReturn ret = application->close(application, session);
  std::erase_if(application->sessions, [session](CamSLSession *served) {
    return served->session_nb == session->session_nb;
  });
  return ret;
}

CamReturn session_data_cb(CamSL * /*sl*/, CamSLSession *session, const guint8 *data, guint length) {
  CamALApplication *application = application_of(session);
  if (application == nullptr)
    return CAM_RETURN_APPLICATION_ERROR;
  // The smallest APDU is a 3-byte tag plus one length byte.
  if (length < 4) {
    PMF_ERROR("invalid APDU length %d", length);
    return CAM_RETURN_APPLICATION_ERROR;
  }
  const guint tag = load_be<guint32, 3>(data);
  guint body_length = 0;
  const guint8 field = cam_read_length_field(data + 3, length - 3, &body_length);
  // The body must fill the rest of the payload exactly. With 6 bytes and a one-byte length field,
  // only a stated length of 2 passes (6 - 3 - 1).
  if (field == 0 || gsize(body_length) != gsize(length) - 3 - field) {
    PMF_ERROR("unexpected APDU length %d expected %d", body_length, length);
    return CAM_RETURN_APPLICATION_ERROR;
  }
  // The body is a pointer into the received data, not a copy.
  return application->data(application, session, tag, data + 3 + field, body_length);
}

}  // namespace

// Takes over the session layer's user_data and callbacks, so a CamSL can serve one CamAL at a
// time.
CamAL *cam_al_new(CamSL *sl) {
  auto *al = new CamAL;
  al->sl = sl;
  sl->user_data = al;
  sl->open_session_request = open_session_request_cb;
  sl->session_opened = session_opened_cb;
  sl->session_closed = session_closed_cb;
  sl->session_data = session_data_cb;
  return al;
}

void cam_al_destroy(CamAL *al) {
  // The applications are not deleted, and the session layer keeps its pointers to this object, so
  // it must deliver no events afterwards.
  delete al;
}

// Refuses a second application with the same id and leaves it unchanged. The id is the table key,
// so it must be set beforehand and stay the same while installed.
gboolean cam_al_install(CamAL *al, CamALApplication *application) {
  if (al->applications.contains(application->resource_id))
    return FALSE;
  application->al = al;
  al->applications[application->resource_id] = application;
  return TRUE;
}

gboolean cam_al_uninstall(CamAL *al, CamALApplication *application) {
  return al->applications.erase(application->resource_id) > 0;
}

CamALApplication *cam_al_get(CamAL *al, guint32 resource_id) {
  auto found = al->applications.find(resource_id);
  return found != al->applications.end() ? found->second : nullptr;
}

std::vector<guint32> cam_al_get_resource_ids(CamAL *al) {
  std::vector<guint32> ids;
  // The map is ordered, so the ids come out ascending.
  for (auto &[id, application] : al->applications)
    ids.push_back(id);
  return ids;
}

void _cam_al_application_init(CamALApplication *application) {
  application->sessions.clear();
}

void _cam_al_application_destroy(CamALApplication *application) {
  application->sessions.clear();
}

void cam_al_calc_buffer_size(CamAL *al, guint body_length, guint *buffer_size, guint *offset) {
  // The tag and length field count as payload for the session layer. With a one-byte field, a
  // 10-byte body makes a 14-byte APDU and starts 4 bytes past the offset the session layer
  // reports.
  const guint8 field = cam_calc_length_field_size(body_length);
  cam_sl_calc_buffer_size(al->sl, body_length + field + 3, buffer_size, offset);
  *offset += field + 3;
}

CamReturn cam_al_application_write(CamALApplication * /*application*/, CamSLSession *session,
                                   guint tag, guint8 *buffer, guint buffer_size,
                                   guint body_length) {
  const guint8 field = cam_calc_length_field_size(body_length);
  // The header is written in place, directly before the body at the buffer's end: with 20 bytes, a
  // 10-byte body and a one-byte field it starts at 6 and the body at 10. A buffer not sized by
  // cam_al_calc_buffer_size for this length could put it before the start.
  guint8 *header = buffer + buffer_size - body_length - field - 3;
  header[0] = guint8(tag >> 16);
  header[1] = guint8(tag >> 8);
  header[2] = guint8(tag);
  cam_write_length_field(header + 3, body_length);
  return cam_sl_session_write(session, buffer, buffer_size, body_length + field + 3);
}

}  // namespace pmf::dvb
