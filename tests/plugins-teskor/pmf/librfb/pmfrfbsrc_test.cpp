// rfbsrc against a scripted server on loopback: the handshakes of each protocol version with
// and without VNC authentication, refusals with the server's reason, the pixel formats kept or
// replaced, raw, copy-rectangle (in every direction) and hextile updates against a model of
// the framebuffer, the region sent, navigation events, and servers that break the protocol.
#include "plugins-teskor/pmf/librfb/pmfrfbsrc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/plugins-teskor/pmf/librfb/fake_vnc_server.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"

namespace pmf::librfb::test {
namespace {

// An rfbsrc feeding a "testcapturesink".
class Receiver {
 public:
  explicit Receiver(int port) : pipeline_(pmf_pipeline_new(NULL)) {
    src_ = PMF_ELEMENT(g_object_new(PMF_TYPE_RFB_SRC, "port", port, NULL));
    sink_ = PMF_ELEMENT(g_object_new(pmf::test::test_capture_sink_get_type(), NULL));
    pmf_bin_add(PMF_BIN(pipeline_), src_);
    pmf_bin_add(PMF_BIN(pipeline_), sink_);
    pmf_element_link(src_, sink_);
  }
  ~Receiver() {
    // Stops the elements before the last reference of this class goes. This also ends the
    // connection that a server script may be waiting on.
    pmf_element_set_state(pipeline_, PMF_STATE_NULL);
    pmf_object_unref(pipeline_);
  }
  PmfElement *src() const { return src_; }
  // Sends |event| upstream from the sink, as a video sink sends navigation.
  bool send_upstream(PmfEvent *event) {
    PmfPad *pad = pmf_element_get_static_pad(sink_, "sink");
    const bool sent = pmf_pad_push_event(pad, event);
    pmf_object_unref(pad);
    return sent;
  }
  // A failure is returned at once; otherwise this waits, within a bound, for the change of state
  // to finish and returns its outcome.
  PmfStateChangeReturn play() {
    const PmfStateChangeReturn r = pmf_element_set_state(pipeline_, PMF_STATE_PLAYING);
    if (r == PMF_STATE_CHANGE_FAILURE)
      return r;
    return pmf_element_get_state(pipeline_, nullptr, nullptr, pmf::test::bound(5 * PMF_SECOND));
  }
  void stop() { pmf_element_set_state(pipeline_, PMF_STATE_NULL); }
  std::vector<MiniObjectRef<PmfBuffer>> buffers() const {
    return pmf::test::test_capture_sink_buffers(sink_);
  }
  // Polls every 5 ms for a bounded number of rounds, then counts once more, so a buffer that comes
  // during the last sleep still counts.
  bool wait_buffers(std::size_t n) const {
    for (int i = 0; i < pmf::test::bound_count(1000) && buffers().size() < n; ++i)
      g_usleep(5000);
    return buffers().size() >= n;
  }
  // The text of the first error on the bus, "" when none comes.
  std::string error_text() const {
    PmfBus *bus = pmf_element_get_bus(pipeline_);
    PmfMessage *m =
        pmf_bus_timed_pop_filtered(bus, pmf::test::bound(5 * PMF_SECOND), PMF_MESSAGE_ERROR);
    pmf_object_unref(bus);
    if (m == nullptr)
      return "";
    GError *error = nullptr;
    pmf_message_parse_error(m, &error, nullptr);
    // Copied, because the message text goes away with |error| on the next line.
    std::string text = error->message;
    g_error_free(error);
    pmf_message_unref(m);
    return text;
  }

 private:
  PmfElement *pipeline_;
  PmfElement *src_;  // owned by the pipeline
  PmfElement *sink_;
};

Bytes bytes_of(PmfBuffer *b) {
  return Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
}

int caps_int(PmfBuffer *b, const char *field) {
  // Starts at -1, a value none of the tests expects, so a field that is not filled in shows up as
  // a mismatch.
  gint v = -1;
  pmf_structure_get_int(pmf_caps_get_structure(PMF_BUFFER_CAPS(b), 0), field, &v);
  return v;
}

// The same seed gives the same bytes on each run, so a failure can be repeated, and the irregular
// content shows up pixels that land in the wrong place.
Bytes pattern(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(size);
  for (auto &v : b)
    v = std::uint8_t(gen());
  return b;
}

// A full raw update of |pixels|, preceded by the messages the client skips.
Bytes raw_update_after_noise(int w, int h, const Bytes &pixels) {
  // The client has to consume each of these messages to its exact length. One byte too many or too
  // few and the update after them would be read out of step.
  Bytes b = {2};             // bell
  // Type 3, three bytes of padding, then the 32-bit length 5 and the text.
  Bytes cut = {3, 0, 0, 0};  // cut text
  put32(cut, 5);
  cut.insert(cut.end(), {'h', 'e', 'l', 'l', 'o'});
  b.insert(b.end(), cut.begin(), cut.end());
  // Type 1, a byte of padding, first colour 0 and a count of 2. Each entry has three 16-bit
  // components, hence 2 * 6 = 12 bytes.
  Bytes map = {1, 0};  // colour map entries
  put16(map, 0);
  put16(map, 2);
  map.insert(map.end(), 12, 0x7f);
  b.insert(b.end(), map.begin(), map.end());
  // The update proper: type 0, padding, and one raw rectangle over the full size.
  b.insert(b.end(), {0, 0});
  put16(b, 1);
  rect_header(b, 0, 0, w, h, 0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

struct HandshakeCase {
  // Goes into the "version" property, the highest version the client is to use.
  const char *client_version;
  int server_minor;
  // The version the client must answer with, the lower of the other two: a 3.8 client with a 3.7
  // server uses 3.7.
  int used_minor;
  int security;
};

TEST(RfbSrc, HandshakesOfEachVersionGiveTheServersFrame) {
  // The first six cases have both sides at the same version, without and with a password; in the
  // last two one side is older than the other.
  const HandshakeCase cases[] = {
      {"3.3", 3, 3, 1}, {"3.7", 7, 7, 1}, {"3.8", 8, 8, 1}, {"3.3", 3, 3, 2},
      {"3.7", 7, 7, 2}, {"3.8", 8, 8, 2}, {"3.8", 7, 7, 2}, {"3.3", 8, 3, 2},
  };
  for (const HandshakeCase &c : cases) {
    SCOPED_TRACE(std::string(c.client_version) + " to server 3." + std::to_string(c.server_minor) +
                 " security " + std::to_string(c.security));
    const Bytes pixels = pattern(32 * 16 * 4, unsigned(c.server_minor * 10 + c.security));
    // Written by the server's thread and read by the test's, hence atomic.
    std::atomic<bool> ok{false};
    FakeVncServer server([&](VncPeer &peer) {
      if (!peer.handshake(c.server_minor, c.security, "secret", "", c.used_minor))
        return;
      Bytes format;
      std::vector<std::int32_t> encodings;
      int request[5];
      if (!peer.server_init(32, 16, pixel_format_32()) || !peer.read_setup(&format, &encodings) ||
          !peer.read_update_request(request))
        return;
      // Set before the frame is written, so once the test has a buffer the value is final. The
      // first request must be non-incremental and cover the full 32 x 16.
      ok = format == pixel_format_32() && request[0] == 0 && request[3] == 32 && request[4] == 16;
      peer.write(raw_update_after_noise(32, 16, pixels));
      // Keeps the connection up while the test looks at the frame; closing it here could put an
      // error on the client's side.
      peer.wait_closed();
    });
    // Declared after |server| and so destroyed before it. That closes the connection and lets the
    // script end, which the server's destructor waits for.
    Receiver receiver(server.port());
    g_object_set(receiver.src(), "version", c.client_version, "password", "secret", NULL);
    // The source's pad takes caps once, those of the server's format.
    PmfPad *pad = pmf_element_get_static_pad(receiver.src(), "src");
    // Counts notifications, which may come from another thread than this one.
    std::atomic<int> caps_set{0};
    g_signal_connect(pad, "notify::caps", G_CALLBACK(+[](GObject *, GParamSpec *, gpointer count) {
                       ++*static_cast<std::atomic<int> *>(count);
                     }),
                     &caps_set);
    ASSERT_NE(receiver.play(), PMF_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(receiver.wait_buffers(1));
    EXPECT_TRUE(ok);
    EXPECT_EQ(caps_set, 1);
    PmfCaps *pad_caps = pmf_pad_get_negotiated_caps(pad);
    ASSERT_NE(pad_caps, nullptr);
    EXPECT_TRUE(pmf_caps_is_equal(pad_caps, PMF_BUFFER_CAPS(receiver.buffers()[0].get())));
    pmf_caps_unref(pad_caps);
    // The handler is found by its data pointer. It has to go before |caps_set| leaves scope at the
    // end of this round.
    g_signal_handlers_disconnect_matched(pad, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         &caps_set);
    pmf_object_unref(pad);
    PmfBuffer *frame = receiver.buffers()[0].get();
    EXPECT_EQ(bytes_of(frame), pixels);
    EXPECT_EQ(caps_int(frame, "width"), 32);
    EXPECT_EQ(caps_int(frame, "height"), 16);
    EXPECT_EQ(caps_int(frame, "bpp"), 32);
    EXPECT_EQ(caps_int(frame, "depth"), 24);
    // Little-endian x-r-g-b words, described as big-endian bytes b, g, r, x.
    EXPECT_EQ(caps_int(frame, "endianness"), G_BIG_ENDIAN);
    // Red has shift 16 in the little-endian word, so it is the third byte; read as a big-endian
    // word, the third byte has the mask 0x0000ff00.
    EXPECT_EQ(caps_int(frame, "red_mask"), 0x0000ff00);
    EXPECT_EQ(caps_int(frame, "green_mask"), 0x00ff0000);
    // The mask has its top bit set, so it is compared as the negative gint that the caps field
    // holds.
    EXPECT_EQ(caps_int(frame, "blue_mask"), gint(0xff000000u));
    receiver.stop();
  }
}

// One way for a server to turn the client away: the client's version, the server's script and the
// exact error text expected.
struct RefusalCase {
  const char *version;
  std::function<void(VncPeer &)> script;
  const char *error;
};

TEST(RfbSrc, RefusalsAreErrorsWithTheServersReason) {
  // The client's password is "secret" throughout, so scripts that check for "other" refuse it.
  // Only 3.8 carries a reason; for 3.7 and 3.3 the client has to supply its own text.
  const RefusalCase cases[] = {
      {"3.8", [](VncPeer &p) { p.handshake(8, 2, "other", "Authentication failure: too many"); },
       "Authentication failure: too many"},
      {"3.7", [](VncPeer &p) { p.handshake(7, 2, "other"); }, "Authentication failed"},
      {"3.3", [](VncPeer &p) { p.handshake(3, 2, "other"); }, "Authentication failed"},
      {"3.8",
       [](VncPeer &p) {
         // Written by hand, since handshake() always offers a type and cannot send an empty list.
         p.write(Bytes{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'});
         p.read(12);
         // A count of zero types means refusal; the length, 9, and the reason follow.
         Bytes refusal = {0};
         put32(refusal, 9);
         refusal.insert(refusal.end(), {'g', 'o', ' ', 'a', 'w', 'a', 'y', '!', '!'});
         p.write(refusal);
       },
       "go away!!"},
      {"3.3",
       [](VncPeer &p) {
         p.write(Bytes{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '3', '\n'});
         p.read(12);
         // In 3.3 the refusal is the type word 0, followed by the length and the reason.
         Bytes refusal;
         put32(refusal, 0);
         put32(refusal, 4);
         refusal.insert(refusal.end(), {'b', 'u', 's', 'y'});
         p.write(refusal);
       },
       "busy"},
      {"3.8",
       [](VncPeer &p) {
         p.write(Bytes{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'});
         p.read(12);
         // A count of 2, then two types, neither of them 1 or 2.
         p.write(Bytes{2, 16, 19});  // Tight and VeNCrypt only
       },
       "The server offers no security type this client supports"},
      {"3.8",
       [](VncPeer &p) {
         const std::string http = "HTTP/1.1 400 Bad Request\r\n";
         p.write(Bytes(http.begin(), http.end()));
       },
       "The server does not speak a known RFB protocol version"},
      {"3.8",
       [](VncPeer &p) {
         // This handshake succeeds; the refusal comes from the client itself, over the width of
         // 5000 sent next.
         p.handshake(8, 1, "");
         Bytes init;
         put16(init, 5000);
         put16(init, 100);
         const Bytes f = pixel_format_32();
         init.insert(init.end(), f.begin(), f.end());
         put32(init, 0);
         // The client's shared flag comes before the server's initialisation, as in server_init().
         p.read(1);
         p.write(init);
       },
       "The server's framebuffer size is not supported"},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.error);
    FakeVncServer server([&](VncPeer &peer) {
      c.script(peer);
      // The connection stays up until the client leaves, so the error must come from what the
      // script sent and not from the end of the stream.
      peer.wait_closed();
    });
    Receiver receiver(server.port());
    g_object_set(receiver.src(), "version", c.version, "password", "secret", NULL);
    // A refusal comes during the start and fails the change of state itself, besides putting the
    // error on the bus.
    EXPECT_EQ(receiver.play(), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(receiver.error_text(), c.error);
  }
}

// The framebuffer as the scripted server paints it, 32 bits a pixel.
class Model {
 public:
  // Pixels lie row by row, |w| to a row, and start at zero.
  Model(int w, int h) : w_(w), h_(h), px_(std::size_t(w) * h) {}
  std::uint32_t &at(int x, int y) { return px_[std::size_t(y) * w_ + x]; }
  void copy(int sx, int sy, int dx, int dy, int w, int h) {
    // Source and target may overlap, so pixels are read from a snapshot. Copying (4, 4) to (8,
    // 10), row 0 writes (8, 10), which row 6 needs with its old value as the source of (12, 16).
    const std::vector<std::uint32_t> before = px_;
    for (int r = 0; r < h; ++r)
      for (int i = 0; i < w; ++i)
        at(dx + i, dy + r) = before[std::size_t(sy + r) * w_ + sx + i];
  }
  void fill(int x, int y, int w, int h, std::uint32_t v) {
    for (int r = 0; r < h; ++r)
      for (int i = 0; i < w; ++i)
        at(x + i, y + r) = v;
  }
  // Gives the bytes as pixel_format_32() has them on the wire, lowest first: 0x00112233 becomes 33
  // 22 11 00.
  Bytes region(int x, int y, int w, int h) {
    Bytes b;
    for (int r = 0; r < h; ++r)
      for (int i = 0; i < w; ++i)
        for (int k = 0; k < 4; ++k)
          b.push_back(std::uint8_t(at(x + i, y + r) >> (8 * k)));
    return b;
  }
  Bytes all() { return region(0, 0, w_, h_); }

 private:
  int w_, h_;
  std::vector<std::uint32_t> px_;
};

// Must keep the byte order of Model::region(), as tiles built with this are compared with frames
// taken from there.
void put_pixel(Bytes &b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k)
    b.push_back(std::uint8_t(v >> (8 * k)));
}

// Message type 0, a byte of padding and the number of rectangles that follow.
Bytes update_header(int rects) {
  Bytes b = {0, 0};
  put16(b, unsigned(rects));
  return b;
}

// Hextile tiles of the rectangle (5, 5, 37, 29): 3 x 2 tiles, the last column 5 wide and the
// last row 13 high, using every kind of tile; painted into |model| as well.
Bytes hextile_update(Model &model) {
  // 37 is 16 + 16 + 5 and 29 is 16 + 13, so tiles are cut short at the right and at the bottom.
  // The odd origin shows that tiles are counted from the rectangle's corner, not from the
  // framebuffer's.
  const int x0 = 5, y0 = 5, w = 37, h = 29;
  Bytes b = update_header(1);
  rect_header(b, x0, y0, w, h, 5);
  int tile = 0;
  // Lives across tiles, as the background does in the encoding: a tile that brings none uses the
  // last one set.
  std::uint32_t bg = 0;
  for (int ty = y0; ty < y0 + h; ty += 16) {
    for (int tx = x0; tx < x0 + w; tx += 16, ++tile) {
      const int tw = std::min(16, x0 + w - tx), th = std::min(16, y0 + h - ty);
      // The first byte of a tile is a set of flags: 1 raw, 2 background follows, 4 foreground
      // follows, 8 subrectangles follow, 16 each subrectangle has its own colour.
      switch (tile) {
        case 0:  // background only
          b.push_back(2);
          bg = 0x00112233;
          put_pixel(b, bg);
          model.fill(tx, ty, tw, th, bg);
          break;
        case 1:  // background kept, foreground subrectangles, one at the far corner
          b.push_back(4 | 8);
          put_pixel(b, 0x00aabbcc);
          // The number of subrectangles, each two bytes: x and y in one, width - 1 and height - 1
          // in the other.
          b.push_back(3);
          model.fill(tx, ty, tw, th, bg);
          b.insert(b.end(), {0x00, 0x00});  // 1x1 at 0,0
          model.fill(tx, ty, 1, 1, 0x00aabbcc);
          // 0x23 is x 2, y 3; 0x41 is width 4 + 1 and height 1 + 1.
          b.insert(b.end(), {0x23, 0x41});  // 5x2 at 2,3
          model.fill(tx + 2, ty + 3, 5, 2, 0x00aabbcc);
          // This tile is a full 16 x 16, so the position byte is 15 << 4 | 15 = 0xff, the largest
          // there is.
          b.insert(b.end(), {std::uint8_t((tw - 1) << 4 | (th - 1)), 0x00});
          model.fill(tx + tw - 1, ty + th - 1, 1, 1, 0x00aabbcc);
          break;
        case 2: {  // raw, 5 wide
          b.push_back(1);
          for (int r = 0; r < th; ++r)
            for (int i = 0; i < tw; ++i) {
              // A grey that grows by one with each pixel, from 0 to 15 * 5 + 4 = 79, so a wrong
              // row length shows.
              const std::uint32_t v = std::uint32_t(0x00010101 * (r * tw + i));
              put_pixel(b, v);
              model.at(tx + i, ty + r) = v;
            }
          break;
        }
        case 3:  // new background, coloured subrectangles
          b.push_back(2 | 8 | 16);
          bg = 0x00445566;
          put_pixel(b, bg);
          model.fill(tx, ty, tw, th, bg);
          // Two subrectangles, each with its colour in front.
          b.push_back(2);
          put_pixel(b, 0x00ff0000);
          b.insert(b.end(), {0x11, 0xe0});  // 15x1 at 1,1, to the tile's right edge
          model.fill(tx + 1, ty + 1, 15, 1, 0x00ff0000);
          put_pixel(b, 0x0000ff00);
          // Covers x 1 to 3 of the first one's row, so the result is right only if they are
          // painted in the order sent.
          b.insert(b.end(), {0x00, 0x33});  // 4x4 at 0,0, over the first
          model.fill(tx, ty, 4, 4, 0x0000ff00);
          break;
        // Tiles 4 and 5, which must come out in 0x00445566, the background set by tile 3.
        default:  // nothing: the background of the tile before
          b.push_back(0);
          model.fill(tx, ty, tw, th, bg);
          break;
      }
    }
  }
  return b;
}

TEST(RfbSrc, RawCopyAndHextileUpdatesPaintTheFramebuffer) {
  const int W = 48, H = 40;
  Model model(W, H);
  std::vector<Bytes> expected;
  std::vector<std::int32_t> encodings;
  std::vector<int> incremental;
  // Guards the three vectors above, which the server's thread fills and the test reads.
  std::mutex lock;
  FakeVncServer server([&](VncPeer &peer) {
    Bytes format;
    std::vector<std::int32_t> enc;
    if (!peer.handshake(8, 1, "") || !peer.server_init(W, H, pixel_format_32()) ||
        !peer.read_setup(&format, &enc))
      return;
    std::vector<Bytes> updates;
    std::vector<Bytes> frames;
    // A full raw frame.
    const Bytes first = pattern(std::size_t(W) * H * 4, 7);
    // Loads the four wire bytes of each pixel as one host word, which region() turns back into the
    // same bytes on a little-endian machine.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        std::memcpy(&model.at(x, y), &first[(std::size_t(y) * W + x) * 4], 4);
    Bytes u = update_header(1);
    rect_header(u, 0, 0, W, H, 0);
    u.insert(u.end(), first.begin(), first.end());
    updates.push_back(u);
    frames.push_back(model.all());
    // Overlapping copies in each direction: right-down, left-up, right-up, left-down, and
    // along one row both ways.
    const int copies[][6] = {{4, 4, 8, 10, 30, 20}, {10, 12, 2, 3, 30, 20}, {2, 15, 9, 5, 30, 20},
                             {12, 3, 3, 9, 30, 20}, {0, 30, 5, 30, 40, 6},  {5, 30, 0, 30, 40, 6}};
    // The columns are source x, y, target x, y, width and height. Each copy works on the result of
    // the one before, so an error in one frame carries on into later ones.
    for (const auto &c : copies) {
      Bytes cu = update_header(1);
      // The header names the target; the body is only the source position, without pixels.
      rect_header(cu, c[2], c[3], c[4], c[5], 1);
      put16(cu, unsigned(c[0]));
      put16(cu, unsigned(c[1]));
      model.copy(c[0], c[1], c[2], c[3], c[4], c[5]);
      updates.push_back(cu);
      frames.push_back(model.all());
    }
    // Comes last, so the parts outside its rectangle must still show the result of the copies.
    updates.push_back(hextile_update(model));
    frames.push_back(model.all());
    {
      // All frames are worked out before the first update goes out, so |expected| is complete
      // whatever the client does with them.
      std::lock_guard<std::mutex> guard(lock);
      encodings = enc;
      expected = frames;
    }
    // One update for each request, so each should give one buffer and the frames can be compared
    // one by one.
    for (const Bytes &update : updates) {
      int request[5];
      if (!peer.read_update_request(request))
        return;
      {
        std::lock_guard<std::mutex> guard(lock);
        incremental.push_back(request[0]);
      }
      peer.write(update);
    }
    peer.wait_closed();
  });
  Receiver receiver(server.port());
  g_object_set(receiver.src(), "version", "3.8", "use-copyrect", TRUE, NULL);
  ASSERT_NE(receiver.play(), PMF_STATE_CHANGE_FAILURE);
  // One raw frame, six copies and one hextile frame.
  ASSERT_TRUE(receiver.wait_buffers(8));
  receiver.stop();
  // Must follow stop(): the script waits for the client to close, and joining first would wait for
  // ever.
  server.join();
  std::lock_guard<std::mutex> guard(lock);
  // Hextile, copy-rectangle and raw, in the order the client lists them.
  EXPECT_EQ(encodings, (std::vector<std::int32_t>{5, 1, 0}));
  // Only the first request asks for the whole content; the others ask for changes.
  EXPECT_EQ(incremental, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1}));
  const auto buffers = receiver.buffers();
  ASSERT_EQ(buffers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(bytes_of(buffers[i].get()), expected[i]);
  }
}

// The format the server announces, the one the client must ask for in reply, and the caps that
// frames then have to carry.
struct FormatCase {
  const char *name;
  Bytes server_format;
  Bytes asked_format;
  int bpp, depth, endianness, red, green, blue;
};

TEST(RfbSrc, KeepsTrueColourFormatsAndReplacesOthers) {
  // A mask is the maximum shifted into place: for 5-6-5, red is 31 << 11 = 0xf800 and green 63 <<
  // 5 = 0x07e0. Formats that are replaced all give the caps of pixel_format_32().
  const FormatCase cases[] = {
      {"16-bit kept", pixel_format_16(), pixel_format_16(), 16, 16, G_LITTLE_ENDIAN, 0xf800, 0x07e0,
       0x001f},
      {"32-bit big-endian kept",
       {32, 24, 1, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0},
       {32, 24, 1, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0},
       32,
       24,
       G_BIG_ENDIAN,
       0x000000ff,
       0x0000ff00,
       0x00ff0000},
      {"colour map replaced", pixel_format_8_colour_map(), pixel_format_32(), 32, 24, G_BIG_ENDIAN,
       0x0000ff00, 0x00ff0000, gint(0xff000000u)},
      {"16-bit of depth 15 replaced",
       {16, 15, 0, 1, 0, 31, 0, 31, 0, 31, 10, 5, 0, 0, 0, 0},
       pixel_format_32(),
       32,
       24,
       G_BIG_ENDIAN,
       0x0000ff00,
       0x00ff0000,
       gint(0xff000000u)},
  };
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int bytes = c.bpp / 8;
    // Sized by the format the client ends up with, not the one announced: the 8-bit colour map
    // case sends 16 * 16 * 4 = 1024 bytes.
    const Bytes pixels = pattern(std::size_t(16 * 16 * bytes), 3);
    Bytes asked;
    FakeVncServer server([&](VncPeer &peer) {
      std::vector<std::int32_t> enc;
      int request[5];
      // The receiver's "version" is left alone here, so its default has to answer 3.3.
      if (!peer.handshake(3, 1, "") || !peer.server_init(16, 16, c.server_format) ||
          !peer.read_setup(&asked, &enc) || !peer.read_update_request(request))
        return;
      Bytes u = update_header(1);
      rect_header(u, 0, 0, 16, 16, 0);
      u.insert(u.end(), pixels.begin(), pixels.end());
      peer.write(u);
      peer.wait_closed();
    });
    Receiver receiver(server.port());
    ASSERT_NE(receiver.play(), PMF_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(receiver.wait_buffers(1));
    PmfBuffer *frame = receiver.buffers()[0].get();
    EXPECT_EQ(bytes_of(frame), pixels);
    EXPECT_EQ(caps_int(frame, "bpp"), c.bpp);
    EXPECT_EQ(caps_int(frame, "depth"), c.depth);
    EXPECT_EQ(caps_int(frame, "endianness"), c.endianness);
    EXPECT_EQ(caps_int(frame, "red_mask"), c.red);
    EXPECT_EQ(caps_int(frame, "green_mask"), c.green);
    EXPECT_EQ(caps_int(frame, "blue_mask"), c.blue);
    receiver.stop();
    server.join();
    // The server's thread fills |asked| without a lock, so it may be read only after the join.
    EXPECT_EQ(asked, c.asked_format);
  }
}

TEST(RfbSrc, SendsTheRegionAndNavigationEventsUnlessViewOnly) {
  for (const bool view_only : {false, true}) {
    SCOPED_TRACE(view_only ? "view-only" : "interactive");
    Model model(48, 40);
    // These are shared with the server's thread without a lock; the test reads them only after the
    // join.
    Bytes region;
    int request[5] = {};
    Bytes events;
    FakeVncServer server([&](VncPeer &peer) {
      Bytes format;
      std::vector<std::int32_t> enc;
      if (!peer.handshake(7, 1, "") || !peer.server_init(48, 40, pixel_format_32()) ||
          !peer.read_setup(&format, &enc) || !peer.read_update_request(request))
        return;
      const Bytes first = pattern(48 * 40 * 4, 9);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
          std::memcpy(&model.at(x, y), &first[(std::size_t(y) * 48 + x) * 4], 4);
      // What the client should deliver: the 20 x 16 pixels at (8, 4), as set in its properties
      // below.
      region = model.region(8, 4, 20, 16);
      Bytes u = update_header(1);
      // The whole framebuffer is sent although a part was asked for, so the client has to cut the
      // region out itself.
      rect_header(u, 0, 0, 48, 40, 0);
      u.insert(u.end(), first.begin(), first.end());
      peer.write(u);
      // Everything the client sends after its next request, until it closes.
      int next[5];
      // Takes the second request off the stream whole, so that |events| starts with the first byte
      // after it.
      peer.read_update_request(next);
      for (;;) {
        // One byte at a time, as the number to come is unknown; an empty result means the client
        // has closed.
        const Bytes one = peer.read(1);
        if (one.empty())
          break;
        events.push_back(one[0]);
      }
    });
    Receiver receiver(server.port());
    g_object_set(receiver.src(), "version", "3.7", "offset-x", 8, "offset-y", 4, "width", 20,
                 "height", 16, "view-only", view_only, NULL);
    ASSERT_NE(receiver.play(), PMF_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(receiver.wait_buffers(1));
    // The position is relative to the region shown, so the client must add its offset before
    // sending it on.
    const bool sent_press = receiver.send_upstream(pmf_event_new_navigation(pmf_structure_new(
        "application/x-pmf-navigation", "event", G_TYPE_STRING, "mouse-button-press", "button",
        G_TYPE_INT, 1, "pointer_x", G_TYPE_DOUBLE, 3.0, "pointer_y", G_TYPE_DOUBLE, 5.0, NULL)));
    const bool sent_key = receiver.send_upstream(pmf_event_new_navigation(
        pmf_structure_new("application/x-pmf-navigation", "event", G_TYPE_STRING, "key-press",
                          "key", G_TYPE_STRING, "Return", NULL)));
    // In view-only mode the push itself must report that the event was not handled.
    EXPECT_EQ(sent_press, !view_only);
    EXPECT_EQ(sent_key, !view_only);
    // Gives the client time to write the events before stop() closes the connection.
    g_usleep(100000);
    receiver.stop();
    server.join();
    EXPECT_EQ(bytes_of(receiver.buffers()[0].get()), region);
    EXPECT_EQ(caps_int(receiver.buffers()[0].get(), "width"), 20);
    // Non-incremental, then the region and not the full 48 x 40.
    EXPECT_EQ((std::vector<int>(request, request + 5)), (std::vector<int>{0, 8, 4, 20, 16}));
    if (view_only) {
      EXPECT_TRUE(events.empty());
    } else {
      // Pointer at 8+3, 4+5 with button 1; then the key Return down.
      EXPECT_EQ(events, (Bytes{5, 1, 0, 11, 0, 9, 4, 1, 0, 0, 0, 0, 0xff, 0x0d}));
    }
  }
}

// One faulty message sent in place of the first frame, and the error text it must lead to.
struct BrokenCase {
  const char *name;
  Bytes update;
  const char *error;
};

TEST(RfbSrc, ServersBreakingTheProtocolEndInAnError) {
  // A whole update of one rectangle, with |tail| as its body exactly as given, whether or not it
  // fits the header.
  auto rect = [](int x, int y, int w, int h, std::int32_t enc, Bytes tail) {
    Bytes b = update_header(1);
    rect_header(b, x, y, w, h, enc);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // The framebuffer is 16 x 16: 10 + 10 = 20 lies outside, as does a copy from x 14 with width 4.
  // The hextile tile is 8 high, and size byte 0x08 makes its one subrectangle 9 high. The last
  // case gives 3 of 1024 bytes.
  const BrokenCase cases[] = {
      {"unknown message", {9}, "The server sent a message of unknown type 9"},
      {"rectangle outside", rect(10, 10, 10, 10, 0, {}),
       "The server sent a rectangle outside the framebuffer"},
      {"copy from outside", rect(0, 0, 4, 4, 1, {0, 14, 0, 0}),
       "The server copies from outside the framebuffer"},
      {"subrectangle outside its tile", rect(0, 0, 16, 8, 5, {8, 1, 0x00, 0x08}),
       "The server sent a hextile subrectangle outside its tile"},
      {"unknown encoding", rect(0, 0, 4, 4, 7, {}),
       "The server sent a rectangle of unknown encoding 7"},
      {"cut short", rect(0, 0, 16, 16, 0, {1, 2, 3}), "The server closed the connection"},
  };
  for (const BrokenCase &c : cases) {
    SCOPED_TRACE(c.name);
    FakeVncServer server([&](VncPeer &peer) {
      Bytes format;
      std::vector<std::int32_t> enc;
      int request[5];
      if (!peer.handshake(8, 1, "") || !peer.server_init(16, 16, pixel_format_32()) ||
          !peer.read_setup(&format, &enc) || !peer.read_update_request(request))
        return;
      // The script returns right after this and the connection closes, which is what the "cut
      // short" case relies on.
      peer.write(c.update);
    });
    Receiver receiver(server.port());
    g_object_set(receiver.src(), "version", "3.8", "use-copyrect", TRUE, NULL);
    // The handshake is in order, so the start succeeds; the error comes only with the first update
    // and is read from the bus.
    ASSERT_NE(receiver.play(), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(receiver.error_text(), c.error);
    receiver.stop();
  }
}

}  // namespace
}  // namespace pmf::librfb::test
