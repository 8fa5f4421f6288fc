/* The EN 50221 application layer of the conditional-access stack: the host's resources
 * ("applications") by resource id, APDU framing (3-byte tag, length field, body) and the
 * routing of session events to the application serving each session. */
#pragma once

#include <map>
#include <vector>

#include "plugins-teskor/sys/dvb/camsession.h"

namespace pmf::dvb {

struct CamAL;

// The common head of every application.
struct CamALApplication {
  CamAL *al = nullptr;
  guint32 resource_id = 0;
  std::vector<CamSLSession *> sessions;  // served, in opening order

  CamReturn (*session_request)(CamALApplication *app, CamSLSession *session,
                               CamSLResourceStatus *status) = nullptr;
  CamReturn (*open)(CamALApplication *app, CamSLSession *session) = nullptr;
  CamReturn (*close)(CamALApplication *app, CamSLSession *session) = nullptr;
  CamReturn (*data)(CamALApplication *app, CamSLSession *session, guint tag, const guint8 *body,
                    guint length) = nullptr;
};

struct CamAL {
  CamSL *sl = nullptr;
  std::map<guint32, CamALApplication *> applications;  // not owned
};

CamAL *cam_al_new(CamSL *sl);
void cam_al_destroy(CamAL *al);

gboolean cam_al_install(CamAL *al, CamALApplication *application);
gboolean cam_al_uninstall(CamAL *al, CamALApplication *application);
CamALApplication *cam_al_get(CamAL *al, guint32 resource_id);
// The installed resource ids, in table order.
std::vector<guint32> cam_al_get_resource_ids(CamAL *al);

void _cam_al_application_init(CamALApplication *application);
void _cam_al_application_destroy(CamALApplication *application);

// The buffer for an APDU body of |body_length| bytes and the offset of the body in it.
void cam_al_calc_buffer_size(CamAL *al, guint body_length, guint *buffer_size, guint *offset);
// Sends the body that ends |buffer| as the APDU |tag| on the session.
CamReturn cam_al_application_write(CamALApplication *application, CamSLSession *session, guint tag,
                                   guint8 *buffer, guint buffer_size, guint body_length);

}  // namespace pmf::dvb
