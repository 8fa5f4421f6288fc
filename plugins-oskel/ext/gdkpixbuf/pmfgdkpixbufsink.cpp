// "gdkpixbufsink": raw RGB and RGBA frames posted to the application as GdkPixbufs.
#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufsink.h"

#include <pmf/video/video.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufdec.h"

// Wraps incoming video frames as pixbufs without copying them and posts them to the application in
// element messages. set_caps stores the layout that post_pixbuf needs, so frames arriving before
// it are refused. Each pixbuf holds a reference to its buffer, which release_buffer gives back
// when the last user of the pixbuf lets go.
#define PMF_CAT_DEFAULT gdkpixbuf_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS(PMF_VIDEO_CAPS_RGB "; " PMF_VIDEO_CAPS_RGBA));

}  // namespace

G_DEFINE_TYPE(PmfGdkPixbufSink, pmf_gdk_pixbuf_sink, PMF_TYPE_VIDEO_SINK)

namespace {

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  auto *self = PMF_GDK_PIXBUF_SINK(base);
  PmfVideoFormat format;
  int width = 0, height = 0;
  // The check comes before any field is written, so refused caps leave the earlier layout in
  // force.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      (format != PMF_VIDEO_FORMAT_RGB && format != PMF_VIDEO_FORMAT_RGBA)) {
    PMF_ERROR_OBJECT(self, "refusing caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  PMF_VIDEO_SINK_WIDTH(self) = width;
  PMF_VIDEO_SINK_HEIGHT(self) = height;
  // The flag decides whether GdkPixbuf steps 3 or 4 bytes per pixel, so it must come from the same
  // format as the stride and frame size.
  self->has_alpha = format == PMF_VIDEO_FORMAT_RGBA;
  self->rowstride = pmf_video_format_get_row_stride(format, 0, width);
  self->frame_size = guint(pmf_video_format_get_size(format, width, height));
  PMF_DEBUG_OBJECT(self, "frames of %dx%d, %s, row stride %d", width, height,
                   self->has_alpha ? "RGBA" : "RGB", self->rowstride);
  return TRUE;
}

// Balances the reference taken in post_pixbuf. It runs in whichever thread drops the last pixbuf
// reference, which may be one of the application's.
void release_buffer(guchar *, gpointer buffer) noexcept {
  pmf_buffer_unref(static_cast<PmfBuffer *>(buffer));
}

// Posts |buffer| as the element message |name|. Streaming thread.
PmfFlowReturn post_pixbuf(PmfGdkPixbufSink *self, PmfBuffer *buffer, const char *name) {
  // A zero frame_size means no caps yet. A short buffer is refused because users of the pixbuf
  // would read past its end; a longer one is accepted.
  if (self->frame_size == 0 || PMF_BUFFER_SIZE(buffer) < self->frame_size) {
    PMF_ELEMENT_ERROR(
        self, STREAM, FAILED, (nullptr),
        ("frame of %u bytes where %u are needed", PMF_BUFFER_SIZE(buffer), self->frame_size));
    return PMF_FLOW_ERROR;
  }
  // The pixbuf keeps the buffer until it goes itself.
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data(
      PMF_BUFFER_DATA(buffer), GDK_COLORSPACE_RGB, self->has_alpha, 8, PMF_VIDEO_SINK_WIDTH(self),
      PMF_VIDEO_SINK_HEIGHT(self), self->rowstride, release_buffer, pmf_buffer_ref(buffer));
  PmfStructure *s = pmf_structure_new(name, "pixbuf", GDK_TYPE_PIXBUF, pixbuf, nullptr);
  // The structure holds its own reference, so dropping this one leaves the pixbuf's life to the
  // message and whoever takes it from there.
  g_object_unref(pixbuf);
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_element(PMF_OBJECT(self), s));
  return PMF_FLOW_OK;
}

// Preroll and render differ only in the message name, by which the application tells the two
// apart.
PmfFlowReturn preroll(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  return post_pixbuf(PMF_GDK_PIXBUF_SINK(base), buffer, "preroll-pixbuf");
}

PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  return post_pixbuf(PMF_GDK_PIXBUF_SINK(base), buffer, "pixbuf");
}

}  // namespace

static void pmf_gdk_pixbuf_sink_class_init(PmfGdkPixbufSinkClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "GdkPixbuf sink", "Sink/Video",
                                       "Output images as GdkPixbuf objects in bus messages",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->set_caps = set_caps;
  base_class->preroll = preroll;
  base_class->render = render;
}

// Nothing to set: GObject zero-fills the instance, and a frame_size of 0 is what makes post_pixbuf
// refuse frames before caps.
static void pmf_gdk_pixbuf_sink_init(PmfGdkPixbufSink *) {}
