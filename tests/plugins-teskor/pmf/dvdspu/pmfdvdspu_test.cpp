// dvdspu between test pads: units written here (all four run-length code sizes, runs to the
// end of the line, an area at odd coordinates) drawn on I420 and YV12 frames with the palette
// of a colour-lookup-table event, against the blend worked out here pixel by pixel; the unit
// shows from its time until its stop; button highlights recolour their rectangle; forced-only
// tracks show forced units alone; the two inputs meet in running time; a damaged unit is
// dropped with a warning.
#include <gtest/gtest.h>

#include <pmf/video/video.h>

#include <optional>
#include <string>
#include <vector>

#include "libs/pmf/check/pmfcheck.h"
#include "tests/plugins-teskor/pmf/dvdspu/spu_writer.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"

namespace pmf::dvdspu::test {
namespace {

// Each drawing test takes two paths from one UnitSpec and compares the bytes. unit() encodes it
// for Overlay to push through the element, while drawn() paints the same spec on a plain frame.
// Both paths rest on palette_entry(), which send_palette() hands to the element and drawn() reads
// directly. Call order matters: events and units go in before the frame they should affect, and
// push_frame() expects its result by the time the push returns. Output collects in the shared list
// |buffers|, which the Overlay destructor empties, so one Overlay should live at a time.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The element with test pads on "video", "subpicture" and "src", in PLAYING.
class Overlay {
 public:
  Overlay() {
    element_ = pmf_check_setup_element("dvdspu");
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    video_ = pmf_check_setup_src_pad_by_name(element_, &src_template, "video");
    subpicture_ = pmf_check_setup_src_pad_by_name(element_, &src_template, "subpicture");
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, nullptr);
    pmf_pad_set_active(video_, TRUE);
    pmf_pad_set_active(subpicture_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    // SUCCESS is required here, before any data has been pushed, so the element may not wait for a
    // first frame.
    EXPECT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }
  ~Overlay() {
    pmf_check_drop_buffers();
    pmf_pad_set_active(video_, FALSE);
    pmf_pad_set_active(subpicture_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_pad_by_name(element_, "video");
    pmf_check_teardown_pad_by_name(element_, "subpicture");
    pmf_check_teardown_sink_pad(element_);
    // The bus is taken away first, so the drain that follows is final and the element can post
    // nothing new to it.
    pmf_element_set_bus(element_, nullptr);
    warnings();  // messages left on the bus hold their source
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
  }

  // Sends the unit in two buffers, so the element has to join them. Only the first carries the
  // time. |first_piece| must lie between 1 and the unit's size: with 0 both buffers would be
  // stamped, and a larger value would wrap the second size.
  void push_unit(const Bytes &unit, PmfClockTime time, std::size_t first_piece) {
    std::size_t at = 0;
    for (std::size_t piece : {first_piece, unit.size() - first_piece}) {
      PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(piece));
      memcpy(PMF_BUFFER_DATA(buffer), unit.data() + at, piece);
      PMF_BUFFER_TIMESTAMP(buffer) = at == 0 ? time : PMF_CLOCK_TIME_NONE;
      at += piece;
      EXPECT_EQ(pmf_pad_push(subpicture_, buffer), PMF_FLOW_OK);
    }
  }

  // A time segment from |start| on "subpicture" or on "video".
  void segment(bool on_subpicture, PmfClockTime start) {
    // The stop of -1 leaves the segment open. At rate 1.0 a buffer's running time is its stamp
    // less |start|.
    EXPECT_TRUE(pmf_pad_push_event(
        on_subpicture ? subpicture_ : video_,
        pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, gint64(start), -1, 0)));
  }

  void dvd_event(PmfStructure *s) {
    // The name is saved in "event" before the next line replaces it; swapped, every event would
    // carry "application/x-pmf-dvd" there. Callers hand |s| over and do not touch it again.
    pmf_structure_set(s, "event", G_TYPE_STRING, pmf_structure_get_name(s), NULL);
    pmf_structure_set_name(s, "application/x-pmf-dvd");
    EXPECT_TRUE(
        pmf_pad_push_event(subpicture_, pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, s)));
  }

  // Pushes |frame| at |time| and gives back what came out.
  Bytes push_frame(const Bytes &frame, PmfCaps *caps, PmfClockTime time) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(frame.size()));
    memcpy(PMF_BUFFER_DATA(buffer), frame.data(), frame.size());
    PMF_BUFFER_TIMESTAMP(buffer) = time;
    pmf_buffer_set_caps(buffer, caps);
    EXPECT_EQ(pmf_pad_push(video_, buffer), PMF_FLOW_OK);
    // The list keeps growing over several pushes, so the newest entry is this frame's result. The
    // push must have delivered one, or the list would be empty or end in an older frame.
    PmfBuffer *out = PMF_BUFFER(g_list_last(buffers)->data);
    return Bytes(PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(out) + PMF_BUFFER_SIZE(out));
  }

  // Empties the bus as it counts, so a second call sees only messages posted since the first.
  // Messages of other types are discarded too.
  std::size_t warnings() {
    std::size_t n = 0;
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      n += PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING;
      pmf_message_unref(message);
    }
    return n;
  }

 private:
  PmfElement *element_;
  PmfBus *bus_;
  PmfPad *video_, *subpicture_, *sink_;
};

struct Yuv {
  int y, u, v;
};

// For 0 to 15 the values stay within a byte (y 16 to 211, u 200 down to 65, v 40 to 190), which
// the packing in send_palette() needs. Every entry differs in all three, so a wrong index or
// swapped U and V shows up.
Yuv palette_entry(int i) {
  return {16 + i * 13, 200 - i * 9, 40 + i * 10};
}

void send_palette(Overlay &overlay) {
  PmfStructure *s = pmf_structure_new_empty("dvd-spu-clut-change");
  for (int i = 0; i < 16; ++i) {
    const Yuv c = palette_entry(i);
    const std::string field = "clut" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Packed as Y, V, U from the high byte down: entry 1 is y 29, v 50, u 191, giving 0x1D32BF.
    pmf_structure_set(s, field.c_str(), G_TYPE_INT, c.y << 16 | c.v << 8 | c.u, NULL);
  }
  overlay.dvd_event(s);
}

constexpr int kWidth = 96, kHeight = 20;

Bytes video_frame(PmfVideoFormat format) {
  Bytes out(std::size_t(pmf_video_format_get_size(format, kWidth, kHeight)));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = guint8(30 + (i * 13) % 190);
  return out;
}

// Rows of 2-bit values at (3, 5): runs of every code size, and short runs.
UnitSpec sample_unit() {
  // Value 0 sits in the lowest half-byte: values 0 to 3 take entries 1 to 4 and alpha levels 0, 4,
  // 8 and 15, from invisible to opaque.
  UnitSpec spec{3, 5, {}, 0x4321, 0xF840, 90};
  auto row = [](std::initializer_list<std::pair<int, guint8>> runs) {
    std::vector<guint8> r;
    for (auto [n, v] : runs)
      r.insert(r.end(), std::size_t(n), v);
    return r;
  };
  // Every row must add up to 80, since unit() and drawn() take the width from the first row.
  // unit() writes the last run of rows 2 and 5 as "to the end of the line".
  spec.pixels = {
      row({{80, 1}}),
      row({{20, 2}, {40, 3}, {20, 0}}),
      row({{1, 1}, {2, 2}, {3, 3}, {5, 1}, {69, 2}}),
      row({{5, 3}, {5, 2}, {5, 1}, {5, 0}, {60, 3}}),
      row({{70, 3}, {10, 1}}),
      row({{2, 0}, {78, 2}}),
  };
  return spec;
}

struct Colours {
  unsigned colours, alphas;
};

// |frame| with |spec| drawn on it, worked out here: luma blended per pixel, chroma from the
// alpha-weighted sums of each 2x2 block.
Bytes drawn(Bytes frame, PmfVideoFormat format, const UnitSpec &spec,
            std::optional<std::pair<std::array<int, 4>, Colours>> highlight = std::nullopt) {
  const int w = int(spec.pixels[0].size()), h = int(spec.pixels.size());
  // Takes frame coordinates, as the highlight does, whose edges are inclusive. The 4-bit level
  // times 17 spreads 0 to 15 over 0 to 255: level 4 becomes 68.
  auto colour_of = [&](int x, int y, int value, int *alpha) {
    unsigned colours = spec.colours, alphas = spec.alphas;
    if (highlight) {
      const auto &r = highlight->first;
      if (x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]) {
        colours = highlight->second.colours;
        alphas = highlight->second.alphas;
      }
    }
    *alpha = int(alphas >> (4 * value) & 0xF) * 17;
    return palette_entry(int(colours >> (4 * value) & 0xF));
  };
  const int ystride = pmf_video_format_get_row_stride(format, 0, kWidth);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int a = 0;
      const Yuv c = colour_of(spec.left + x, spec.top + y, spec.pixels[y][x], &a);
      guint8 &luma = frame[std::size_t((spec.top + y) * ystride + spec.left + x)];
      // Truncates, as the element must for the bytes to match. Luma 100 under value 1 (y 42, alpha
      // 68) gives (18700 + 2856) / 255 = 84.
      luma = guint8((luma * (255 - a) + c.y * a) / 255);
    }
  }
  for (int comp = 1; comp < 3; ++comp) {
    const int stride = pmf_video_format_get_row_stride(format, comp, kWidth);
    // The offset is looked up by component, so U and V are found in either plane order.
    const int offset = pmf_video_format_get_component_offset(format, comp, kWidth, kHeight);
    for (int cy = 0; cy < kHeight / 2; ++cy) {
      for (int cx = 0; cx < kWidth / 2; ++cx) {
        int sum_a = 0, sum_c = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int x = 2 * cx + dx - spec.left, y = 2 * cy + dy - spec.top;
            // Pixels outside the unit add no alpha but still count in the divisor. The block at
            // the unit's top left corner holds one unit pixel, as the unit starts at odd
            // coordinates.
            if (x < 0 || y < 0 || x >= w || y >= h)
              continue;
            int a = 0;
            // The colour is chosen per pixel, so a highlight edge may cut through a block: with a
            // right edge at 40, column 40 is recoloured and 41 is not.
            const Yuv c = colour_of(spec.left + x, spec.top + y, spec.pixels[y][x], &a);
            sum_a += a;
            sum_c += a * (comp == 1 ? c.u : c.v);
          }
        }
        guint8 &sample = frame[std::size_t(offset + cy * stride + cx)];
        // 1020 is 4 x 255, a block fully opaque. For a sample of 100 and one pixel of alpha 68 and
        // u 182: (100 x 952 + 12376) / 1020 = 105.
        sample = guint8((sample * (1020 - sum_a) + sum_c) / 1020);
      }
    }
  }
  return frame;
}

class DvdSpuFormats : public ::testing::TestWithParam<PmfVideoFormat> {};

TEST_P(DvdSpuFormats, DrawsTheUnitFromItsTimeUntilItsStop) {
  const PmfVideoFormat format = GetParam();
  PmfCaps *caps = pmf_video_format_new_caps(format, kWidth, kHeight, 25, 1, 1, 1);
  const Bytes frame = video_frame(format);
  const UnitSpec spec = sample_unit();
  {
    Overlay overlay;
    send_palette(overlay);
    overlay.push_unit(unit(spec), PMF_SECOND, 7);
    EXPECT_EQ(overlay.push_frame(frame, caps, PMF_SECOND / 2), frame);
    const Bytes expected = drawn(frame, format, spec);
    // Without this, a drawn() that changed nothing would let the next checks pass on an overlay
    // that draws nothing.
    ASSERT_NE(expected, frame);
    EXPECT_EQ(overlay.push_frame(frame, caps, PMF_SECOND), expected);
    EXPECT_EQ(overlay.push_frame(frame, caps, 3 * PMF_SECOND / 2), expected);
    // 90 x 1024 / 90000 s after its start, about 1.02 s, the unit stops.
    EXPECT_EQ(overlay.push_frame(frame, caps, 2 * PMF_SECOND + PMF_SECOND / 10), frame);
    EXPECT_EQ(overlay.warnings(), 0u);
  }
  pmf_caps_unref(caps);
}

INSTANTIATE_TEST_SUITE_P(Formats, DvdSpuFormats,
                         ::testing::Values(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YV12),
                         [](const auto &info) {
                           return std::string(info.param == PMF_VIDEO_FORMAT_I420 ? "I420"
                                                                                  : "YV12");
                         });

// The sub-picture stream's segment starts at 10 s, the video's at 0: a unit stamped 11 s meets
// the frame stamped 1 s.
TEST(DvdSpu, UnitsMeetFramesInRunningTime) {
  PmfCaps *caps = pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, kWidth, kHeight, 25, 1, 1, 1);
  const Bytes frame = video_frame(PMF_VIDEO_FORMAT_I420);
  const UnitSpec spec = sample_unit();
  {
    Overlay overlay;
    overlay.segment(false, 0);
    overlay.segment(true, 10 * PMF_SECOND);
    send_palette(overlay);
    overlay.push_unit(unit(spec), 11 * PMF_SECOND, 9);
    EXPECT_EQ(overlay.push_frame(frame, caps, PMF_SECOND / 2), frame);
    EXPECT_EQ(overlay.push_frame(frame, caps, PMF_SECOND),
              drawn(frame, PMF_VIDEO_FORMAT_I420, spec));
  }
  pmf_caps_unref(caps);
}

TEST(DvdSpu, HighlightRecoloursItsRectangleUntilReset) {
  PmfCaps *caps = pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, kWidth, kHeight, 25, 1, 1, 1);
  const Bytes frame = video_frame(PMF_VIDEO_FORMAT_I420);
  UnitSpec spec = sample_unit();
  // About 11.4 s, so the unit's stop plays no part in either frame.
  spec.stop_delay = 1000;
  {
    Overlay overlay;
    send_palette(overlay);
    overlay.push_unit(unit(spec), 0, 30);
    PmfStructure *s = pmf_structure_new_empty("dvd-spu-highlight");
    // The upper 16 bits of "palette" are the colours and the lower 16 the alphas, split the same
    // way in the Colours expected below. Value 1 takes entry 11 there, and value 0 becomes visible
    // at alpha 136.
    pmf_structure_set(s, "sx", G_TYPE_INT, 10, "sy", G_TYPE_INT, 6, "ex", G_TYPE_INT, 40, "ey",
                      G_TYPE_INT, 9, "palette", G_TYPE_INT, 0x9ABCFFF8, NULL);
    overlay.dvd_event(s);
    EXPECT_EQ(overlay.push_frame(frame, caps, 0),
              drawn(frame, PMF_VIDEO_FORMAT_I420, spec,
                    std::pair{std::array<int, 4>{10, 6, 40, 9}, Colours{0x9ABC, 0xFFF8}}));
    // The same unit is still showing, so the next frame must return to the unit's own colours and
    // alphas.
    overlay.dvd_event(pmf_structure_new_empty("dvd-spu-reset-highlight"));
    EXPECT_EQ(overlay.push_frame(frame, caps, PMF_SECOND / 25),
              drawn(frame, PMF_VIDEO_FORMAT_I420, spec));
  }
  pmf_caps_unref(caps);
}

TEST(DvdSpu, ForcedOnlyTrackShowsForcedUnitsAlone) {
  PmfCaps *caps = pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, kWidth, kHeight, 25, 1, 1, 1);
  const Bytes frame = video_frame(PMF_VIDEO_FORMAT_I420);
  UnitSpec spec = sample_unit();
  {
    Overlay overlay;
    send_palette(overlay);
    PmfStructure *s = pmf_structure_new_empty("dvd-set-subpicture-track");
    pmf_structure_set(s, "physical-id", G_TYPE_INT, 0, "forced-only", G_TYPE_BOOLEAN, TRUE, NULL);
    overlay.dvd_event(s);
    // The cut after 2 bytes leaves only the unit's size field in the first buffer.
    overlay.push_unit(unit(spec), 0, 2);
    EXPECT_EQ(overlay.push_frame(frame, caps, 0), frame);
    // unit() now writes start command 0x00 in place of 0x01; the pixels stay the same, so the flag
    // alone decides.
    spec.forced = true;
    overlay.push_unit(unit(spec), PMF_SECOND / 25, 2);
    EXPECT_EQ(overlay.push_frame(frame, caps, PMF_SECOND / 25),
              drawn(frame, PMF_VIDEO_FORMAT_I420, spec));
  }
  pmf_caps_unref(caps);
}

TEST(DvdSpu, DamagedUnitIsDroppedWithAWarning) {
  PmfCaps *caps = pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, kWidth, kHeight, 25, 1, 1, 1);
  const Bytes frame = video_frame(PMF_VIDEO_FORMAT_I420);
  Bytes damaged = unit(sample_unit());
  // The high byte of the control offset: 28 becomes 0xFF1C, or 65308, in a unit of 58 bytes. The
  // size field stays right, so the unit still arrives whole.
  damaged[2] = 0xFF;  // control sequences past the end
  {
    Overlay overlay;
    overlay.push_unit(damaged, 0, 10);
    EXPECT_EQ(overlay.push_frame(frame, caps, 0), frame);
    // Counted while the overlay lives, because its destructor drains the bus without checking.
    EXPECT_EQ(overlay.warnings(), 1u);
  }
  pmf_caps_unref(caps);
}

TEST(DvdSpuModule, RegistersTheOverlay) {
  pmf::test::expect_module({"dvdspu", "DVD Sub-picture Overlay element", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory("dvdspu", PMF_RANK_PRIMARY, "dvdspu");
}

}  // namespace
}  // namespace pmf::dvdspu::test
