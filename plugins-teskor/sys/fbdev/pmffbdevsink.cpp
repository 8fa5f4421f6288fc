// "fbdevsink": raw RGB video copied into the Linux framebuffer.
#include "plugins-teskor/sys/fbdev/pmffbdevsink.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Shows raw RGB video by copying its rows into the mapped memory of a framebuffer device. start
// fills fixinfo and varinfo from the device and maps it; get_caps turns them into the one pixel
// format offered; set_caps combines them with the video's size to work out position and clipping;
// show_frame then only copies. The framebuffer pointer marks the started state: without it
// get_caps falls back to the template and show_frame draws nothing. stop unmaps with the length
// kept in fixinfo, so that record has to stay as start read it.
PMF_DEBUG_CATEGORY(pmf_fbdevsink_debug);
#define PMF_CAT_DEFAULT pmf_fbdevsink_debug

namespace {

// The arguments have to be string literals, because the caps text is made by joining adjacent
// literals. Size and frame rate stay open ranges.
#define FBDEV_RGB_CAPS(bpp, depth, endianness, r, g, b)                                           \
  "video/x-raw-rgb, bpp = (int) " bpp ", depth = (int) " depth ", endianness = (int) " endianness \
  ", red_mask = (int) " r ", green_mask = (int) " g ", blue_mask = (int) " b                      \
  ", width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"

// get_caps copies the first entry for its size and framerate ranges and replaces the format
// fields. The entries share these ranges, so their order does not affect what an open screen
// offers.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(FBDEV_RGB_CAPS("16", "15", "BYTE_ORDER", "0x7c00", "0x03e0", "0x001f") ";" FBDEV_RGB_CAPS(
        "16", "16", "BYTE_ORDER", "0xf800", "0x07e0",
        "0x001f") ";" FBDEV_RGB_CAPS("24", "24", "BIG_ENDIAN", "0x000000FF", "0x0000FF00",
                                     "0x00FF0000") ";" FBDEV_RGB_CAPS("32", "24", "BIG_ENDIAN",
                                                                      "0x0000FF00", "0x00FF0000",
                                                                      "0xFF000000") ";" FBDEV_RGB_CAPS("32",
                                                                                                       "24",
                                                                                                       "BIG_ENDIAN",
                                                                                                       "0x000000FF",
                                                                                                       "0x0000FF00",
                                                                                                       "0x00FF0000") ";" FBDEV_RGB_CAPS("24",
                                                                                                                                        "24",
                                                                                                                                        "BIG_ENDIAN",
                                                                                                                                        "0x00FF0000",
                                                                                                                                        "0x0000FF00",
                                                                                                                                        "0x000000FF") ";" FBDEV_RGB_CAPS("32",
                                                                                                                                                                         "24",
                                                                                                                                                                         "BIG_ENDIAN",
                                                                                                                                                                         "0xFF000000",
                                                                                                                                                                         "0x00FF0000",
                                                                                                                                                                         "0x0000FF00") ";" FBDEV_RGB_CAPS("32",
                                                                                                                                                                                                          "24",
                                                                                                                                                                                                          "BIG_ENDIAN",
                                                                                                                                                                                                          "0x00FF0000",
                                                                                                                                                                                                          "0x0000FF00",
                                                                                                                                                                                                          "0x000000FF")));

enum { PROP_0, PROP_DEVICE };

constexpr const char *kDefaultDevice = "/dev/fb0";

// Turns a driver bitfield into a mask. A length of 5 at offset 11 gives (32 - 1) << 11 = 0xf800,
// and a length of 0 gives 0. A length of 32 is handled apart because shifting a 32-bit value by 32
// is undefined.
guint32 field_mask(const fb_bitfield &field) {
  return field.length >= 32 ? 0xffffffffu : ((1u << field.length) - 1) << field.offset;
}

}  // namespace

// Registered as a base sink whose records have a video sink's size.
G_DEFINE_TYPE(PmfFBDEVSink, pmf_fbdevsink, PMF_TYPE_BASE_SINK)

namespace {

// Any thread: the template, or the screen's layout once the device is open.
PmfCaps *get_caps(PmfBaseSink *base) noexcept {
  auto *self = PMF_FBDEVSINK(base);
  PmfCaps *templ = pmf_static_pad_template_get_caps(&sink_template);
  if (!self->framebuffer)
    return templ;
  const fb_var_screeninfo &var = self->varinfo;
  // These are the masks as the driver describes them; the switch below rewrites them to fit the
  // byte order it announces.
  guint32 r = field_mask(var.red), g = field_mask(var.green), b = field_mask(var.blue);
  gint endianness;
  switch (var.bits_per_pixel) {
    case 15:
    case 16:
      endianness = G_LITTLE_ENDIAN;
      break;
    case 24:
      endianness = G_BIG_ENDIAN;
      // Read as big-endian, the first byte in memory is the highest, so the outer channels change
      // places: with red at offset 16 and blue at 0, red becomes 0x0000ff and blue 0xff0000. Green
      // in the middle byte keeps its mask.
      std::swap(r, b);
      break;
    case 32:
      endianness = G_BIG_ENDIAN;
      // All four bytes turn round: red 0x00ff0000 becomes 0x0000ff00, green 0x0000ff00 becomes
      // 0x00ff0000 and blue 0x000000ff becomes 0xff000000, one of the template's 32-bit layouts.
      // Swapping red and blue alone would not do, because the unused byte moves too.
      r = GUINT32_SWAP_LE_BE(r);
      g = GUINT32_SWAP_LE_BE(g);
      b = GUINT32_SWAP_LE_BE(b);
      break;
    default:
      // No caps at all: NULL would mean the template to the base class.
      PMF_WARNING_OBJECT(self, "unsupported bit depth: %d\n", var.bits_per_pixel);
      // The early return hands templ to the caller; after it templ is only a source to copy from,
      // so both remaining ways out release it.
      pmf_caps_unref(templ);
      return pmf_caps_new_empty();
  }
  PmfCaps *caps = pmf_caps_new_empty();
  PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(templ, 0));
  // Depth is the sum of the field lengths and can be less than bpp: 5 + 5 + 5 without transparency
  // bits gives 15 in a 16-bit pixel. The screen's size is not put in, so videos of other sizes are
  // accepted and placed by set_caps.
  pmf_structure_set(s, "bpp", G_TYPE_INT, gint(var.bits_per_pixel), "depth", G_TYPE_INT,
                    gint(var.red.length + var.green.length + var.blue.length + var.transp.length),
                    "endianness", G_TYPE_INT, endianness, "red_mask", G_TYPE_INT, gint(r),
                    "green_mask", G_TYPE_INT, gint(g), "blue_mask", G_TYPE_INT, gint(b), nullptr);
  pmf_caps_append_structure(caps, s);
  pmf_caps_unref(templ);
  return caps;
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  auto *self = PMF_FBDEVSINK(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const GValue *rate = pmf_structure_get_value(s, "framerate");
  // Without a fraction here the earlier rate stays in place. It starts as 0/0, which get_times
  // tests for.
  if (rate && PMF_VALUE_HOLDS_FRACTION(rate)) {
    self->fps_n = pmf_value_get_fraction_numerator(rate);
    self->fps_d = pmf_value_get_fraction_denominator(rate);
  }
  pmf_structure_get_int(s, "width", &self->width);
  pmf_structure_get_int(s, "height", &self->height);
  // The lower limit of 1 keeps the division below from dividing by zero.
  const guint xres = std::max<guint>(self->varinfo.xres, 1);
  // The row length may include padding, and the integer division drops a small amount of it: 5504
  // / 1366 gives 4.
  self->bytespp = gint(self->fixinfo.line_length / xres);
  // Half of the space left over, or 0 when the video is larger than the screen. A width of 640 on
  // 1024 gives 192; a width of 1280 gives max(0, -128) = 0, so such a video loses its right side
  // and not both edges.
  self->cx = std::max(0, (gint(self->varinfo.xres) - self->width) / 2);
  self->cy = std::max(0, (gint(self->varinfo.yres) - self->height) / 2);
  // linelen and lines are the clipped size in bytes and rows. They, and not the video's own size,
  // bound the copy in show_frame.
  self->linelen = std::min(gint(self->fixinfo.line_length), self->width * self->bytespp);
  self->lines = std::min(gint(self->varinfo.yres), self->height);
  // Rows of raw RGB video are padded to 4 bytes (odd-width 24-bit frames).
  self->stride = (guint(self->width) * guint(self->bytespp) + 3) & ~3u;
  return TRUE;
}

// Gives the base class the time span of a frame, preferring the buffer's own duration to the frame
// rate. At 25/1 the fallback is one second x 1 / 25 = 40 ms. Without a timestamp both outputs are
// left untouched; without a duration and a rate, only end is.
void get_times(PmfBaseSink *base, PmfBuffer *buffer, PmfClockTime *start,
               PmfClockTime *end) noexcept {
  auto *self = PMF_FBDEVSINK(base);
  if (!PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    return;
  *start = PMF_BUFFER_TIMESTAMP(buffer);
  if (PMF_BUFFER_DURATION_IS_VALID(buffer))
    *end = *start + PMF_BUFFER_DURATION(buffer);
  else if (self->fps_n > 0)
    *end = *start + pmf_util_uint64_scale_int(PMF_SECOND, self->fps_d, self->fps_n);
}

// Preroll and render, streaming thread.
PmfFlowReturn show_frame(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  auto *self = PMF_FBDEVSINK(base);
  // Having no mapping or no visible part counts as success, so the stream goes on.
  if (!self->framebuffer || self->lines <= 0 || self->linelen <= 0)
    return PMF_FLOW_OK;
  // Only the rows that will be copied have to be present. The product is formed in 64 bits so that
  // it cannot wrap: 480 rows of 2560 bytes need 1228800.
  const guint64 needed = guint64(self->lines) * self->stride;
  if (PMF_BUFFER_SIZE(buffer) < needed) {
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes where %" G_GUINT64_FORMAT " are needed",
                       PMF_BUFFER_SIZE(buffer), needed));
    return PMF_FLOW_ERROR;
  }
  const guint64 line_length = self->fixinfo.line_length;
  const guint64 memory = self->fixinfo.smem_len;
  for (gint i = 0; i < self->lines; ++i) {
    // The target advances by the screen's row length and the source by the video's stride, which
    // usually differ. With cy = 100, cx = 192, 4 bytes per pixel and rows of 4096 bytes, row 0
    // goes to 409600 + 768 = 410368.
    const guint64 to = guint64(i + self->cy) * line_length + guint64(self->cx) * self->bytespp;
    // Offsets grow with i, so once one row starts past the mapping the later ones do too. A row
    // that straddles the end is shortened below.
    if (to >= memory)
      break;
    const guint64 length = std::min<guint64>(guint64(self->linelen), memory - to);
    memcpy(self->framebuffer + to, PMF_BUFFER_DATA(buffer) + guint64(i) * self->stride, length);
  }
  return PMF_FLOW_OK;
}

// Application thread.
gboolean start(PmfBaseSink *base) noexcept {
  auto *self = PMF_FBDEVSINK(base);
  // The default is stored in the field, so the property shows the path in use after start. Work
  // goes on with a private copy, because the setter may free the string once the lock is released.
  pmf::object_lock(self)->lock();
  if (!self->device)
    self->device = g_strdup(kDefaultDevice);
  gchar *device = g_strdup(self->device);
  pmf::object_lock(self)->unlock();
  self->fd = open(device, O_RDWR | O_CLOEXEC);
  if (self->fd < 0) {
    // errno is saved first, since the calls that build the message may overwrite it.
    const int error = errno;
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE,
                      ("Could not open framebuffer device \"%s\" for writing.", device),
                      ("open: %s", g_strerror(error)));
    g_free(device);
    return FALSE;
  }
  const char *step = "read the screen's layout";
  // Starting from MAP_FAILED lets a failed ioctl and a failed mmap share one error branch, and
  // step tells the message which of them it was.
  void *memory = MAP_FAILED;
  if (ioctl(self->fd, FBIOGET_FSCREENINFO, &self->fixinfo) == 0 &&
      ioctl(self->fd, FBIOGET_VSCREENINFO, &self->varinfo) == 0) {
    step = "map the framebuffer";
    // Write access is enough because pixels are never read back. MAP_SHARED makes the writes reach
    // the device and not a private copy.
    memory = mmap(nullptr, self->fixinfo.smem_len, PROT_WRITE, MAP_SHARED, self->fd, 0);
  }
  if (memory == MAP_FAILED) {
    const int error = errno;
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE,
                      ("\"%s\" is not a usable framebuffer device.", device),
                      ("could not %s: %s", step, g_strerror(error)));
    g_free(device);
    close(self->fd);
    // Back to -1, so that stop does not close the same descriptor again.
    self->fd = -1;
    return FALSE;
  }
  g_free(device);
  // Set last: a non-null pointer tells get_caps that the screen records are filled.
  self->framebuffer = static_cast<guint8 *>(memory);
  return TRUE;
}

// Application thread.
gboolean stop(PmfBaseSink *base) noexcept {
  auto *self = PMF_FBDEVSINK(base);
  bool ok = true;
  // A failed unmap does not keep the descriptor from being closed. Both fields are reset in either
  // case, so a repeated stop does nothing and succeeds.
  if (self->framebuffer && munmap(self->framebuffer, self->fixinfo.smem_len) != 0)
    ok = false;
  self->framebuffer = nullptr;
  if (self->fd >= 0 && close(self->fd) != 0)
    ok = false;
  self->fd = -1;
  return ok;
}

// Checks the type and leaves the transition to the parent class; the device is opened and closed
// by the start and stop hooks.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  g_return_val_if_fail(PMF_IS_FBDEVSINK(element), PMF_STATE_CHANGE_FAILURE);
  return PMF_ELEMENT_CLASS(pmf_fbdevsink_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_FBDEVSINK(object);
  switch (prop_id) {
    case PROP_DEVICE:
      // The string is replaced under the lock that start holds while copying it. A running sink
      // keeps its open device, so a new path counts from the next start; NULL makes that start
      // choose the default.
      pmf::object_lock(self)->lock();
      g_free(self->device);
      self->device = g_value_dup_string(value);
      pmf::object_lock(self)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_FBDEVSINK(object);
  switch (prop_id) {
    case PROP_DEVICE:
      // g_value_set_string copies the text, so the lock is needed only for this call.
      pmf::object_lock(self)->lock();
      g_value_set_string(value, self->device);
      pmf::object_lock(self)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// No lock is needed, as no reference is left at this point. The mapping and the descriptor are
// left to stop. The parent comes last because it tears down the rest of the object.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_free(PMF_FBDEVSINK(object)->device);
  G_OBJECT_CLASS(pmf_fbdevsink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_fbdevsink_class_init(PmfFBDEVSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "device", "The framebuffer device eg: /dev/fb0", nullptr,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "fbdev video sink", "Sink/Video",
                                       "A linux framebuffer videosink",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->get_caps = get_caps;
  base_class->set_caps = set_caps;
  base_class->get_times = get_times;
  base_class->start = start;
  base_class->stop = stop;
  // One function serves both hooks, so a frame is drawn at preroll as well as at render.
  base_class->preroll = show_frame;
  base_class->render = show_frame;
}

// 0 is a valid descriptor, so -1 marks a closed device. GObject zeroes the instance beforehand,
// which leaves framebuffer NULL and the frame rate 0/0.
static void pmf_fbdevsink_init(PmfFBDEVSink *self) {
  self->fd = -1;
}
