// The X image utilities on real Xvfb servers: the context against what xdpyinfo reports, the
// pixel aspect ratio table, the masks offered for 16- and 24-bit screens, images in shared
// memory (private segments) and plain ones, and image buffers going back to their owner.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_xvfb.h"
// Xlib's macros after the test framework's headers, which use their names.
#include <pmf/ximage/ximageutil.h>

namespace pmf::ximage::test {
namespace {

// What xdpyinfo says of the default screen of |display|.
std::string xdpyinfo(const std::string &display) {
  // Any output goes to `out`, which stays null when the program cannot be started. That case
  // returns an empty string, which the caller turns into a skipped test. The exit status is
  // collected but not examined.
  gchar *out = nullptr;
  gint status = 0;
  const gchar *argv[] = {"xdpyinfo", "-display", display.c_str(), nullptr};
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &out, nullptr, &status, nullptr))
    return {};
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

// An Xvfb with one screen of |screen| ("WxHxD") and |extra| arguments, skipped when the
// server is missing.
struct Server {
  // The lambda runs at once, inside the initializer, because the server needs its complete
  // argument list when it is constructed. The screen arguments come first and the extra ones
  // follow.
  explicit Server(const std::string &screen, std::vector<std::string> extra = {})
      : xvfb([&] {
          std::vector<std::string> argv = {"-screen", "0", screen};
          argv.insert(argv.end(), extra.begin(), extra.end());
          return argv;
        }()) {}
  pmf::test::Xvfb xvfb;
};

// Each test gets its own server, owner element and context through open(). A skip inside open()
// only returns from open(), so a test has to check IsSkipped() itself before it touches the
// context.
class XContext : public ::testing::Test {
 protected:
  // The context goes first, while its server still runs: server_ is a member and is destroyed only
  // after TearDown. Both pointers are tested because a skipped test leaves them null.
  void TearDown() override {
    if (xcontext_)
      ximageutil_xcontext_clear(xcontext_);
    if (owner_)
      pmf_object_unref(owner_);
  }

  // A context on a fresh server of |screen|, or a skipped test.
  void open(const std::string &screen, std::vector<std::string> extra = {}) {
    server_ = std::make_unique<Server>(screen, std::move(extra));
    if (!server_->xvfb.running())
      GTEST_SKIP() << "Xvfb is not available";
    // A plain bin stands in as owner, since the images only need some element to hold a reference
    // to.
    owner_ = pmf_bin_new("owner");
    xcontext_ = ximageutil_xcontext_get(owner_, server_->xvfb.display().c_str());
    ASSERT_NE(xcontext_, nullptr);
  }

  std::unique_ptr<Server> server_;
  PmfElement *owner_ = nullptr;
  PmfXContext *xcontext_ = nullptr;
};

// Where the owner's return function writes what it saw.
struct Returned {
  // Counts runs of the return function, so a test can tell one return from two on the same image.
  int calls = 0;
  int width = 0, height = 0;
  bool keep = false;  // keep the image for reuse instead of destroying it
  PmfXContext *xcontext = nullptr;
};
// The return function has no user data argument, so its record travels through this global. It
// points at a local of the running test, which must set it before an image with record_return is
// released.
Returned *g_returned = nullptr;

// Sees the image at the end of its life and decides what follows. Taking a reference keeps the
// buffer alive for reuse; otherwise the image is destroyed on the context stored in the record, so
// that field must be set beforehand.
void record_return(PmfElement *, PmfXImageSrcBuffer *buf) {
  Returned &r = *g_returned;
  ++r.calls;
  r.width = buf->width;
  r.height = buf->height;
  if (r.keep)
    pmf_buffer_ref(PMF_BUFFER(buf));
  else
    pmf_ximageutil_ximage_destroy(r.xcontext, buf);
}

gint refcount_of(PmfElement *element) {
  return gint(G_OBJECT(element)->ref_count);
}

TEST_F(XContext, DescribesTheDisplayAsXdpyinfoDoes) {
  open("800x600x24", {"-dpi", "50"});
  if (IsSkipped())
    return;
  const std::string info = xdpyinfo(server_->xvfb.display());
  if (info.empty())
    GTEST_SKIP() << "xdpyinfo is not available";
  // Spelled exactly as xdpyinfo prints the line, spaces included, so one substring search checks
  // pixels and millimetres together.
  const std::string dimensions = "dimensions:    " + std::to_string(xcontext_->width) + "x" +
                                 std::to_string(xcontext_->height) + " pixels (" +
                                 std::to_string(xcontext_->widthmm) + "x" +
                                 std::to_string(xcontext_->heightmm) + " millimeters)";
  EXPECT_NE(info.find(dimensions), std::string::npos) << info;
  EXPECT_EQ(xcontext_->width, 800);
  // 800 * 25.4 / 50 = 406.4, kept as whole millimetres.
  EXPECT_EQ(xcontext_->widthmm, 406);  // 800 pixels at 50 dots per inch
  EXPECT_NE(info.find("depth of root window:    " + std::to_string(xcontext_->depth) + " planes"),
            std::string::npos);
  EXPECT_NE(info.find("depth " + std::to_string(xcontext_->depth) + ", bits_per_pixel " +
                      std::to_string(xcontext_->bpp)),
            std::string::npos);
  EXPECT_NE(info.find("default screen number:    " + std::to_string(xcontext_->screen_num)),
            std::string::npos);
  EXPECT_EQ(xcontext_->root, RootWindow(xcontext_->disp, xcontext_->screen_num));
  EXPECT_EQ(xcontext_->caps, nullptr);
  EXPECT_EQ(pmf_value_get_fraction_numerator(xcontext_->par), 1);
  EXPECT_EQ(pmf_value_get_fraction_denominator(xcontext_->par), 1);
}

// open() relies on this null result to notice a context that could not be made.
TEST(XContextDisplay, AMissingDisplayGivesNoContext) {
  EXPECT_EQ(ximageutil_xcontext_get(nullptr, ":9999"), nullptr);
}

TEST(PixelAspectRatio, TheNearestCandidateWinsAndPalScreensAre16To15) {
  struct Case {
    gint width, height, widthmm, heightmm;
    gint num, den;
  };
  // The ratio in the remarks is widthmm * height / (heightmm * width): for the first row 270 * 768
  // / (203 * 1024) = 0.9975. The 100 by 100 mm PAL row would give 0.8, nearest 54/59, so it shows
  // that the 720x576 size overrides the measurement.
  const Case cases[] = {
      {1024, 768, 270, 203, 1, 1},   // 0.9975
      {800, 600, 400, 300, 1, 1},    // 1.0 exactly
      {800, 600, 300, 400, 54, 59},  // 0.5625: the nearest is the lowest candidate
      {720, 576, 100, 100, 16, 15},  // PAL, whatever the millimetres
      {720, 576, 400, 300, 16, 15},
      {1000, 1000, 107, 100, 16, 15},  // 1.07: nearer 16/15 than 11/10
      {1000, 1000, 110, 100, 11, 10},
      {1000, 1000, 91, 100, 54, 59},   // 0.91: nearest 54/59 (0.915)
      {1000, 1000, 50, 100, 54, 59},   // far below every candidate
      {1000, 1000, 300, 100, 11, 10},  // far above every candidate
  };
  for (const Case &c : cases) {
    // Zeroed, with just the four sizes filled in, so no server is needed and the first calculation
    // finds no earlier value to replace.
    PmfXContext xcontext = {};
    xcontext.width = c.width;
    xcontext.height = c.height;
    xcontext.widthmm = c.widthmm;
    xcontext.heightmm = c.heightmm;
    ximageutil_calculate_pixel_aspect_ratio(&xcontext);
    // A second calculation replaces the first value.
    ximageutil_calculate_pixel_aspect_ratio(&xcontext);
    EXPECT_EQ(pmf_value_get_fraction_numerator(xcontext.par), c.num)
        << c.width << "x" << c.height << " " << c.widthmm << "x" << c.heightmm;
    EXPECT_EQ(pmf_value_get_fraction_denominator(xcontext.par), c.den);
    // The ratio is a heap-allocated GValue. These contexts never pass through
    // ximageutil_xcontext_clear, so the loop unsets and frees it by hand.
    g_value_unset(xcontext.par);
    g_free(xcontext.par);
  }
}

TEST_F(XContext, TwentyFourBitLittleEndianMasksAreOfferedByteSwapped) {
  open("640x480x24");
  if (IsSkipped())
    return;
  // The expected masks below hold only for 32-bit pixels with red at 0xff0000, so these are
  // asserted first.
  ASSERT_EQ(xcontext_->depth, 24);
  ASSERT_EQ(xcontext_->bpp, 32);
  ASSERT_EQ(xcontext_->visual->red_mask, 0xff0000ul);
  EXPECT_EQ(xcontext_->endianness, G_BIG_ENDIAN);
  // Reversing the four bytes turns red 0x00ff0000 into 0x0000ff00, green 0x0000ff00 into
  // 0x00ff0000 and blue 0x000000ff into 0xff000000. The endianness has to change along with the
  // masks, or they would select the wrong bytes.
  EXPECT_EQ(xcontext_->r_mask_output, 0x0000ff00u);
  EXPECT_EQ(xcontext_->g_mask_output, 0x00ff0000u);
  EXPECT_EQ(xcontext_->b_mask_output, 0xff000000u);
}

TEST_F(XContext, SixteenBitMasksAreOfferedAsTheVisualHasThem) {
  open("640x480x16");
  if (IsSkipped())
    return;
  EXPECT_EQ(xcontext_->depth, 16);
  EXPECT_EQ(xcontext_->bpp, 16);
  EXPECT_EQ(xcontext_->endianness, G_LITTLE_ENDIAN);
  // Five bits of red, six of green and five of blue, with no byte swap, which is why the
  // endianness stays little.
  EXPECT_EQ(xcontext_->r_mask_output, 0xf800u);
  EXPECT_EQ(xcontext_->g_mask_output, 0x07e0u);
  EXPECT_EQ(xcontext_->b_mask_output, 0x001fu);
}

TEST_F(XContext, SharedMemoryImagesLiveInPrivateSegments) {
  open("640x480x24");
  if (IsSkipped())
    return;
  ASSERT_TRUE(xcontext_->use_xshm);
  EXPECT_TRUE(ximageutil_check_xshm_calls(xcontext_));

  // Taken before the image exists, so the count shows both the reference an image holds on its
  // owner and, at the end, its release.
  const gint owner_refs = refcount_of(owner_);
  PmfXImageSrcBuffer *image = pmf_ximageutil_ximage_new(xcontext_, owner_, 33, 17, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(refcount_of(owner_), owner_refs + 1);
  EXPECT_EQ(image->width, 33);
  EXPECT_EQ(image->height, 17);
  // Rows are measured by bytes_per_line rather than width times pixel size, because X may pad
  // them.
  EXPECT_EQ(image->size, size_t(image->ximage->bytes_per_line) * 17);
  EXPECT_EQ(PMF_BUFFER_SIZE(image), image->size);
  EXPECT_EQ(PMF_BUFFER_DATA(image), reinterpret_cast<guint8 *>(image->SHMInfo.shmaddr));
  ASSERT_NE(image->SHMInfo.shmid, -1);
  struct shmid_ds ds = {};
  ASSERT_EQ(shmctl(image->SHMInfo.shmid, IPC_STAT, &ds), 0);
  // The mask drops status flags that the kernel keeps in the same field. What remains must give
  // access to the owning user alone.
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
  EXPECT_GE(ds.shm_nattch, 1u);

  // The server reads the pixels through the segment.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x)
      XPutPixel(image->ximage, x, y, gulong(x * 0x010203 + y * 0x300000) & 0xffffff);
  const Window w = XCreateSimpleWindow(xcontext_->disp, xcontext_->root, 0, 0, 33, 17, 0, 0, 0);
  XMapWindow(xcontext_->disp, w);
  // An off-screen pixmap keeps what is drawn whether or not the window is visible, so the
  // read-back is dependable.
  const Pixmap pixmap = XCreatePixmap(xcontext_->disp, w, 33, 17, guint(xcontext_->depth));
  const GC gc = XCreateGC(xcontext_->disp, pixmap, 0, nullptr);
  // No completion event is requested. The XGetImage that follows on the same connection is handled
  // after this request and waits for its reply, so the pixels have been read by then.
  XShmPutImage(xcontext_->disp, pixmap, gc, image->ximage, 0, 0, 0, 0, 33, 17, False);
  XImage *back = XGetImage(xcontext_->disp, pixmap, 0, 0, 33, 17, AllPlanes, ZPixmap);
  ASSERT_NE(back, nullptr);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x)
      ASSERT_EQ(XGetPixel(back, x, y), XGetPixel(image->ximage, x, y)) << x << "," << y;
  XDestroyImage(back);
  XFreeGC(xcontext_->disp, gc);
  XFreePixmap(xcontext_->disp, pixmap);
  XDestroyWindow(xcontext_->disp, w);

  Returned returned;
  returned.xcontext = xcontext_;
  g_returned = &returned;
  // The image was created without a return function; setting one now lets the test watch the
  // release.
  image->return_func = record_return;
  pmf_ximage_buffer_free(image);
  EXPECT_EQ(returned.calls, 1);
  // pmf_ximage_buffer_free sets both sizes to -1 before the return function runs, whereas a plain
  // unref hands the image back with its real size.
  EXPECT_EQ(returned.width, -1);
  EXPECT_EQ(returned.height, -1);
  EXPECT_EQ(refcount_of(owner_), owner_refs);
}

TEST_F(XContext, WithoutTheExtensionImagesArePlain) {
  open("640x480x16", {"-extension", "MIT-SHM"});
  if (IsSkipped())
    return;
  EXPECT_FALSE(xcontext_->use_xshm);
  PmfXImageSrcBuffer *image = pmf_ximageutil_ximage_new(xcontext_, owner_, 7, 5, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->SHMInfo.shmid, -1);
  EXPECT_EQ(image->ximage->bits_per_pixel, 16);
  EXPECT_EQ(image->size, size_t(image->ximage->bytes_per_line) * 5);
  EXPECT_EQ(PMF_BUFFER_DATA(image), reinterpret_cast<guint8 *>(image->ximage->data));
  // Touches each byte of the reported size, so storage shorter than `size` could be caught by a
  // memory checker.
  memset(PMF_BUFFER_DATA(image), 0xab, image->size);
  pmf_ximageutil_ximage_destroy(xcontext_, image);
  EXPECT_EQ(image->parent, nullptr);
  // Destroying the image lets go of its owner but leaves the buffer object, whose reference the
  // test still has to drop.
  pmf_buffer_unref(PMF_BUFFER(image));
}

TEST_F(XContext, APlainContextMakesPlainImagesOnAServerWithTheExtension) {
  open("640x480x24");
  if (IsSkipped())
    return;
  // The flag in the context decides the kind of image, not what the server supports.
  xcontext_->use_xshm = FALSE;
  PmfXImageSrcBuffer *image = pmf_ximageutil_ximage_new(xcontext_, owner_, 4, 4, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->SHMInfo.shmid, -1);
  // Four rows of four pixels at four bytes each, 64 bytes.
  EXPECT_EQ(image->size, 4u * 4u * 4u);
  pmf_ximageutil_ximage_destroy(xcontext_, image);
  pmf_buffer_unref(PMF_BUFFER(image));
}

TEST_F(XContext, TheOwnerMayKeepAReturnedImageForReuse) {
  open("640x480x24");
  if (IsSkipped())
    return;
  Returned returned;
  returned.xcontext = xcontext_;
  returned.keep = true;
  g_returned = &returned;
  PmfXImageSrcBuffer *image = pmf_ximageutil_ximage_new(xcontext_, owner_, 16, 16, record_return);
  ASSERT_NE(image, nullptr);
  PmfCaps *caps = pmf_caps_new_simple("video/x-raw-rgb", "width", G_TYPE_INT, 16, nullptr);
  pmf_buffer_set_caps(PMF_BUFFER(image), caps);
  // The buffer holds its own reference, so the pointer can still be compared after the release
  // below.
  pmf_caps_unref(caps);

  // Drops the last reference, which runs record_return; with keep set it takes a new one, and the
  // test may go on using `image`.
  pmf_buffer_unref(PMF_BUFFER(image));
  ASSERT_EQ(returned.calls, 1);
  EXPECT_EQ(returned.width, 16);
  // Still whole: its data, caps and owner are there to be used again.
  EXPECT_EQ(PMF_BUFFER_DATA(image), reinterpret_cast<guint8 *>(image->ximage->data));
  EXPECT_EQ(PMF_BUFFER_CAPS(image), caps);
  // Writing the last byte checks that the pixel storage is still there, not just the pointer to
  // it.
  PMF_BUFFER_DATA(image)[image->size - 1] = 1;

  // Cleared before the free, so that the second return destroys the image while its context is
  // still open.
  returned.keep = false;
  pmf_ximage_buffer_free(image);
  EXPECT_EQ(returned.calls, 2);
  EXPECT_EQ(returned.width, -1);
}

// Each call must log a critical and come back without following the null pointer.
TEST(XContextPreconditions, NullArgumentsAreRefused) {
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(ximageutil_check_xshm_calls(nullptr)));
  PMF_EXPECT_CRITICAL(ximageutil_xcontext_clear(nullptr));
  PMF_EXPECT_CRITICAL(pmf_ximageutil_ximage_destroy(nullptr, nullptr));
}

}  // namespace
}  // namespace pmf::ximage::test
