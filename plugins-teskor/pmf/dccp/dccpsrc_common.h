// What the two DCCP sources share: the properties they both have, the "connected" signal,
// reading a message into a buffer with the "caps", and their element set-up.
#pragma once

#include <pmf/base/pmfpushsrc.h>

namespace pmf::dccp {

// Installs "connected" on the class of type |type| whose class record holds its handler at
// |class_offset|; returns the signal id.
guint install_connected_signal(GType type, guint class_offset);

// Stores |value| (may hold none) as the caps in |*slot| and on the source pad of |src|.
void set_caps_property(PmfBaseSrc *src, PmfCaps **slot, const GValue *value);

// Reads the next message of |fd| into |*buf|, with |caps| on it unless they are ANY.
PmfFlowReturn create_from(PmfElement *element, int fd, PmfCaps *caps, PmfBuffer **buf);

// A live source in time, stamping its buffers.
void init_live_source(PmfBaseSrc *src);

// The "ccid" and "caps" parameter specifications, and "port" with |blurb|.
GParamSpec *ccid_param();
GParamSpec *caps_param();
GParamSpec *port_param(const char *blurb);

}  // namespace pmf::dccp
