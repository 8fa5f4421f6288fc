// "intervideosink": leaves each rendered frame on the inter surface.

#include "plugins-teskor/pmf/inter/pmfintervideosink.h"

#include "plugins-teskor/pmf/inter/pmfintersurface.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_inter_video_sink_debug);
#define PMF_CAT_DEFAULT pmf_inter_video_sink_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("I420")));

}  // namespace

// The macro declares the class_init and init functions as static at global scope, so their
// definitions stay outside the anonymous namespaces.
G_DEFINE_TYPE(PmfInterVideoSink, pmf_inter_video_sink, PMF_TYPE_BASE_SINK)

namespace {

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  PmfInterVideoSink *sink = PMF_INTER_VIDEO_SINK(base);
  PmfVideoFormat format;
  int width, height, fps_n, fps_d;
  // Parsed into locals first, so refused caps leave the previous video in place. A numerator of 0,
  // a still picture, passes: the source then picks a rate itself.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      !pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d) || fps_n < 0 || fps_d <= 0) {
    PMF_WARNING_OBJECT(sink, "caps without a format, size or frame rate: %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  sink->format = format;
  sink->width = width;
  sink->height = height;
  sink->fps_n = fps_n;
  sink->fps_d = fps_d;
  return TRUE;
}

// Streaming thread, preroll lock held.
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfInterVideoSink *sink = PMF_INTER_VIDEO_SINK(base);
  // Instance set-up and start leave the format unknown, so this holds until set_caps has accepted
  // caps.
  if (sink->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(sink, CORE, NEGOTIATION, (NULL), ("a frame came before its caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PmfInterSurface *surface = pmf_inter_surface_get();
  PmfBuffer *old;
  {
    pmf::MutexGuard guard(&surface->mutex);
    // Format, size, rate and frame change under one lock, so a source cannot pair this frame with
    // an earlier frame's size. The surface takes its own reference, and the zeroed count marks the
    // frame as not yet sent on.
    surface->format = sink->format;
    surface->width = sink->width;
    surface->height = sink->height;
    surface->fps_n = sink->fps_n;
    surface->fps_d = sink->fps_d;
    old = surface->video_buffer;
    surface->video_buffer = pmf_buffer_ref(buffer);
    surface->video_buffer_count = 0;
    ++surface->n_frames;
  }
  // The frame replaced is released outside the surface's lock.
  if (old)
    pmf_buffer_unref(old);
  return PMF_FLOW_OK;
}

gboolean start(PmfBaseSink *base) noexcept {
  // Forgetting the format is enough for render to refuse frames until new caps come. The surface
  // is left alone, so sources go on repeating the last frame of an earlier run.
  PMF_INTER_VIDEO_SINK(base)->format = PMF_VIDEO_FORMAT_UNKNOWN;
  return TRUE;
}

}  // namespace

static void pmf_inter_video_sink_class_init(PmfInterVideoSinkClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Internal video sink", "Sink/Video",
                                       "Virtual video sink for internal process communication",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->set_caps = set_caps;
  sink_class->start = start;
  sink_class->render = render;
}

static void pmf_inter_video_sink_init(PmfInterVideoSink *sink) {
  sink->format = PMF_VIDEO_FORMAT_UNKNOWN;
  sink->width = sink->height = 0;
  sink->fps_n = 0;
  sink->fps_d = 1;
}
