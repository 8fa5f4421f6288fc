// The asf module: "asfdemux" over libavformat (libpmfavdemux) and the RTP depayloader. The
// processing of "rtspwms" is not built: it registers with its details and pads and fails its
// first state change.
#include <glib/gi18n-lib.h>
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>
#include <pmf/riff/riff-read.h>

#include "plugins-brivet/pmf/asfdemux/pmfrtpasfdepay.h"

// Registers the module's elements from one table: the demuxer, whose type comes from the avdemux
// library, the placeholder for "rtspwms" and the RTP depayloader. plugin_init first sets up
// logging, the text domain and the RIFF library, then hands kElements to register_table, whose
// result becomes its own.
PMF_DEBUG_CATEGORY_STATIC(asfdemux_dbg);
#define PMF_CAT_DEFAULT asfdemux_dbg

namespace {

const PmfUnbuiltElementInfo kRtspWms = {"PmfRTSPWMS",
                                        "rtspwms",
                                        "WMS RTSP Extension",
                                        "Network/Extension/Protocol",
                                        "Extends RTSP so that it can handle WMS setup",
                                        nullptr,
                                        nullptr};

// Gives the description the form of a get-type function, so that its row in kElements looks like
// those of the real elements.
GType rtspwms_get_type() {
  return pmf_unbuilt_element_register(&kRtspWms);
}

// The depayloader has the lower, marginal rank; the other two rows are secondary.
constexpr pmf::ElementRegistration kElements[] = {
    {"asfdemux", PMF_RANK_SECONDARY, pmf_av_demux_asfdemux_get_type},
    {"rtspwms", PMF_RANK_SECONDARY, rtspwms_get_type},
    {"rtpasfdepay", PMF_RANK_MARGINAL, pmf_rtp_asf_depay_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Must come before the PMF_DEBUG below, which logs to this category.
  PMF_DEBUG_CATEGORY_INIT(asfdemux_dbg, "asfdemux", 0, "asf demuxer element");
  PMF_DEBUG("binding text domain %s to locale dir %s", GETTEXT_PACKAGE, "/usr/share/locale");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  pmf_riff_init();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "asf", "Demuxes and muxes audio and video in Microsofts ASF format",
                  plugin_init, "0.10.18.1", "LGPL", "pmf-plugins-brivet", "Plumora Brivet",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:31Z");
