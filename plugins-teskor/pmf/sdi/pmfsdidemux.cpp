// "sdidemux": 10-bit SDI video into interlaced UYVY frames.
#include "plugins-teskor/pmf/sdi/pmfsdidemux.h"

#include <cstring>
#include <vector>

// Turns a byte stream of 10-bit SDI lines into 8-bit UYVY frames. Input buffers need not match
// lines: chain joins the bytes held from the last buffer with the new ones, finds a line start by
// its EAV and hands whole lines to handle_line. That function waits for the start of field 1,
// places each active line in its row of the current frame and pushes the frame after the last
// line. Alignment, line number and leftover bytes persist between buffers until a discontinuity or
// the return to READY.
PMF_DEBUG_CATEGORY(pmf_sdi_demux_debug);
#define PMF_CAT_DEFAULT pmf_sdi_demux_debug

namespace {

// Shared by the source template and |pal_caps|, so the caps put on each frame are among those the
// pad advertises.
#define SDI_PAL_CAPS                                                                         \
  "video/x-raw-yuv,format=(fourcc)UYVY,width=720,height=576,framerate=25/1,interlaced=TRUE," \
  "pixel-aspect-ratio=12/11,chroma-site=mpeg2,color-matrix=sdtv"

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv,format=(fourcc)UYVY,width=720,height=480,framerate=30000/"
                    "1001,interlaced=TRUE,pixel-aspect-ratio=10/11,chroma-site=mpeg2,color-"
                    "matrix=sdtv;" SDI_PAL_CAPS));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-raw-sdi"));
PmfStaticCaps pal_caps = PMF_STATIC_CAPS(SDI_PAL_CAPS);

// 720 pixels at two bytes each in UYVY.
constexpr int kRowBytes = 1440;
// One frame at 25 frames per second.
constexpr PmfClockTime kFrameDuration = 40 * PMF_MSECOND;
// Bytes of a timing reference group kept between buffers while the lines are searched.
constexpr gsize kCodeTail = 4;

}  // namespace

G_DEFINE_TYPE(PmfSdiDemux, pmf_sdi_demux, PMF_TYPE_ELEMENT)

namespace {

void new_frame(PmfSdiDemux *self) {
  const gsize size = gsize(self->format->active_lines) * kRowBytes;
  PmfBuffer *frame = pmf_buffer_new_and_alloc(guint(size));
  // Rows that no line reaches, as after a loss of alignment, then hold zeros and not leftover
  // memory.
  memset(PMF_BUFFER_DATA(frame), 0, size);
  PmfCaps *caps = pmf_static_caps_get(&pal_caps);
  pmf_buffer_set_caps(frame, caps);
  pmf_caps_unref(caps);
  // Time is counted in frames, not taken from the input buffers: frame number 3 starts at 120 ms.
  // The cast comes before the multiplication so that it is done in 64 bits.
  PMF_BUFFER_TIMESTAMP(frame) = PmfClockTime(self->frame_number) * kFrameDuration;
  PMF_BUFFER_DURATION(frame) = kFrameDuration;
  self->frame_number++;
  self->output_buffer = frame;
}

// The active picture of |line| into frame row |row|, 8 bits a sample.
void copy_row(PmfSdiDemux *self, const guint8 *line, int row) {
  const PmfSdiFormat &f = *self->format;
  // Four 10-bit samples fill 5 bytes and cover two pixels, so the blanking before the picture is
  // skipped in groups. With a total width of 864 that is 72 groups, or 360 bytes.
  const guint8 *in = line + gsize((f.width - 720) / 2) * 5;
  guint8 *out = PMF_BUFFER_DATA(self->output_buffer) + gsize(row) * kRowBytes;
  // 360 groups of two pixels make up the row; each shrinks from 5 bytes to 4, which gives the 1440
  // bytes of kRowBytes.
  for (int g = 0; g < 360; ++g, in += 5, out += 4) {
    const guint32 w = pmf::sdi::read_word(in);
    out[0] = guint8(w >> 24);
    out[1] = guint8(w >> 16);
    out[2] = guint8(w >> 8);
    out[3] = guint8(w);
  }
}

// One whole line, starting with its EAV; the frame is pushed after its last line.
PmfFlowReturn handle_line(PmfSdiDemux *self, const guint8 *line, bool *pushed) {
  const PmfSdiFormat &f = *self->format;
  // The SAV is the group just before the picture: at a width of 864 it starts at byte 355 and the
  // picture at byte 360.
  const guint32 sav = pmf::sdi::read_word(line + gsize((f.width - 722) / 2) * 5);
  // Bit 0x40 tells the fields apart. A frame begins where it was set in the previous line's SAV
  // and is clear in this one, as in a change from 0xC0 to 0x80 in the low byte.
  if (!self->have_vsync) {
    // Field 1 starts after field 2: the first line of a frame.
    if ((sav & 0xFFFFFFC0u) == 0xFF000080u && (self->last_sync & 0x40))
      self->have_vsync = TRUE;
    self->line = 0;
  }
  const int half = f.active_lines / 2;
  if (self->line >= f.start0 - 1 && self->line < f.start0 - 1 + half)
    copy_row(self, line, 2 * (self->line - f.start0) + 2 + (f.tff ? 0 : 1));
  else if (self->line >= f.start1 - 1 && self->line < f.start1 - 1 + half)
    copy_row(self, line, 2 * (self->line - f.start1) + 2 + (f.tff ? 1 : 0));
  self->last_sync = sav;
  if (++self->line < f.lines)
    return PMF_FLOW_OK;
  // new_frame replaces |output_buffer|, so the finished frame is saved first. The next one is
  // ready before the push, whatever the push returns.
  PmfBuffer *frame = self->output_buffer;
  new_frame(self);
  self->line = 0;
  *pushed = true;
  return pmf_pad_push(self->srcpad, frame);
}

// The first EAV in |data| from |from|, or -1.
gssize find_eav(const std::vector<guint8> &data, gsize from) {
  // A group takes 5 bytes, so the search stops where fewer remain. Adding to i avoids the wrap
  // that size() - 5 would give for short data.
  for (gsize i = from; i + 5 <= data.size(); ++i) {
    if (pmf::sdi::is_eav(pmf::sdi::read_word(&data[i])))
      return gssize(i);
  }
  return -1;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *self = PMF_SDI_DEMUX(PMF_PAD_PARENT(pad));
  self->format = &sd_pal;
  const gsize line_bytes = pmf::sdi::line_bytes(*self->format);
  // The held bytes do not continue into this buffer, so they are dropped and both line and frame
  // start are searched for again.
  if (PMF_BUFFER_IS_DISCONT(buffer)) {
    self->have_hsync = FALSE;
    self->have_vsync = FALSE;
    self->offset = 0;
  }
  // The bytes held from the last buffer, then this one's.
  std::vector<guint8> data(self->stored_line, self->stored_line + self->offset);
  data.insert(data.end(), PMF_BUFFER_DATA(buffer),
              PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);

  if (!self->output_buffer)
    new_frame(self);
  PmfFlowReturn ret = PMF_FLOW_OK;
  // Alignment carried over from an earlier buffer counts as found, so a buffer too short to finish
  // a line raises no error.
  bool found_any = self->have_hsync;
  gsize pos = 0;
  for (;;) {
    if (!self->have_hsync) {
      const gssize eav = find_eav(data, pos);
      if (eav < 0) {
        // Keep what may be the start of a code cut by the buffer's end.
        pos = data.size() > kCodeTail ? data.size() - kCodeTail : 0;
        break;
      }
      found_any = true;
      pos = gsize(eav);
      self->have_hsync = TRUE;
      self->line = 0;
    }
    // The incomplete line waits for the next buffer. With lines of 2160 bytes, 5000 bytes give two
    // lines and leave 680.
    if (data.size() - pos < line_bytes)
      break;
    if (!pmf::sdi::is_eav(pmf::sdi::read_word(&data[pos]))) {
      // The line is not where it should be: search for the next one. The last line's start
      // code may have been garbage: it cannot start the next frame.
      PMF_DEBUG_OBJECT(self, "lost the line alignment");
      self->have_hsync = FALSE;
      self->have_vsync = FALSE;
      self->last_sync = 0;
      // This position has just failed the test, so the search resumes one byte further on.
      pos++;
      continue;
    }
    bool pushed = false;
    const PmfFlowReturn r = handle_line(self, &data[pos], &pushed);
    // The result matters only when a frame went out; other lines leave |ret| at OK.
    if (pushed)
      ret = r;
    pos += line_bytes;
    if (ret != PMF_FLOW_OK)
      break;
  }
  if (!found_any)
    PMF_ERROR_OBJECT(self, "no sync");
  // What is left is less than a line (or the tail kept while searching), unless a push
  // failed, when the rest of the buffer goes with it.
  self->offset = ret == PMF_FLOW_OK ? gint(data.size() - pos) : 0;
  // The source is the separate |data| vector, so writing to |stored_line| cannot overlap it.
  if (self->offset > 0)
    memcpy(self->stored_line, data.data() + pos, gsize(self->offset));
  return ret;
}

// Any thread: the caps of the frames pushed.
PmfCaps *src_getcaps(PmfPad *) noexcept {
  // The caller receives its own reference to the caps.
  return pmf_static_caps_get(&pal_caps);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *self = PMF_SDI_DEMUX(PMF_PAD_PARENT(pad));
  PMF_DEBUG_OBJECT(self, "event");
  return pmf_pad_push_event(self->srcpad, event);
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *self = PMF_SDI_DEMUX(PMF_PAD_PARENT(pad));
  PMF_DEBUG_OBJECT(self, "event");
  return pmf_pad_push_event(self->sinkpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *self = PMF_SDI_DEMUX(element);
  // The parent's transition comes first, so that the streaming thread is done with these fields
  // before they are cleared.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_sdi_demux_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    if (self->output_buffer)
      pmf_buffer_unref(self->output_buffer);
    // The waiting frame was stamped when it was allocated. Dropping it along with the frame count
    // makes chain allocate a new one that starts at time 0.
    self->output_buffer = nullptr;
    self->have_hsync = self->have_vsync = FALSE;
    self->offset = 0;
    self->line = 0;
    self->frame_number = 0;
    self->last_sync = 0;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  // The class installs no properties, so any id that arrives here is invalid.
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void dispose(GObject *object) noexcept {
  g_return_if_fail(PMF_IS_SDI_DEMUX(object));
  G_OBJECT_CLASS(pmf_sdi_demux_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  g_return_if_fail(PMF_IS_SDI_DEMUX(object));
  auto *self = PMF_SDI_DEMUX(object);
  // Covers an element destroyed while it still holds an unfinished frame; change_state sets the
  // pointer to null after its own release.
  if (self->output_buffer)
    pmf_buffer_unref(self->output_buffer);
  g_free(self->stored_line);
  G_OBJECT_CLASS(pmf_sdi_demux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sdi_demux_class_init(PmfSdiDemuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "SDI Demuxer", "Demuxer",
                                       "Demultiplex SDI streams into raw audio and video",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_sdi_demux_init(PmfSdiDemux *self) {
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);
  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(self->srcpad, src_event);
  pmf_pad_set_getcaps_function(self->srcpad, src_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
  self->format = &sd_pal;
  // One line is enough room: chain keeps either less than a line or the few bytes of a possible
  // start code.
  self->stored_line = static_cast<guint8 *>(g_malloc(pmf::sdi::line_bytes(sd_pal)));
}
