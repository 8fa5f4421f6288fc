// The gdkpixbuf module: the GdkPixbuf scaler, and the image decoder and the pixbuf sink, whose
// processing is not built yet.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufscale.h"

namespace {

const PmfUnbuiltElementInfo kDecoder = {
    "PmfGdkPixbuf",
    "gdkpixbufdec",
    "GdkPixbuf image decoder",
    "Codec/Decoder/Image",
    "Decodes images in a video stream using GdkPixbuf",
    "image/png; image/gif; image/x-icon; application/x-navi-animation; image/x-cmu-raster; "
    "image/x-sun-raster; image/x-pixmap; image/tiff; image/x-portable-anymap; "
    "image/x-portable-bitmap; image/x-portable-graymap; image/x-portable-pixmap; image/bmp; "
    "image/x-bmp; image/x-MS-bmp; image/vnd.wap.wbmp; image/x-bitmap; image/x-tga; "
    "image/x-pcx; image/svg; image/svg+xml",
    PMF_VIDEO_CAPS_RGB "; " PMF_VIDEO_CAPS_RGBA};

const PmfUnbuiltElementInfo kSink = {"PmfGdkPixbufSink",
                                     "gdkpixbufsink",
                                     "GdkPixbuf sink",
                                     "Sink/Video",
                                     "Output images as GdkPixbuf objects in bus messages",
                                     PMF_VIDEO_CAPS_RGB "; " PMF_VIDEO_CAPS_RGBA,
                                     nullptr};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, kDecoder.factory_name, PMF_RANK_SECONDARY,
                              pmf_unbuilt_element_register(&kDecoder)) &&
         pmf_element_register(plugin, kSink.factory_name, PMF_RANK_NONE,
                              pmf_unbuilt_element_register(&kSink)) &&
         pixbufscale_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "gdkpixbuf", "GdkPixbuf-based image decoder, scaler and sink",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
