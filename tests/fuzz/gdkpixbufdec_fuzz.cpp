// Fuzz target: image data through the GdkPixbuf image decoder element. The first byte chooses
// the mode: single image (the rest arrives in pieces of a size the second byte chooses, then
// end of stream) or packetized (the rest is images, each behind a 16-bit big-endian length,
// one per buffer). Every frame pushed must be a whole RGB or RGBA frame of its caps.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufdec.h"

namespace {

// GdkPixbuf's GIF loader makes a pixbuf for every frame of an animation, and one of no height
// trips GdkPixbuf's own check before the loader gives up with an error: that critical is the
// library's, not a misuse by the element. Every other message keeps its fatal handling.
void tolerate_empty_gif_frames(const gchar *domain, GLogLevelFlags level, const gchar *message,
                               gpointer) {
  if ((level & G_LOG_LEVEL_CRITICAL) &&
      g_str_has_prefix(message, "gdk_pixbuf_calculate_rowstride: assertion"))
    return;
  g_log_default_handler(domain, level, message, nullptr);
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    std::abort();
}

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  PmfVideoFormat format;
  int width = 0, height = 0;
  PMF_FUZZ_CHECK(PMF_BUFFER_CAPS(buffer) != nullptr);
  PMF_FUZZ_CHECK(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffer), &format, &width, &height));
  PMF_FUZZ_CHECK(format == PMF_VIDEO_FORMAT_RGB || format == PMF_VIDEO_FORMAT_RGBA);
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) ==
                 guint(pmf_video_format_get_size(format, width, height)));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  static const guint handler =
      g_log_set_handler("GdkPixbuf", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                        tolerate_empty_gif_frames, nullptr);
  (void)handler;
  pmf::fuzz::Input input(data, size);
  const bool packetized = input.u8() & 1;
  PmfElement *dec = PMF_ELEMENT(g_object_new(PMF_TYPE_GDK_PIXBUF, nullptr));
  pmf::fuzz::ElementHarness harness(dec, take_frame);
  PmfCaps *caps =
      pmf_caps_from_string(packetized ? "image/png, framerate=(fraction)1/1" : "image/png");

  const std::size_t piece = packetized ? 0 : (input.u8() % 64 + 1) * 16;
  for (int n = 0; !input.empty() && n < 64; n++) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, packetized ? input.u16() : piece);
    pmf_buffer_set_caps(buffer, caps);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
    if (ret == PMF_FLOW_ERROR && !packetized)
      break;
  }
  pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  pmf_caps_unref(caps);
  return 0;
}
