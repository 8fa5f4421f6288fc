// "tunnel": shows the picture as the wall of a tunnel.

#include "plugins-teskor/pmf/geometrictransform/pmftunnel.h"

// Pushes each pixel inside the circle out to the radius along its own direction, so that one ring
// of the input is smeared inwards to the centre. The effect has no properties of its own: it
// depends only on the centre and radius kept by the circle base class.
PMF_DEBUG_CATEGORY_STATIC(pmf_tunnel_debug);

namespace {

// The centre itself keeps its place: every direction leads from it to the wall.
gboolean tunnel_map(PmfGeometricTransform *gt, gint x, gint y, gdouble *in_x,
                    gdouble *in_y) noexcept PMF_REQUIRES(pmf::object_lock(gt)) {
  PmfCircleGeometricTransform *cgt = PMF_CIRCLE_GEOMETRIC_TRANSFORM(gt);
  const PmfCircleOffset o = pmf_circle_geometric_transform_offset(cgt, x, y);
  // With radius 100, the offset (30, 40) has d 50 and scale 2, and so takes the input at (60, 80),
  // which is 100 from the centre. The test for d above 0 prevents a division by zero at the
  // centre.
  const gdouble scale = o.d > 0 && o.d < cgt->precalc_radius ? cgt->precalc_radius / o.d : 1;
  pmf_circle_geometric_transform_place(cgt, o.dx * scale, o.dy * scale, in_x, in_y);
  return TRUE;
}

}  // namespace

G_DEFINE_TYPE(PmfTunnel, pmf_tunnel, PMF_TYPE_CIRCLE_GEOMETRIC_TRANSFORM)

static void pmf_tunnel_class_init(PmfTunnelClass *klass) {
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "tunnel", "Transform/Effect/Video",
                                       "Shows the picture as the wall of a tunnel",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = tunnel_map;
}

static void pmf_tunnel_init(PmfTunnel *tunnel) {
  PMF_GEOMETRIC_TRANSFORM(tunnel)->off_edge_pixels = 1;
}

gboolean pmf_tunnel_plugin_init(PmfPlugin *plugin) {
  if (!pmf_tunnel_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_tunnel_debug, "tunnel", 0, "tunnel");
  return pmf_element_register(plugin, "tunnel", PMF_RANK_NONE, PMF_TYPE_TUNNEL);
}
