// The isomp4 module: ISO base media, QuickTime, 3GPP and Motion JPEG 2000.
#include <pmf/avdemux/pmfavdemux.h>
#include <pmf/cxx/registration.h>
#include <pmf/pbutils/pbutils.h>
#include <pmf/pmfconfig.h>

#include <libintl.h>

#include <clocale>

#include "plugins-oskel/pmf/isomp4/pmfqtmoovrecover.h"
#include "plugins-oskel/pmf/isomp4/pmfqtmux.h"
#include "plugins-oskel/pmf/isomp4/pmfrtpxqtdepay.h"
#include "plugins-oskel/pmf/isomp4/qtdemuxlang.h"

namespace {

// The module's steps, in order; the first that fails stops the module.
constexpr PmfPluginInitFunc kSteps[] = {
    [](PmfPlugin *plugin) noexcept -> gboolean {
      // The steps are lambdas without captures, so they convert to plain function pointers and can
      // stand in one constant table, each returning whether its registration worked.
      return pmf_element_register(plugin, "qtdemux", PMF_RANK_PRIMARY,
                                  pmf_av_demux_qtdemux_get_type());
    },
    [](PmfPlugin *plugin) noexcept -> gboolean {
      return pmf_element_register(plugin, "rtpxqtdepay", PMF_RANK_MARGINAL, PMF_TYPE_RTP_XQT_DEPAY);
    },
    [](PmfPlugin *plugin) noexcept -> gboolean { return pmf_qt_mux_register(plugin); },
    [](PmfPlugin *plugin) noexcept -> gboolean {
      return pmf_element_register(plugin, "qtmoovrecover", PMF_RANK_NONE, PMF_TYPE_QT_MOOV_RECOVER);
    },
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Made only when still null, so a category that already exists is kept.
  if (qtdemux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(qtdemux_debug, "qtdemux", 0, "tracing qtdemux");
  // Takes the locale from the environment, for the whole process. Without it gettext would stay in
  // the "C" locale and leave messages untranslated.
  setlocale(LC_ALL, "");
  bindtextdomain("pmf-plugins-oskel-0.10", "/usr/share/locale");
  // Translations come out in UTF-8 whatever character set the locale has.
  bind_textdomain_codeset("pmf-plugins-oskel-0.10", "UTF-8");
  pmf_pb_utils_init();
  // Both tags are registered before the steps run, so they are known before this module's elements
  // can be created and use them.
  pmf_tag_register("private-qt-tag", PMF_TAG_FLAG_META, PMF_TYPE_BUFFER, "QT atom",
                   "unparsed QT tag atom", pmf_tag_merge_use_first);
  pmf_tag_register("classification", PMF_TAG_FLAG_META, G_TYPE_STRING, "classification",
                   "content classification", pmf_tag_merge_use_first);
  return pmf::register_table(plugin, std::span<const PmfPluginInitFunc>(kSteps),
                             pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "isomp4", "ISO base media file format support (mp4, 3gpp, qt, mj2)",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
