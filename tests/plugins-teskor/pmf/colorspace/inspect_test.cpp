// pmf-inspect-0.10 describes the colorspace element and its module.

#include "tests/support/pmf_test_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

// Runs the program named by PMF_TEST_INSPECT with the argument "colorspace" and checks its exit
// status and captured output. Each expected text is looked up separately as a substring, so
// neither their order nor the text between them matters, while tabs, padding and line ends inside
// a text must match exactly.
TEST(ColorspaceInspect, ShowsTheElementAndItsModule) {
  pmf::test::ProgramRun run = pmf::test::run_program({PMF_TEST_INSPECT, "colorspace"}, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // EXPECT_THAT lets the loop go on after a miss, so one run reports every text that is absent.
  for (const char *text :
       {"  Long name:\t Colorspace converter\n", "  Class:\tFilter/Converter/Video\n",
        "  Description:\tConverts video from one colorspace to another\n", "  Rank:\t\tnone (0)\n",
        "  Name                 colorspace\n", "  Description          Colorspace conversion\n",
        "  Version              0.10.22.1\n", "  License              LGPL\n",
        "  Source module        pmf-plugins-teskor\n", "  Source release date  2012-01-14T20:54Z\n",
        "+----PmfVideoFilter\n", "SRC template: 'src'", "SINK template: 'sink'",
        "format: { I420, NV12", "dither              : Apply dithering while converting\n",
        "Enum \"PmfColorspaceDitherMethod\" Default: 0, \"none\"",
        "(1): verterr          - Vertical error propogation", "(2): halftone         - Half-tone"})
    EXPECT_THAT(run.out, HasSubstr(text));
}

}  // namespace
