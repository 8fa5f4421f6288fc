/* PmfTunnel ("tunnel"): inside the radius R every pixel takes the input at R in its
 * direction from the centre, as if looking down a tunnel whose wall is the ring at R. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfcirclegeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_TUNNEL (pmf_tunnel_get_type())
#define PMF_TUNNEL(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TUNNEL, PmfTunnel))

typedef struct _PmfTunnel PmfTunnel;
typedef struct _PmfTunnelClass PmfTunnelClass;

struct _PmfTunnel {
  PmfCircleGeometricTransform element;
};

struct _PmfTunnelClass {
  PmfCircleGeometricTransformClass parent_class;
};

GType pmf_tunnel_get_type(void);

/* Registers "tunnel" at rank 0 with |plugin|. */
gboolean pmf_tunnel_plugin_init(PmfPlugin *plugin);

G_END_DECLS
