/* The three host resources of the conditional-access stack: the resource manager (profile
 * exchange), the application information (logs the module's name) and the conditional
 * access resource (takes the module's CA system ids, reports readiness and sends CA PMTs). */
#pragma once

#include "plugins-teskor/sys/dvb/camapplication.h"

namespace pmf::dvb {

constexpr guint32 CAM_RESOURCE_MANAGER_ID = 0x00010041;
constexpr guint32 CAM_APPLICATION_INFO_ID = 0x00020041;
constexpr guint32 CAM_CONDITIONAL_ACCESS_ID = 0x00030041;

struct CamResourceManager : CamALApplication {};
struct CamApplicationInfo : CamALApplication {};
struct CamConditionalAccess : CamALApplication {
  gboolean ready = FALSE;  // the module's CA information has arrived
};

CamResourceManager *cam_resource_manager_new();
void cam_resource_manager_destroy(CamResourceManager *mgr);
CamApplicationInfo *cam_application_info_new();
void cam_application_info_destroy(CamApplicationInfo *info);
CamConditionalAccess *cam_conditional_access_new();
void cam_conditional_access_destroy(CamConditionalAccess *cas);

// Sends the CA PMT of the "pmt" structure on every session of the resource.
CamReturn cam_conditional_access_set_pmt(CamConditionalAccess *cas, const PmfStructure *pmt,
                                         guint8 list_management);

}  // namespace pmf::dvb
