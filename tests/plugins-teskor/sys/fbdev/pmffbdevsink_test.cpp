// fbdevsink on a simulated framebuffer: the caps of 16-, 24- and 32-bit screens, frames
// copied centred and pixel-exact (also on padded lines and from odd-width 24-bit frames),
// clipped when wider or taller than the screen or its memory, short frames refused, the
// default device, and an unusable device named in the error.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_fb_sim.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_messages.h"

namespace pmf::fbdev::test {
namespace {

using pmf::test::LaunchPipeline;
using pmf::test::SimFramebuffer;

// The path play() and most of these tests attach a simulated screen under; the sink is pointed at
// it through its device property.
constexpr const char *kDevice = "/dev/pmf-test-fb";

// Filled by keep() from inside the running pipeline, hence the lock. play() reads last without the
// lock, which holds only because it sets the pipeline to NULL first.
struct Frames {
  std::mutex lock;
  std::vector<guint8> last;
};

// Copies the bytes, since the buffer belongs to the pipeline and may be gone when the test
// compares. A later buffer replaces an earlier one. Returning TRUE lets the buffer go on to the
// sink, which must still draw it.
gboolean keep(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *frames = static_cast<Frames *>(data);
  std::lock_guard guard(frames->lock);
  frames->last.assign(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  return TRUE;
}

SimFramebuffer::Screen screen_of(guint32 xres, guint32 yres, guint32 bpp,
                                 bool transparency = false) {
  SimFramebuffer::Screen s;
  s.xres = xres;
  s.yres = yres;
  s.bits_per_pixel = bpp;
  // Each triple is bit offset, length and msb_right, so in memory a pixel is blue, green, red and,
  // at 32 bits, a fourth byte. Other depths keep the defaults of Screen. Tests change line_length
  // or smem_len on the result when they need them.
  if (bpp == 24 || bpp == 32) {
    s.red = {16, 8, 0};
    s.green = {8, 8, 0};
    s.blue = {0, 8, 0};
    if (transparency)
      s.transp = {24, 8, 0};
  }
  return s;
}

TEST(FbdevModule, RegistersTheSink) {
  pmf::test::expect_module({"fbdevsink", "linux framebuffer video sink", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory_details("fbdevsink", PMF_RANK_NONE, "fbdevsink", "fbdev video sink",
                                    "Sink/Video", "A linux framebuffer videosink");
}

TEST(FbdevCaps, FollowTheScreensLayout) {
  struct Case {
    SimFramebuffer::Screen screen;
    int bpp, depth, endianness;
    guint32 red, green, blue;
  };
  // Endianness 4321 means the masks read the pixel's bytes as a big-endian number: blue, first in
  // memory, gets the highest mask, 0xff0000 at 24 bits and 0xff000000 at 32. Depth counts the
  // colour and transparency bits, so 32-bit pixels have depth 32 with a transparency field and 24
  // without. The last case shows that the screen's size does not change the layout.
  const Case cases[] = {
      {screen_of(1024, 768, 16), 16, 16, 1234, 0xf800, 0x07e0, 0x001f},
      {screen_of(640, 480, 24), 24, 24, 4321, 0x0000ff, 0x00ff00, 0xff0000},
      {screen_of(640, 480, 32, true), 32, 32, 4321, 0x0000ff00, 0x00ff0000, 0xff000000},
      {screen_of(640, 480, 32), 32, 24, 4321, 0x0000ff00, 0x00ff0000, 0xff000000},
      {screen_of(100, 50, 32), 32, 24, 4321, 0x0000ff00, 0x00ff0000, 0xff000000},
  };
  for (const Case &c : cases) {
    auto fb = std::make_shared<SimFramebuffer>(c.screen);
    // Declared inside the loop so that the path is given up before the next case attaches its own
    // screen to it.
    pmf::test::devsim::Attachment attached(kDevice, fb);
    PmfElement *sink = pmf_element_factory_make("fbdevsink", nullptr);
    pmf_object_ref_sink(sink);
    g_object_set(sink, "device", kDevice, nullptr);
    PmfPad *pad = pmf_element_get_static_pad(sink, "sink");
    PmfCaps *before = pmf_pad_get_caps(pad);
    // Until the device is opened the pad can only offer every layout the sink supports. Going to
    // PAUSED opens it, and the caps shrink to the one structure of this screen.
    EXPECT_EQ(pmf_caps_get_size(before), 8u);
    pmf_caps_unref(before);
    pmf_element_set_state(sink, PMF_STATE_PAUSED);
    PmfCaps *caps = pmf_pad_get_caps(pad);
    ASSERT_EQ(pmf_caps_get_size(caps), 1u);
    const PmfStructure *s = pmf_caps_get_structure(caps, 0);
    // The masks are stored as signed ints: 0xff000000 comes back negative, so the checks below
    // cast to guint32 before comparing.
    gint bpp = 0, depth = 0, endianness = 0, r = 0, g = 0, b = 0;
    pmf_structure_get_int(s, "bpp", &bpp);
    pmf_structure_get_int(s, "depth", &depth);
    pmf_structure_get_int(s, "endianness", &endianness);
    pmf_structure_get_int(s, "red_mask", &r);
    pmf_structure_get_int(s, "green_mask", &g);
    pmf_structure_get_int(s, "blue_mask", &b);
    EXPECT_EQ(bpp, c.bpp);
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(endianness, c.endianness);
    EXPECT_EQ(guint32(r), c.red) << c.bpp;
    EXPECT_EQ(guint32(g), c.green);
    EXPECT_EQ(guint32(b), c.blue);
    EXPECT_TRUE(pmf_structure_has_field(s, "framerate"));
    pmf_caps_unref(caps);
    pmf_element_set_state(sink, PMF_STATE_NULL);
    pmf_object_unref(pad);
    pmf_object_unref(sink);
  }
}

// A frame of |width|x|height| played onto |screen| in its layout; the frame kept.
struct Played {
  // Shared with the attachment, so the pixels can still be read after play() has returned and the
  // device is detached.
  std::shared_ptr<SimFramebuffer> fb;
  std::vector<guint8> frame;
  std::string error;
};

Played play(const SimFramebuffer::Screen &screen, int width, int height) {
  Played played;
  played.fb = std::make_shared<SimFramebuffer>(screen);
  pmf::test::devsim::Attachment attached(kDevice, played.fb);
  // The filter fixes only the size. The pixel layout is left to negotiation with the sink, so the
  // same launch line serves 16-, 24- and 32-bit screens.
  LaunchPipeline pipeline(
      "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw-rgb,width=" + std::to_string(width) +
      ",height=" + std::to_string(height) + " ! fbdevsink name=sink device=" + kDevice);
  Frames frames;
  PmfPad *pad = pmf_element_get_static_pad(pipeline.sink(), "sink");
  // The probe must be in place before playing starts, as the source sends a single buffer.
  pmf_pad_add_buffer_probe(pad, G_CALLBACK(keep), &frames);
  pmf_object_unref(pad);
  played.error = pipeline.play_to_end();
  // Stops the streaming before the frame is read and before frames, declared after the pipeline
  // and so destroyed ahead of it, goes away.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  played.frame = frames.last;
  return played;
}

// The frame's rows (|stride| apart, |bytes| each, the first |rows|) are on the screen at
// |cx|,|cy| (|bytespp| bytes a pixel) and every other byte is untouched.
void expect_on_screen(const Played &p, int stride, int bytes, int rows, int cx, int cy,
                      int bytespp) {
  const guint8 *screen = p.fb->pixels();
  const guint32 line = p.fb->line_length();
  // One flag for each byte of screen memory, line padding included, so that a stray write into the
  // padding is counted too.
  std::vector<bool> written(p.fb->smem_len());
  int wrong = 0;
  for (int y = 0; y < rows; ++y) {
    // Screen rows are line_length apart, not width times pixel size. For the padded 24-bit screen
    // row 0 starts at 21 * 320 + 33 * 3 = 6819.
    const size_t at = size_t(y + cy) * line + size_t(cx) * size_t(bytespp);
    // Only the pixel bytes are compared; what pads a frame row up to its stride is not part of the
    // picture.
    if (memcmp(screen + at, p.frame.data() + size_t(y) * size_t(stride), size_t(bytes)) != 0)
      ++wrong;
    for (int i = 0; i < bytes; ++i)
      written[at + size_t(i)] = true;
  }
  EXPECT_EQ(wrong, 0) << "rows differ";
  size_t touched = 0;
  // 0xee is the value screen memory holds where nothing has been drawn.
  for (size_t i = 0; i < written.size(); ++i)
    if (!written[i] && screen[i] != 0xee)
      ++touched;
  EXPECT_EQ(touched, 0u) << "bytes written outside the picture";
}

TEST(FbdevFrames, A320x240FrameIsCentredOnA1024x768Screen) {
  Played p = play(screen_of(1024, 768, 16), 320, 240);
  ASSERT_EQ(p.error, "");
  // Half of what is left over on each axis: (1024 - 320) / 2 = 352 and (768 - 240) / 2 = 264. A
  // row is 320 * 2 = 640 bytes without padding.
  expect_on_screen(p, 640, 640, 240, 352, 264, 2);
}

TEST(FbdevFrames, PaddedLinesAndOddWidth24BitRows) {
  SimFramebuffer::Screen screen = screen_of(100, 60, 24);
  screen.line_length = 320;  // 300 bytes of pixels, 20 of padding
  // 33 pixels take 99 bytes, padded to 100 in the frame. The spare 67 columns and 43 rows are
  // halved and rounded down, giving 33 and 21.
  Played p = play(screen, 33, 17);
  ASSERT_EQ(p.error, "");
  // 33 pixels of 3 bytes in rows of 100 bytes, at column 33, row 21.
  expect_on_screen(p, 100, 99, 17, 33, 21, 3);
}

TEST(FbdevFrames, WiderAndTallerFramesAreClipped) {
  Played p = play(screen_of(100, 50, 32), 160, 80);
  ASSERT_EQ(p.error, "");
  // The top left part of the frame is kept, not its middle: 100 * 4 = 400 bytes of each 640-byte
  // row, and 50 of the 80 rows.
  expect_on_screen(p, 640, 400, 50, 0, 0, 4);
}

TEST(FbdevFrames, NothingIsWrittenPastTheScreensMemory) {
  SimFramebuffer::Screen screen = screen_of(64, 64, 16);
  screen.smem_len = 4096;  // room for 32 of the 64 lines
  Played p = play(screen, 64, 64);
  ASSERT_EQ(p.error, "");
  // The frame has as many rows as the screen, but row 32 would start at 32 * 128 = 4096, just past
  // the memory, so drawing ends after 32 rows.
  expect_on_screen(p, 128, 128, 32, 0, 0, 2);
}

TEST(FbdevFrames, AShortFrameIsAStreamError) {
  auto fb = std::make_shared<SimFramebuffer>(screen_of(64, 48, 16));
  pmf::test::devsim::Attachment attached(kDevice, fb);
  LaunchPipeline pipeline(
      std::string("fakesrc num-buffers=1 sizetype=fixed sizemax=1000 ! capsfilter "
                  "caps=\"video/x-raw-rgb,bpp=16,depth=16,endianness=1234,red_mask=0xf800,"
                  "green_mask=0x07e0,blue_mask=0x001f,width=64,height=48,"
                  "framerate=(fraction)25/1\" ! fbdevsink name=sink device=") +
      kDevice);
  const std::string error = pipeline.play_to_end();
  // The caps promise 64 * 2 * 48 = 6144 bytes and the buffer brings 1000.
  EXPECT_NE(error.find("where 6144 are needed"), std::string::npos) << error;
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  // The frame is refused as a whole: not even the rows that did arrive are drawn.
  for (guint32 i = 0; i < fb->smem_len(); ++i)
    ASSERT_EQ(fb->pixels()[i], 0xee) << i;
}

// A device that is missing or is no framebuffer fails PAUSED, where the sink opens it, with an
// error naming it.
TEST(FbdevDevice, AnUnusableDeviceIsNamedInTheError) {
  // The first path cannot be opened at all. The second exists but is no framebuffer, and must end
  // in the same error code.
  for (const char *device : {"/nonexistent/fb9", "/dev/null"}) {
    SCOPED_TRACE(device);
    pmf::ObjectRef<PmfElement> sink(
        pmf::kAdopt,
        PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("fbdevsink", nullptr))));
    g_object_set(sink.get(), "device", device, nullptr);
    const pmf::test::StateOutcome outcome =
        pmf::test::set_state_and_back(sink.get(), PMF_STATE_PAUSED);
    EXPECT_EQ(outcome.result, PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(outcome.domain, PMF_RESOURCE_ERROR);
    EXPECT_EQ(outcome.code, PMF_RESOURCE_ERROR_OPEN_WRITE);
    EXPECT_NE(outcome.message.find(device), std::string::npos) << outcome.message;
  }
}

TEST(FbdevDevice, TheDefaultDeviceIsFb0) {
  auto fb = std::make_shared<SimFramebuffer>(screen_of(64, 48, 16));
  pmf::test::devsim::Attachment attached("/dev/fb0", fb);
  PmfElement *sink = pmf_element_factory_make("fbdevsink", nullptr);
  pmf_object_ref_sink(sink);
  gchar *device = nullptr;
  g_object_get(sink, "device", &device, nullptr);
  // The property stays null until the sink opens a device; only then is the default filled in, as
  // the second read shows.
  EXPECT_EQ(device, nullptr);
  // Counted from what the process holds already.
  const auto mappings = pmf::test::devsim::open_mappings();
  const auto descriptors = pmf::test::devsim::open_descriptors();
  EXPECT_NE(pmf_element_set_state(sink, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  g_object_get(sink, "device", &device, nullptr);
  EXPECT_STREQ(device, "/dev/fb0");
  g_free(device);
  // PAUSED adds one mapping, the screen's memory. NULL must give back both the mapping and the
  // descriptor, or every restart would leak them.
  EXPECT_EQ(pmf::test::devsim::open_mappings(), mappings + 1);
  pmf_element_set_state(sink, PMF_STATE_NULL);
  EXPECT_EQ(pmf::test::devsim::open_mappings(), mappings);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), descriptors);
  pmf_object_unref(sink);
}

}  // namespace
}  // namespace pmf::fbdev::test
