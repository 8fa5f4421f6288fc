// The DCCP sources' shared pieces.

#include "plugins-teskor/pmf/dccp/dccpsrc_common.h"

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

namespace pmf::dccp {

namespace {
// Holds what a DCCP source needs for its class set-up and its streaming: parameter specifications,
// the signal, live-source settings, storage of the caps and reading of buffers. Nothing here keeps
// state: the caps slot belongs to the caller, set_caps_property fills it, and create_from later
// puts the same caps on the buffers read.
constexpr auto kReadWrite = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
}

guint install_connected_signal(GType type, guint class_offset) {
  return g_signal_new("connected", type, G_SIGNAL_RUN_FIRST, class_offset, nullptr, nullptr,
                      g_cclosure_marshal_VOID__INT, G_TYPE_NONE, 1, G_TYPE_INT);
}

void set_caps_property(PmfBaseSrc *src, PmfCaps **slot, const GValue *value) {
  const PmfCaps *given = pmf_value_get_caps(value);
  // A value without caps becomes ANY, which create_from treats as nothing to put on a buffer.
  PmfCaps *caps = given ? pmf_caps_copy(given) : pmf_caps_new_any();
  PmfCaps *old = *slot;
  *slot = caps;
  // Dropped only after the copy is made, since the given caps may be the ones in the slot.
  if (old)
    pmf_caps_unref(old);
  pmf_pad_set_caps(PMF_BASE_SRC_PAD(src), caps);
}

PmfFlowReturn create_from(PmfElement *element, int fd, PmfCaps *caps, PmfBuffer **buf) {
  PMF_LOG_OBJECT(element, "reading a buffer");
  const PmfFlowReturn ret = pmf_dccp_read_buffer(element, fd, buf);
  // Only OK comes with a buffer; otherwise |*buf| is null.
  if (ret == PMF_FLOW_OK && caps && !pmf_caps_is_any(caps))
    pmf_buffer_set_caps(*buf, caps);
  return ret;
}

void init_live_source(PmfBaseSrc *src) {
  pmf_base_src_set_format(src, PMF_FORMAT_TIME);
  pmf_base_src_set_do_timestamp(src, TRUE);
  pmf_base_src_set_live(src, TRUE);
}

GParamSpec *ccid_param() {
  return g_param_spec_int("ccid", "CCID", "The Congestion Control IDentified to be used", 2,
                          G_MAXINT, 2, kReadWrite);
}

GParamSpec *caps_param() {
  return g_param_spec_boxed("caps", "Caps", "The caps of the source pad", PMF_TYPE_CAPS,
                            kReadWrite);
}

GParamSpec *port_param(const char *blurb) {
  return g_param_spec_int("port", "Port", blurb, 0, G_MAXUINT16, 5001, kReadWrite);
}

}  // namespace pmf::dccp
