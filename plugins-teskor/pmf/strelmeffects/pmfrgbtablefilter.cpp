// PmfRgbTableFilter: a table of sample values applied to R, G and B of 32-bit RGB frames.

#include "plugins-teskor/pmf/strelmeffects/pmfrgbtablefilter.h"

#include "plugins-teskor/pmf/strelmeffects/strelmeffects_caps.h"

#include <pmf/cxx/lock.h>
#include <pmf/video/videocomponent.h>

// Runs RGB frames through a 256-entry table in place. Caps negotiation stores the format and
// dimensions, and the frame function uses them to check the buffer size and to find the three
// colour components. The table itself is filled lazily: a subclass supplies fill_table and raises
// table_stale under the object lock, and the next frame rebuilds the table before using it. Caps
// have to be accepted before data arrives, because an unknown format makes the frame function
// refuse the buffer.
PMF_DEBUG_CATEGORY_STATIC(pmf_rgb_table_filter_debug);
#define PMF_CAT_DEFAULT pmf_rgb_table_filter_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_STRELM_RGB_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_STRELM_RGB_CAPS));

}  // namespace

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(PmfRgbTableFilter, pmf_rgb_table_filter, PMF_TYPE_VIDEO_FILTER,
                                 PMF_DEBUG_CATEGORY_INIT(pmf_rgb_table_filter_debug,
                                                         "rgbtablefilter", 0,
                                                         "RGB table filter base class"))

namespace {

using pmf::MutexGuard;

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfRgbTableFilter *self = PMF_RGB_TABLE_FILTER(trans);
  // The parser writes straight into the instance, so a refusal has to put format back to UNKNOWN;
  // otherwise transform_ip would work with half-accepted values. Width and height need no reset,
  // as nothing reads them while format is UNKNOWN.
  if (!pmf_video_format_parse_caps(incaps, &self->format, &self->width, &self->height) ||
      !pmf_video_format_is_rgb(self->format) ||
      pmf_video_format_get_pixel_stride(self->format, 0) != 4) {
    PMF_WARNING_OBJECT(self, "cannot take caps %P", incaps);
    self->format = PMF_VIDEO_FORMAT_UNKNOWN;
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfRgbTableFilter *self = PMF_RGB_TABLE_FILTER(trans);
  if (self->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size = guint(pmf_video_format_get_size(self->format, self->width, self->height));
  // Checked before any sample is touched, since the views below trust the negotiated dimensions
  // and not the buffer. A 320x240 frame at 4 bytes a pixel needs 307200 bytes; a larger buffer
  // passes.
  if (PMF_BUFFER_SIZE(buffer) < size) {
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes, expected %u", PMF_BUFFER_SIZE(buffer), size));
    return PMF_FLOW_ERROR;
  }
  {
    // Filling and clearing the flag share one critical section, so a property change lands either
    // in this table or in the next refill. The table is applied after the lock is released,
    // because only this thread writes it.
    MutexGuard guard(pmf::object_lock(self));
    if (self->table_stale) {
      PMF_RGB_TABLE_FILTER_GET_CLASS(self)->fill_table(self, self->table);
      self->table_stale = FALSE;
    }
  }
  // Components 0 to 2 are R, G and B; the view finds their byte offsets from the format, so one
  // loop serves both BGRx and RGBx.
  for (int c = 0; c < 3; ++c) {
    PmfVideoComponent view;
    if (pmf_video_component_init(&view, self->format, c, self->width, self->height,
                                 PMF_BUFFER_DATA(buffer)))
      pmf_video_component_apply_table(&view, self->table);
  }
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_rgb_table_filter_class_init(PmfRgbTableFilterClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
}

static void pmf_rgb_table_filter_init(PmfRgbTableFilter *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // Nothing has filled the table yet, so the first frame must.
  self->table_stale = TRUE;
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
}
