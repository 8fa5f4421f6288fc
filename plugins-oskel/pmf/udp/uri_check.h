// Whether a source can listen where a "udp://" URI says, before the URI is taken.
#pragma once

#include <glib.h>

namespace pmf::udp {

// Why a source cannot listen where |uri| says, as a sentence for a warning (g_free it), or
// NULL when it can. It can when |uri| is a "udp://" URI that names a host (an IPv6 address in
// brackets) and gives its port, if any, as a decimal number from 0 to 65535 with nothing
// after it.
gchar *uri_refusal(const gchar *uri);

}  // namespace pmf::udp
