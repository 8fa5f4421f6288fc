// The fourteen transforms on a picture whose every pixel differs (red the column, green the
// row): each output equals, on at least 99 % of its pixels, the picture an inverse map written
// in numpy samples with nearest sampling; mirror and a quarter turn of rotate equal ffmpeg's
// crop, flip and stack filters and its rotate filter; a property changed between frames
// changes the next frame.

#include "plugins-teskor/pmf/geometrictransform/pmfbulge.h"
#include "plugins-teskor/pmf/geometrictransform/pmfcircle.h"
#include "plugins-teskor/pmf/geometrictransform/pmfdiffuse.h"
#include "plugins-teskor/pmf/geometrictransform/pmfkaleidoscope.h"
#include "plugins-teskor/pmf/geometrictransform/pmfmarble.h"
#include "plugins-teskor/pmf/geometrictransform/pmfmirror.h"
#include "plugins-teskor/pmf/geometrictransform/pmfpinch.h"
#include "plugins-teskor/pmf/geometrictransform/pmfrotate.h"
#include "plugins-teskor/pmf/geometrictransform/pmfsphere.h"
#include "plugins-teskor/pmf/geometrictransform/pmfsquare.h"
#include "plugins-teskor/pmf/geometrictransform/pmfstretch.h"
#include "plugins-teskor/pmf/geometrictransform/pmftunnel.h"
#include "plugins-teskor/pmf/geometrictransform/pmftwirl.h"
#include "plugins-teskor/pmf/geometrictransform/pmfwaterripple.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace pmf::geometrictransform::test {
namespace {

using pmf::test::run_program;
using pmf::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The inverse maps, with nearest sampling of the input: python3 reference.py NAME WIDTH HEIGHT
// INPUT OUTPUT [PROPERTY=VALUE ...], frames of RGBA bytes.
constexpr const char kReference[] = R"(
import sys
import numpy as np

name, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
source, target = sys.argv[4], sys.argv[5]
props = dict(arg.split('=', 1) for arg in sys.argv[6:])


def prop(key, default):
    return float(props.get(key, default))


picture = np.fromfile(source, np.uint8).reshape(height, width, 4)
y, x = np.mgrid[0:height, 0:width]
px, py = x + 0.5, y + 0.5
# The circular transforms: centre and radius in pixels.
cx, cy = prop('x-center', 0.5) * width, prop('y-center', 0.5) * height
R = prop('radius', 0.35) * np.hypot(width, height) / 2
dx, dy = px - cx, py - cy
d = np.hypot(dx, dy)
inside = d < R
mode = 'clamp'


def radial(scale):
    return cx + dx * scale, cy + dy * scale


def mix(z):
    z = z + np.uint64(0x9E3779B97F4A7C15)
    z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return z ^ (z >> np.uint64(31))


def lattice(seed, i, j, k):
    h = mix(np.full(i.shape, seed, np.uint64))
    h = mix(h + i.astype(np.int64).astype(np.uint64))
    h = mix(h + j.astype(np.int64).astype(np.uint64))
    h = mix(h + np.uint64(k))
    return (h >> np.uint64(11)).astype(np.float64) * 2.0 ** -53


def noise(seed, u, v):
    fu, fv = np.floor(u), np.floor(v)
    i, j = fu.astype(np.int64), fv.astype(np.int64)
    su, sv = u - fu, v - fv
    su, sv = su * su * (3 - 2 * su), sv * sv * (3 - 2 * sv)
    top = lattice(seed, i, j, 0) * (1 - su) + lattice(seed, i + 1, j, 0) * su
    bottom = lattice(seed, i, j + 1, 0) * (1 - su) + lattice(seed, i + 1, j + 1, 0) * su
    return top * (1 - sv) + bottom * sv


def fold(value, w):
    return w - np.abs(w - np.mod(value, 2 * w))


with np.errstate(over='ignore', divide='ignore', invalid='ignore'):
    if name == 'circle':
        mode = 'black'
        theta = np.mod(np.arctan2(-dy, dx) - prop('angle', 0), 2 * np.pi)
        ix = width * theta / prop('spread-angle', np.pi)
        iy = height * (R - d) / prop('height', 20)
    elif name == 'diffuse':
        seed, scale = int(props.get('seed', 0)), prop('scale', 4)
        angle = 2 * np.pi * lattice(seed, x, y, 0)
        distance = scale * lattice(seed, x, y, 1)
        ix, iy = px + distance * np.cos(angle), py + distance * np.sin(angle)
    elif name == 'kaleidoscope':
        angle = prop('angle', 0)
        theta = angle + fold(np.arctan2(dy, dx) - angle, np.pi / prop('sides', 3))
        dd = fold(d, R) if R > 0 else d
        ix, iy = cx + dd * np.cos(theta), cy + dd * np.sin(theta)
    elif name == 'marble':
        seed, turbulence = int(props.get('seed', 0)), prop('turbulence', 0.5)
        u, v = px / prop('x-scale', 16), py / prop('y-scale', 16)
        total = weights = 0
        weight = 1.0
        for octave in range(4):
            total = total + weight * noise(seed, u, v)
            weights += weight
            u, v, weight = u * 2, v * 2, weight * turbulence
        angle = 2 * np.pi * total / weights
        amplitude = prop('amplitude', 4)
        ix, iy = px + amplitude * np.cos(angle), py + amplitude * np.sin(angle)
    elif name == 'pinch':
        scale = np.sin(np.pi * d / (2 * R)) ** -prop('intensity', 0.5)
        ix, iy = radial(np.where(inside & (d > 0), scale, 1))
    elif name == 'rotate':
        mode = 'black'
        a = prop('angle', np.pi / 4)
        rx, ry = px - width / 2, py - height / 2
        ix = width / 2 + rx * np.cos(a) + ry * np.sin(a)
        iy = height / 2 - rx * np.sin(a) + ry * np.cos(a)
    elif name == 'sphere':
        z = np.sqrt(np.maximum(R * R - d * d, 0))
        eta = 1 / prop('refraction', 1.5)
        cos_i = z / R
        cos_t = np.sqrt(1 - eta * eta * (1 - cos_i * cos_i))
        along = (eta * cos_i - cos_t) / R
        t = z / (eta - along * z)
        ix, iy = cx + dx + t * along * dx, cy + dy + t * along * dy
        ix, iy = np.where(inside, ix, px), np.where(inside, iy, py)
    elif name == 'twirl':
        theta = np.arctan2(dy, dx) + prop('angle', np.pi) * (R - d) / R
        ix = np.where(inside, cx + d * np.cos(theta), px)
        iy = np.where(inside, cy + d * np.sin(theta), py)
    elif name == 'waterripple':
        wave = prop('amplitude', 10) * np.sin(
            2 * np.pi * d / prop('wavelength', 16) - prop('phase', 0)) * (1 - d / R)
        ix, iy = radial(np.where(inside & (d > 0), (d + wave) / d, 1))
    elif name == 'stretch':
        ix, iy = radial(np.where(inside, 1 - prop('intensity', 0.5) * (1 - d / R) ** 2, 1))
    elif name == 'bulge':
        ix, iy = radial(np.where(inside, 1 / (1 + (prop('zoom', 3) - 1) * (1 - d / R) ** 2), 1))
    elif name == 'tunnel':
        ix, iy = radial(np.where(inside & (d > 0), R / d, 1))
    elif name == 'square':
        rx, ry = px - width / 2, py - height / 2
        hw, hh = width / 2 * prop('width', 0.5), height / 2 * prop('height', 0.5)
        box = (np.abs(rx) < hw) & (np.abs(ry) < hh)
        rest = 1 - np.maximum(np.abs(rx) / hw, np.abs(ry) / hh)
        scale = np.where(box, 1 - (1 - 1 / prop('zoom', 2)) * rest ** 2, 1)
        ix, iy = width / 2 + rx * scale, height / 2 + ry * scale
    elif name == 'mirror':
        keep = props.get('mode', 'left')
        ix, iy = px.astype(np.float64), py.astype(np.float64)
        if keep in ('left', 'right'):
            lower = px < width / 2
            ix = np.where(lower == (keep == 'left'), px, width - px)
        else:
            lower = py < height / 2
            iy = np.where(lower == (keep == 'top'), py, height - py)
    else:
        sys.exit('no reference for ' + name)

    sx, sy = np.floor(ix), np.floor(iy)
    off = ~((sx >= 0) & (sx < width) & (sy >= 0) & (sy < height))
    sx = np.clip(np.nan_to_num(sx, nan=0), 0, width - 1).astype(np.int64)
    sy = np.clip(np.nan_to_num(sy, nan=0), 0, height - 1).astype(np.int64)
out = picture[sy, sx]
if mode == 'black':
    out[off] = (0, 0, 0, 255)
out.astype(np.uint8).tofile(target)
)";

// Holds the get_type function and not its result, because a GType is a number given out at run
// time and this table is constant data. The name is the one the numpy script branches on, without
// the "test" prefix.
struct Transform {
  const char *name;
  GType (*type)();
};

// Each entry becomes an element "test" + name. A transform missing here cannot be built by the
// pipelines below, even if it has a row in kMapCases.
const Transform kTransforms[] = {
    {"circle", pmf_circle_get_type},
    {"diffuse", pmf_diffuse_get_type},
    {"kaleidoscope", pmf_kaleidoscope_get_type},
    {"marble", pmf_marble_get_type},
    {"pinch", pmf_pinch_get_type},
    {"rotate", pmf_rotate_get_type},
    {"sphere", pmf_sphere_get_type},
    {"twirl", pmf_twirl_get_type},
    {"waterripple", pmf_water_ripple_get_type},
    {"stretch", pmf_stretch_get_type},
    {"bulge", pmf_bulge_get_type},
    {"tunnel", pmf_tunnel_get_type},
    {"square", pmf_square_get_type},
    {"mirror", pmf_mirror_get_type},
};

// A picture of |width| x |height| RGBA pixels, each different: red the column, green the row,
// blue a mix of both, alpha opaque.
Bytes coordinate_picture(int width, int height) {
  // Pixels are appended row by row without padding, so pixel (x, y) starts at byte (y * width + x)
  // * 4, the layout that the comparisons below index.
  Bytes picture;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap at 256, so pixels are sure to differ only while width and height are at
      // most 256; the largest picture here is 96 x 72. For (10, 20) blue is 70 + 260 = 330, stored
      // as 74.
      const guint8 pixel[4] = {guint8(x), guint8(y), guint8(x * 7 + y * 13), 255};
      picture.insert(picture.end(), pixel, pixel + 4);
    }
  }
  return picture;
}

// A file that cannot be opened reads as empty, which the size checks of the tests then report.
Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The words of |text|, split at spaces.
std::vector<std::string> words(const std::string &text) {
  // Extraction skips runs of white space, so an empty text gives no words and a trailing space
  // adds none.
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string word; in >> word;)
    result.push_back(word);
  return result;
}

// The share of the 4-byte pixels that |a| and |b| have equal.
double equal_share(const Bytes &a, const Bytes &b) {
  // Pictures of different size, or without pixels, count as having nothing in common. This also
  // keeps the division below away from zero.
  if (a.size() != b.size() || a.empty())
    return 0;
  std::size_t equal = 0;
  // Steps over whole pixels, so the sizes must be a multiple of 4. A pixel with one differing byte
  // counts as different.
  for (std::size_t i = 0; i < a.size(); i += 4)
    equal += std::memcmp(&a[i], &b[i], 4) == 0;
  return double(equal) / double(a.size() / 4);
}

// Shared base of the numpy, ffmpeg and property tests. It writes the coordinate picture to a file,
// and that one file feeds the element under test and the independent program, so a difference
// comes from the mapping and not from the input.
class TransformTest : public ::testing::Test {
 protected:
  // The transforms of the library linked in, as "test<name>" (the module's factories would
  // bring a second copy of the types).
  static void SetUpTestSuite() {
    // The suites derived from this fixture inherit this function and each run it, so in a full run
    // the same names are registered more than once in one process.
    for (const Transform &t : kTransforms)
      ASSERT_TRUE(pmf_element_register(nullptr, ("test" + std::string(t.name)).c_str(),
                                       PMF_RANK_NONE, t.type()));
  }

  // The picture of |width| x |height| in a file, once per size.
  std::string picture_file(int width, int height) {
    // The size is part of the name, so pictures of different sizes cannot be mixed up. Within a
    // test the element and the reference program ask for the same size and get the same file.
    const std::string path =
        dir_.path("picture-" + std::to_string(width) + "x" + std::to_string(height) + ".rgba");
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
      const Bytes picture = coordinate_picture(width, height);
      // The stream is a temporary, closed at the end of this statement, so the bytes are in the
      // file before its path is handed to another reader.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char *>(picture.data()), std::streamsize(picture.size()));
    }
    return path;
  }

  // The picture through "test<name>" with |properties| ("key=value ...").
  Bytes transformed(const std::string &name, const std::string &properties, int width, int height) {
    // The file is bare pixels without a header, so videoparse has to be told format and size to
    // cut it into frames. The properties are appended as launch syntax; an empty string leaves the
    // element at its defaults.
    pmf::test::CapturePipeline p("filesrc location=" + picture_file(width, height) +
                                 " ! videoparse format=rgba width=" + std::to_string(width) +
                                 " height=" + std::to_string(height) + " ! test" + name + " " +
                                 properties);
    EXPECT_EQ(p.play_to_end(), "");
    const auto buffers = p.buffers();
    // The file holds exactly one frame. Any other number of buffers gives an empty result, which
    // fails the size check of the caller.
    if (buffers.size() != 1)
      return {};
    const PmfBuffer *b = buffers[0].get();
    return Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
  }

  // What the numpy inverse map of |name| makes of the picture; empty when it fails.
  Bytes reference(const std::string &name, const std::string &properties, int width, int height) {
    // numpy is probed with the same interpreter that later runs the script, so a missing module is
    // reported as such and not as a failed transform. It is a failure, not a skip.
    const std::string python = "/usr/bin/python3";
    const pmf::test::ProgramRun probe = run_program({python, "-c", "import numpy"}, {});
    if (probe.exit_status != 0) {
      ADD_FAILURE() << "no numpy for " << python << ": " << probe.err;
      return {};
    }
    const std::string script = dir_.write_file("reference.py", kReference);
    const std::string out = dir_.path("reference.rgba");
    // The order is that of sys.argv in the script: name, width, height, input, output. Everything
    // from the sixth argument on is read as key=value.
    std::vector<std::string> argv = {python,
                                     script,
                                     name,
                                     std::to_string(width),
                                     std::to_string(height),
                                     picture_file(width, height),
                                     out};
    // Each property must be an argument of its own, because the script splits every one at its
    // first '='. Keys left out take the defaults written in the script.
    for (const std::string &word : words(properties))
      argv.push_back(word);
    // The script rounds each mapped position down to a cell. For circle and rotate a position off
    // the picture becomes opaque black; for the others it is clamped to the edge.
    const pmf::test::ProgramRun run = run_program(argv, {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // The output is read only after a clean exit, so a half-written file is not compared.
    return run.exit_status == 0 ? read_file(out) : Bytes();
  }

  // What ffmpeg's |filter| graph makes of the picture; empty when it fails.
  Bytes ffmpeg(const std::string &filter, int width, int height) {
    // Looked up in PATH, unlike python. As with numpy, a missing program fails the test.
    GCharPtr program(g_find_program_in_path("ffmpeg"));
    if (!program) {
      ADD_FAILURE() << "no ffmpeg";
      return {};
    }
    const std::string out = dir_.path("ffmpeg.rgba");
    // Raw video has no header either, so format and size stand before -i to describe the input;
    // the same options after the filter describe the output. Asking for rgba there keeps the
    // result comparable byte by byte.
    const pmf::test::ProgramRun run = run_program(
        {program.get(), "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
         std::to_string(width) + "x" + std::to_string(height), "-i", picture_file(width, height),
         "-filter_complex", filter, "-f", "rawvideo", "-pix_fmt", "rgba", out},
        {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return run.exit_status == 0 ? read_file(out) : Bytes();
  }

  // googletest makes a new fixture object for each test, so the fixed names reference.py,
  // reference.rgba and ffmpeg.rgba do not clash between tests.
  TempDir dir_;
};

// The properties text goes unchanged to both sides, as launch syntax for the element and as
// arguments for the script, so names and values must mean the same in each. Empty compares the
// defaults of the two.
struct MapCase {
  const char *name;
  const char *properties;
  int width, height;
};

// WithParamInterface adds GetParam() to the fixture; each row of kMapCases runs as a test of its
// own.
class InverseMapTest : public TransformTest, public ::testing::WithParamInterface<MapCase> {};

// Compares in both directions: the output must be close to the reference and must not be close to
// the untouched input. An element that passes frames through would fail the second check.
TEST_P(InverseMapTest, EqualsTheNumpyMapWithNearestSampling) {
  const MapCase &c = GetParam();
  const Bytes out = transformed(c.name, c.properties, c.width, c.height);
  const Bytes expected = reference(c.name, c.properties, c.width, c.height);
  // The sizes are asserted first, so that a pipeline or script that gave nothing is reported as
  // that and not as a poor match.
  ASSERT_EQ(out.size(), std::size_t(c.width) * c.height * 4);
  ASSERT_EQ(expected.size(), out.size());
  // Leaves room for positions at the edge of a cell, which rounding can push to either side. Of
  // the 6912 pixels of a 96 x 72 picture at most 69 may differ.
  EXPECT_GE(equal_share(out, expected), 0.99);
  // The limit is this high because many transforms leave most of the picture alone. Tunnel with
  // radius=0.2 at 95 x 71 works within R = 0.2 * hypot(95, 71) / 2, about 11.9 pixels: a disc of
  // some 440 of the 6745 pixels, so about 93 % stays equal.
  EXPECT_LT(equal_share(out, coordinate_picture(c.width, c.height)), 0.99)
      << "the picture is moved";
}

// Every transform with its defaults and with its properties set; odd sizes for some.
const MapCase kMapCases[] = {
    {"circle", "", 96, 72},
    {"circle", "angle=1 spread-angle=3 height=30 radius=0.6 x-center=0.4", 95, 71},
    {"diffuse", "", 96, 72},
    {"diffuse", "scale=10 seed=7", 95, 71},
    {"kaleidoscope", "", 96, 72},
    {"kaleidoscope", "sides=5 angle=0.3 radius=0.4 y-center=0.6", 95, 71},
    {"marble", "", 96, 72},
    {"marble", "x-scale=7 y-scale=11 amplitude=6 turbulence=1 seed=3", 95, 71},
    {"pinch", "", 96, 72},
    {"pinch", "intensity=-0.8 radius=0.9", 95, 71},
    {"rotate", "", 96, 72},
    {"rotate", "angle=-2.5", 95, 71},
    {"sphere", "", 96, 72},
    {"sphere", "refraction=3 radius=0.8 y-center=0.3", 95, 71},
    {"twirl", "", 96, 72},
    {"twirl", "angle=-7 radius=1", 95, 71},
    {"waterripple", "", 96, 72},
    {"waterripple", "amplitude=4 wavelength=9 phase=1.5 radius=0.9", 95, 71},
    {"stretch", "", 96, 72},
    {"stretch", "intensity=-1 radius=0.7", 95, 71},
    {"bulge", "", 96, 72},
    {"bulge", "zoom=10 radius=0.6 x-center=0.7", 95, 71},
    {"tunnel", "", 96, 72},
    {"tunnel", "radius=0.2 x-center=0.3", 95, 71},
    {"square", "", 96, 72},
    {"square", "width=0.8 height=0.3 zoom=5", 95, 71},
    {"mirror", "", 95, 71},
    {"mirror", "mode=right", 95, 71},
    {"mirror", "mode=top", 95, 71},
    {"mirror", "mode=bottom", 95, 71},
};

// Test names must be unique and made of letters, digits and underscores, so the properties are
// left out and the index tells the rows of one transform apart: mirror with mode=right is
// mirror_27.
std::string map_case_name(const ::testing::TestParamInfo<MapCase> &info) {
  return std::string(info.param.name) + "_" + std::to_string(info.index);
}

// The index in each test name is the row's place in kMapCases, so inserting a row renames the
// tests after it.
INSTANTIATE_TEST_SUITE_P(Transforms, InverseMapTest, ::testing::ValuesIn(kMapCases), map_case_name);

// Pairs an element with an ffmpeg graph. The pixel neighbourhood check applies to every case;
// exact adds the demand that the pictures are identical.
struct FfmpegCase {
  const char *element;  // with its properties
  const char *filter;   // the ffmpeg graph that does the same
  int width, height;
  bool exact;  // no pixel differs
};

// A suite apart from the numpy one, so that it can take its own kind of parameter on the same
// fixture.
class FfmpegTest : public TransformTest, public ::testing::WithParamInterface<FfmpegCase> {};

// Both sample the nearest input pixel: the pictures are equal, but where ffmpeg rounds the
// other way at the edge of a turned picture that is not square, each pixel is one that ffmpeg
// has within a pixel of the place.
TEST_P(FfmpegTest, EqualsFfmpegWithinTheSampling) {
  const FfmpegCase &c = GetParam();
  // The first word is the transform's name and the rest are its properties: "mirror mode=top"
  // becomes "mirror" and "mode=top ". The space left at the end does no harm in the pipeline text.
  const std::vector<std::string> element = words(c.element);
  std::string properties;
  for (std::size_t i = 1; i < element.size(); ++i)
    properties += element[i] + " ";
  const Bytes out = transformed(element[0], properties, c.width, c.height);
  const Bytes expected = ffmpeg(c.filter, c.width, c.height);
  ASSERT_EQ(out.size(), std::size_t(c.width) * c.height * 4);
  ASSERT_EQ(expected.size(), out.size());
  // Comparing with 1.0 is reliable here: when all pixels match, a whole number is divided by
  // itself.
  if (c.exact)
    EXPECT_EQ(equal_share(out, expected), 1.0);
  // Accepts a pixel if the same four bytes stand in ffmpeg's picture at most one row and one
  // column away. As the input pixels all differ, a match means the same source pixel, or the same
  // black fill.
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      bool near = false;
      // The bounds keep the 3 x 3 neighbourhood inside the picture; a corner has four candidates,
      // not nine.
      for (int ny = std::max(0, y - 1); ny <= std::min(c.height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(c.width - 1, x + 1); ++nx)
          near = near || std::memcmp(&out[(y * c.width + x) * 4],
                                     &expected[(ny * c.width + nx) * 4], 4) == 0;
      }
      // EXPECT rather than ASSERT, so that one run lists all the misplaced pixels.
      EXPECT_TRUE(near) << x << "," << y;
    }
  }
}

// The mirror graphs crop the half to keep, flip a copy and stack the two, with the flipped copy
// second for left and top and first for right and bottom. Even sizes make the halves whole: 48
// columns, 36 rows. bilinear=0 turns interpolation off. A quarter turn covers a 64 x 64 picture
// fully, but leaves 12 columns uncovered at each side of a 96 x 72 one.
const FfmpegCase kFfmpegCases[] = {
    {"mirror mode=left", "[0]crop=iw/2:ih:0:0,split[a][b];[b]hflip[c];[a][c]hstack", 96, 72, true},
    {"mirror mode=right", "[0]crop=iw/2:ih:iw/2:0,split[a][b];[b]hflip[c];[c][a]hstack", 96, 72,
     true},
    {"mirror mode=top", "[0]crop=iw:ih/2:0:0,split[a][b];[b]vflip[c];[a][c]vstack", 96, 72, true},
    {"mirror mode=bottom", "[0]crop=iw:ih/2:0:ih/2,split[a][b];[b]vflip[c];[c][a]vstack", 96, 72,
     true},
    {"rotate angle=1.5707963267948966", "rotate=PI/2:bilinear=0", 64, 64, true},
    {"rotate angle=1.5707963267948966", "rotate=PI/2:bilinear=0", 96, 72, false},
};

// Cuts the element text at the first space, since spaces and '=' are not allowed in a test name:
// the two rotate rows become rotate_4 and rotate_5. A text without a space is kept whole.
std::string ffmpeg_case_name(const ::testing::TestParamInfo<FfmpegCase> &info) {
  std::string name = info.param.element;
  name = name.substr(0, name.find(' '));
  return name + "_" + std::to_string(info.index);
}

// The generator copies the rows of kFfmpegCases, and each becomes one test with its own directory
// and its own ffmpeg run.
INSTANTIATE_TEST_SUITE_P(Transforms, FfmpegTest, ::testing::ValuesIn(kFfmpegCases),
                         ffmpeg_case_name);

// A new angle between two frames: the first frame is left as it was, the second turned half
// around (the map is rebuilt for it).
TEST_F(TransformTest, PropertyChangedBetweenFramesTakesEffectOnTheNextFrame) {
  constexpr int kWidth = 16, kHeight = 8;
  // "testrotate" exists because SetUpTestSuite registered it. The frames are pushed by hand
  // instead of through a pipeline, which gives a fixed point between them to change the property.
  pmf::test::CheckedElement rotate("testrotate");
  // g_object_set takes variable arguments and cannot convert them, so the angle has to be written
  // as a double; a plain 0 would be passed as an int and misread.
  g_object_set(rotate.element(), "angle", 0.0, nullptr);
  // The masks are signed 32-bit numbers: -16777216 is 0xFF000000. With big-endian order they put
  // red, green, blue and alpha in bytes 0 to 3, the layout of coordinate_picture.
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("video/x-raw-rgb,bpp=32,depth=32,"
                                                      "endianness=4321,red_mask=-16777216,"
                                                      "green_mask=16711680,blue_mask=65280,"
                                                      "alpha_mask=255,width=16,height=8"));
  const Bytes picture = coordinate_picture(kWidth, kHeight);
  ASSERT_EQ(rotate.push(picture.data(), picture.size(), caps.get()), PMF_FLOW_OK);
  // Size and caps stay the same for the second push, so the new angle is the one thing that can
  // make the map change.
  g_object_set(rotate.element(), "angle", G_PI, nullptr);
  ASSERT_EQ(rotate.push(picture.data(), picture.size(), caps.get()), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = rotate.output();
  ASSERT_EQ(out.size(), 2u);
  // Turned by zero, each pixel must come from its own place, so the first output equals the input
  // byte for byte.
  EXPECT_EQ(Bytes(PMF_BUFFER_DATA(out[0]), PMF_BUFFER_DATA(out[0]) + picture.size()), picture);
  const guint8 *turned = PMF_BUFFER_DATA(out[1]);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A half turn takes (x, y) from (15 - x, 7 - y): output pixel (0, 0) is input pixel (15, 7),
      // at byte (7 * 16 + 15) * 4 = 508.
      const std::size_t from = std::size_t((kHeight - 1 - y) * kWidth + (kWidth - 1 - x)) * 4;
      // No tolerance is needed: a half turn carries pixel centres onto pixel centres, 0.5 to 15.5
      // across, so a small error in sine or cosine stays far from the edge of a cell.
      ASSERT_EQ(std::memcmp(turned + (y * kWidth + x) * 4, &picture[from], 4), 0) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace pmf::geometrictransform::test
