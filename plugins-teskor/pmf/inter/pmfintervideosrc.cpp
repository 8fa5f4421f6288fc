// "intervideosrc": sends the latest frame of the inter surface at the pace of the clock.

#include "plugins-teskor/pmf/inter/pmfintervideosrc.h"

#include "plugins-teskor/pmf/inter/pmfintersrc.h"
#include "plugins-teskor/pmf/inter/pmfintersurface.h"

#include <pmf/cxx/ref.h>

#include <algorithm>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_inter_video_src_debug);
#define PMF_CAT_DEFAULT pmf_inter_video_src_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("I420")));

// The video sent before anything was handed over.
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;
constexpr int kDefaultFpsN = 30;
constexpr int kDefaultFpsD = 1;

// The video of a caps or of the surface.
struct Video {
  PmfVideoFormat format;
  int width, height, fps_n, fps_d;

  bool operator==(const Video &) const = default;
};

}  // namespace

G_DEFINE_TYPE(PmfInterVideoSrc, pmf_inter_video_src, PMF_TYPE_PUSH_SRC)

namespace {

// The time of the frame |frames| frames after the time base.
PmfClockTime frame_time(const PmfInterVideoSrc *src, guint64 frames) {
  return src->time_base + pmf_util_uint64_scale(frames,
                                                static_cast<guint64>(src->fps_d) * PMF_SECOND,
                                                static_cast<guint64>(src->fps_n));
}

// Makes |video| the one sent from the next frame on; the frames at the new rate count from
// the time the next frame would have had. Streaming thread.
void adopt(PmfInterVideoSrc *src, const Video &video) {
  const Video current{src->format, src->width, src->height, src->fps_n, src->fps_d};
  if (current == video)
    return;
  if (src->fps_n > 0)
    src->time_base = frame_time(src, src->frames_at_rate);
  src->frames_at_rate = 0;
  src->format = video.format;
  src->width = video.width;
  src->height = video.height;
  src->fps_n = video.fps_n;
  src->fps_d = video.fps_d;
}

void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_fixate_field_nearest_int(s, "width", kDefaultWidth);
  pmf_structure_fixate_field_nearest_int(s, "height", kDefaultHeight);
  pmf_structure_fixate_field_nearest_fraction(s, "framerate", kDefaultFpsN, kDefaultFpsD);
}

// Streaming thread.
gboolean set_caps(PmfBaseSrc *base, PmfCaps *caps) noexcept {
  Video video;
  if (!pmf_video_format_parse_caps(caps, &video.format, &video.width, &video.height) ||
      !pmf_video_parse_caps_framerate(caps, &video.fps_n, &video.fps_d) || video.fps_n <= 0 ||
      video.fps_d <= 0)
    return FALSE;
  adopt(PMF_INTER_VIDEO_SRC(base), video);
  return TRUE;
}

gboolean start(PmfBaseSrc *base) noexcept {
  PmfInterVideoSrc *src = PMF_INTER_VIDEO_SRC(base);
  src->format = PMF_VIDEO_FORMAT_UNKNOWN;
  src->width = src->height = 0;
  src->fps_n = 0;
  src->fps_d = 1;
  src->time_base = 0;
  src->frames_at_rate = 0;
  src->n_frames = 0;
  return TRUE;
}

// A black frame of the video sent (transfer full), or NULL when it cannot be allocated.
PmfBuffer *black_frame(const PmfInterVideoSrc *src) {
  const int size = pmf_video_format_get_size(src->format, src->width, src->height);
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(size));
  if (!buffer)
    return nullptr;
  const int chroma = pmf_video_format_get_component_offset(src->format, 1, src->width, src->height);
  std::fill_n(PMF_BUFFER_DATA(buffer), chroma, 16);
  std::fill(PMF_BUFFER_DATA(buffer) + chroma, PMF_BUFFER_DATA(buffer) + size, 128);
  return buffer;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *push_src, PmfBuffer **out) noexcept {
  PmfInterVideoSrc *src = PMF_INTER_VIDEO_SRC(push_src);
  PmfInterSurface *surface = pmf_inter_surface_get();
  PmfBuffer *frame = nullptr;
  Video video{};
  {
    pmf::MutexGuard guard(&surface->mutex);
    if (surface->video_buffer) {
      frame = pmf_buffer_ref(surface->video_buffer);
      ++surface->video_buffer_count;
      video = {surface->format, surface->width, surface->height, surface->fps_n, surface->fps_d};
    }
  }
  if (frame) {
    // A still picture (rate 0) goes on at the rate sent so far, or the default one.
    if (video.fps_n <= 0 || video.fps_d <= 0) {
      video.fps_n = src->fps_n > 0 ? src->fps_n : kDefaultFpsN;
      video.fps_d = src->fps_n > 0 ? src->fps_d : kDefaultFpsD;
    }
    adopt(src, video);
  }
  if (src->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before get function"));
    if (frame)
      pmf_buffer_unref(frame);
    return PMF_FLOW_NOT_NEGOTIATED;
  }

  if (frame) {
    // The surface keeps its reference: the frame goes on with times of its own.
    frame = pmf_buffer_make_metadata_writable(frame);
  } else {
    frame = black_frame(src);
    if (!frame) {
      PMF_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, (NULL), ("could not allocate a frame"));
      return PMF_FLOW_ERROR;
    }
  }
  pmf::CapsRef caps(pmf::kAdopt, pmf_video_format_new_caps(src->format, src->width, src->height,
                                                           src->fps_n, src->fps_d, 1, 1));
  pmf_buffer_set_caps(frame, caps.get());
  pmf::inter::src_stamp(frame, frame_time(src, src->frames_at_rate),
                        frame_time(src, src->frames_at_rate + 1), src->n_frames, src->n_frames + 1);
  ++src->frames_at_rate;
  ++src->n_frames;
  *out = frame;
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_inter_video_src_class_init(PmfInterVideoSrcClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Internal video source", "Source/Video",
                                       "Virtual video source for internal process communication",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->set_caps = set_caps;
  base_class->fixate = fixate;
  base_class->start = start;
  base_class->get_times = pmf::inter::src_get_times;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_inter_video_src_init(PmfInterVideoSrc *src) {
  start(PMF_BASE_SRC(src));
  pmf::inter::src_init_live(PMF_BASE_SRC(src));
}
