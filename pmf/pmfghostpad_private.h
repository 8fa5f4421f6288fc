// Ghost pads, inside the core: pairing the two proxy pads of a ghost pad.
#pragma once

#include <pmf/pmfghostpad.h>

#include <pmf/pmfpad_private.h>

namespace pmf::detail {

// Makes |ghost| and |internal| the two pads of one pair.
void proxy_pad_pair(PmfProxyPad *ghost, PmfProxyPad *internal);
// Makes |pad| forget the other pad of its pair.
void proxy_pad_unpair(PmfProxyPad *pad);
// The other pad of the pair |pad| (a proxy pad) belongs to, or nothing once the pair is
// taken apart.
inline PadRef proxy_pad_other(PmfPad *pad) {
  return PadRef(kAdopt, PMF_PAD_CAST(pmf_proxy_pad_get_internal(PMF_PROXY_PAD(pad))));
}
// Installs on |pad| the proxy functions for its direction.
void proxy_pad_install_functions(PmfPad *pad);

}  // namespace pmf::detail
