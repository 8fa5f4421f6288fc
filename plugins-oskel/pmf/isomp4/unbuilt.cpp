// The details of the isomp4 module's unbuilt elements.
#include "plugins-oskel/pmf/isomp4/unbuilt.h"

#include <mutex>

namespace pmf::isomp4 {

namespace {

const PmfUnbuiltElementInfo kRtpXQtDepay = {
    "PmfRtpXQTDepay",
    "rtpxqtdepay",
    "RTP packet depayloader",
    "Codec/Depayloader/Network",
    "Extracts Quicktime audio/video from RTP packets",
    "application/x-rtp, payload = (int) [ 96, 127 ], media = (string) { audio, video }, "
    "clock-rate = (int) [ 1, MAX ], encoding-name = (string) { X-QT, X-QUICKTIME }",
    "ANY"};
const PmfUnbuiltElementInfo kQtMoovRecover = {"PmfQTMoovRecover",
                                              "qtmoovrecover",
                                              "QT Moov Recover",
                                              "Util",
                                              "Recovers unfinished qtmux files",
                                              nullptr,
                                              nullptr};

// The unbuilt details of a muxer row, built once and kept for the process.
PmfUnbuiltElementInfo *muxer_info(const PmfQTMuxFormatProp *row) {
  auto *info = g_new0(PmfUnbuiltElementInfo, 1);
  info->type_name = row->type_name;
  info->factory_name = row->name;
  info->longname = g_strdup_printf("%s Muxer", row->long_name);
  info->klass = "Codec/Muxer";
  info->description = g_strdup_printf("Multiplex audio and video into a %s file", row->long_name);
  info->sink_caps = nullptr;
  info->src_caps = row->src_caps.string;
  return info;
}

}  // namespace

GType rtpxqtdepay_get_type() {
  return pmf_unbuilt_element_register(&kRtpXQtDepay);
}

GType qtmoovrecover_get_type() {
  return pmf_unbuilt_element_register(&kQtMoovRecover);
}

GType muxer_get_type(PmfQTMuxFormatProp *row) {
  // One type per row; the class gets the request templates once, as it is made.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  GType type = g_type_from_name(row->type_name);
  if (type != 0)
    return type;
  type = pmf_unbuilt_element_register(muxer_info(row));
  auto *klass = static_cast<PmfElementClass *>(g_type_class_ref(type));
  pmf_element_class_add_pad_template(
      klass, pmf_pad_template_new("video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
                                  pmf_static_caps_get(&row->video_sink_caps)));
  pmf_element_class_add_pad_template(
      klass, pmf_pad_template_new("audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
                                  pmf_static_caps_get(&row->audio_sink_caps)));
  g_type_class_unref(klass);
  return type;
}

gboolean register_muxers(PmfPlugin *plugin) {
  for (PmfQTMuxFormatProp *row = pmf_qt_mux_format_list; row->name != nullptr; row++) {
    if (!pmf_element_register(plugin, row->name, row->rank, muxer_get_type(row)))
      return FALSE;
  }
  return TRUE;
}

}  // namespace pmf::isomp4
