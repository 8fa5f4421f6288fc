// The Haar evaluator on tiny cascades with hand-worked numbers (a stump, a two-node tree, a
// tilted feature), the loader's refusals of what it cannot run, and the grouping of hits.

#include "plugins-teskor/ext/opencv/haar_cascade.h"

#include "tests/support/pmf_case_name.h"

#include <gtest/gtest.h>

#include <string>

namespace pmf::opencv::test {
namespace {

// A cascade with a 4 x 4 window, the |features| and |stages| given as their XML.
std::string cascade_xml(const std::string &stages, const std::string &features,
                        const char *type = "opencv-cascade-classifier",
                        const char *feature_type = "HAAR") {
  return std::string("<?xml version=\"1.0\"?>\n<opencv_storage>\n<cascade type_id=\"") + type +
         "\"><stageType>BOOST</stageType><featureType>" + feature_type +
         "</featureType><height>4</height><width>4</width><stageNum>1</stageNum><stages>" + stages +
         "</stages><features>" + features + "</features></cascade></opencv_storage>\n";
}

std::string stage(const char *threshold, const char *nodes, const char *leaves) {
  return std::string("<_><maxWeakCount>1</maxWeakCount><stageThreshold>") + threshold +
         "</stageThreshold><weakClassifiers><_><internalNodes>" + nodes +
         "</internalNodes><leafValues>" + leaves + "</leafValues></_></weakClassifiers></_>";
}

std::string feature(const char *rects, int tilted = 0) {
  return std::string("<_><rects>") + rects + "</rects><tilted>" + std::to_string(tilted) +
         "</tilted></_>";
}

// Feature 0: top half minus bottom half; feature 1: right half minus left half.
const std::string kHalves =
    feature("<_>0 0 4 2 1.</_><_>0 2 4 2 -1.</_>") + feature("<_>0 0 2 4 -1.</_><_>2 0 2 4 1.</_>");

// 0 around a 2 x 2 core of 10 20 / 30 40. The inner area (the core) has sum 100 and squares
// 3000: the norm is sqrt(4 x 3000 - 100^2) = sqrt(2000).
cv::Mat core_image() {
  cv::Mat image = cv::Mat::zeros(4, 4, CV_8UC1);
  image.at<uchar>(1, 1) = 10;
  image.at<uchar>(1, 2) = 20;
  image.at<uchar>(2, 1) = 30;
  image.at<uchar>(2, 2) = 40;
  return image;
}

HaarCascade parse(const std::string &xml) {
  std::string error;
  auto cascade = parse_haar_cascade(xml, &error);
  EXPECT_TRUE(cascade) << error;
  return cascade ? *cascade : HaarCascade{};
}

TEST(HaarCascade, AStumpComparesTheNormalisedFeature) {
  // Feature 0: 30 - 70 = -40, normalised -40 / sqrt(2000) = -0.894: below -0.5, left leaf.
  const HaarCascade c = parse(cascade_xml(stage("0.2", "0 -1 0 -0.5", "0.25 -0.75"), kHalves));
  const HaarImage image(core_image());
  EXPECT_NEAR(image.feature_value(c, c.features[0], 0, 0), -40 / std::sqrt(2000.0), 1e-6);
  EXPECT_NEAR(*image.stage_sum(c, 0, 0, 0), 0.25, 1e-6);
  EXPECT_TRUE(image.passes(c, 0, 0));
  // Above the threshold: the right leaf, and the stage fails.
  const HaarCascade above = parse(cascade_xml(stage("0.2", "0 -1 0 -0.9", "0.25 -0.75"), kHalves));
  EXPECT_NEAR(*image.stage_sum(above, 0, 0, 0), -0.75, 1e-6);
  EXPECT_FALSE(image.passes(above, 0, 0));
}

TEST(HaarCascade, ATreeWalksToItsLeaf) {
  // Node 0 (feature 0, -0.894 < -0.5) goes to node 1; feature 1 is 60 - 40 = 20, normalised
  // 0.447, not below 0.3: leaf 2.
  const HaarCascade c =
      parse(cascade_xml(stage("-1", "1 -1 0 -0.5 0 -2 1 0.3", "0.5 0.9 -0.4"), kHalves));
  const HaarImage image(core_image());
  EXPECT_NEAR(image.feature_value(c, c.features[1], 0, 0), 20 / std::sqrt(2000.0), 1e-6);
  EXPECT_NEAR(*image.stage_sum(c, 0, 0, 0), -0.4, 1e-6);
  EXPECT_TRUE(image.passes(c, 0, 0));
  // A later stage is not reached when the first fails.
  const HaarCascade two = parse(cascade_xml(
      stage("0", "1 -1 0 -0.5 0 -2 1 0.3", "0.5 0.9 -0.4") + stage("0", "0 -1 0 0", "1 1"),
      kHalves));
  EXPECT_FALSE(image.stage_sum(two, 1, 0, 0).has_value());
}

TEST(HaarCascade, ATiltedFeatureSumsItsDiamond) {
  // On 1..16 row by row: the tilted rectangle (2, 0, 2, 2) holds the pixels (1, 0), (0..2, 1),
  // (0..2, 2) and (1, 3): 2 + 5 + 6 + 7 + 9 + 10 + 11 + 14 = 64; (2, 0, 1, 1) holds (1, 0) and
  // (1, 1): 8. The feature -64 + 4 x 8 = -32; the core 6 7 / 10 11 has sum 34 and squares 306,
  // so the norm is sqrt(4 x 306 - 34^2) = sqrt(68).
  cv::Mat image(4, 4, CV_8UC1);
  for (int i = 0; i < 16; i++)
    image.at<uchar>(i / 4, i % 4) = static_cast<uchar>(i + 1);
  const HaarCascade c = parse(cascade_xml(stage("0", "0 -1 0 -3.0", "1 -1"),
                                          feature("<_>2 0 2 2 -1.</_><_>2 0 1 1 4.</_>", 1)));
  const HaarImage sums(image);
  EXPECT_NEAR(sums.feature_value(c, c.features[0], 0, 0), -32 / std::sqrt(68.0), 1e-6);
  EXPECT_NEAR(*sums.stage_sum(c, 0, 0, 0), 1, 1e-6);
}

struct RefusalCase {
  const char *name;
  std::string xml;
  const char *reason;  // part of the reason given
};

class HaarCascadeRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HaarCascadeRefusalTest, RefusesWithAReason) {
  const RefusalCase &c = GetParam();
  std::string error;
  EXPECT_FALSE(parse_haar_cascade(c.xml, &error).has_value());
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

const std::string kStump = stage("0", "0 -1 0 0", "1 -1");

INSTANTIATE_TEST_SUITE_P(
    Files, HaarCascadeRefusalTest,
    ::testing::Values(
        RefusalCase{"OldFormat",
                    "<opencv_storage><haarcascade_frontalface type_id=\"opencv-haar-classifier\">"
                    "<size>24 24</size></haarcascade_frontalface></opencv_storage>",
                    "old cascade format"},
        RefusalCase{"Lbp", cascade_xml(kStump, kHalves, "opencv-cascade-classifier", "LBP"),
                    "HAAR"},
        RefusalCase{"NotXml", "<opencv_storage><cascade", "XML"}, RefusalCase{"Empty", "", "XML"},
        RefusalCase{"FeatureOutOfRange", cascade_xml(stage("0", "0 -1 7 0", "1 -1"), kHalves),
                    "stage 0"},
        RefusalCase{"LeafOutOfRange", cascade_xml(stage("0", "0 -5 0 0", "1 -1"), kHalves),
                    "stage 0"},
        RefusalCase{"NodeLoop", cascade_xml(stage("0", "1 -1 0 0 1 0 1 0", "1 -1"), kHalves),
                    "stage 0"},
        RefusalCase{"NotANumber", cascade_xml(stage("0", "0 -1 0 zero", "1 -1"), kHalves),
                    "stage 0"},
        RefusalCase{"RectOutsideWindow",
                    cascade_xml(kStump, feature("<_>0 0 5 2 1.</_><_>0 2 4 2 -1.</_>")),
                    "feature 0"},
        RefusalCase{"TiltedOutsideWindow",
                    cascade_xml(kStump, feature("<_>0 0 2 2 1.</_><_>2 0 1 1 -1.</_>", 1)),
                    "feature 0"},
        RefusalCase{"OneRect", cascade_xml(kStump, feature("<_>0 0 4 2 1.</_>")), "feature 0"},
        RefusalCase{"NoStages", cascade_xml("", kHalves), "no stages"}),
    pmf::test::CaseName());

TEST(HaarCascade, LoadsTheCascadesOpencvDataInstalls) {
  for (const char *name : {"haarcascade_frontalface_default.xml", "haarcascade_eye.xml",
                           "haarcascade_eye_tree_eyeglasses.xml"}) {
    std::string error;
    const auto c = load_haar_cascade(std::string(PMF_OPENCV_CASCADE_DIR) + "/" + name, &error);
    ASSERT_TRUE(c) << name << ": " << error;
    EXPECT_GT(c->stages.size(), 10u);
  }
  std::string error;
  EXPECT_FALSE(load_haar_cascade("/nonexistent/cascade.xml", &error));
  EXPECT_FALSE(error.empty());
}

TEST(HaarCascade, GroupsNeighboursIntoTheirMean) {
  const std::vector<cv::Rect> hits = {{100, 100, 40, 40}, {102, 101, 40, 40}, {98, 99, 42, 42},
                                      {101, 100, 40, 40}, {300, 50, 30, 30},  {301, 51, 30, 30}};
  // Four neighbours pass "more than 3"; the pair does not.
  // Means rounded half to even: x 100.25, width 40.5.
  EXPECT_EQ(group_rectangles(hits, 3), (std::vector<cv::Rect>{{100, 100, 40, 40}}));
  EXPECT_EQ(group_rectangles(hits, 1).size(), 2u);
  EXPECT_EQ(group_rectangles(hits, 0), hits);
  // A weak group inside a strong one goes.
  std::vector<cv::Rect> nested = hits;
  nested.insert(nested.end(), {{110, 110, 20, 20}, {111, 110, 20, 20}});
  EXPECT_EQ(group_rectangles(nested, 1).size(), 2u);
}

}  // namespace
}  // namespace pmf::opencv::test
