/* Viola-Jones object detection with Haar cascades as opencv-data installs them (XML of type
 * "opencv-cascade-classifier": BOOST stages of stumps or small trees over weighted rectangle
 * features, some tilted by 45 degrees).
 *
 * A window's feature values are divided by the window's standard deviation times its inner
 * area (the window less a one-pixel border); a tree's node goes left when the value is below
 * the node's threshold; a stage passes when the sum of its trees' leaves reaches the stage's
 * threshold. Detection runs every stage over windows of the cascade's size on a pyramid of the
 * image scaled down by the scale factor (every second position while the scale is at most 2,
 * and past a window the first stage refuses the next position is skipped too),
 * skips windows smaller than the minimum size and, with Canny pruning, windows without an edge,
 * and groups the hits: rectangles whose sides lie within a fifth of their size of each other
 * form one group, groups of more than "min neighbours" hits give their mean rectangle, and a
 * group inside a much stronger one is dropped.
 *
 * The loader reads untrusted files: anything that is not a well-formed cascade of this kind is
 * refused with a reason (the old format and LBP cascades among them). */
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pmf::opencv {

struct HaarRect {
  int x, y, width, height;
  float weight;
};

struct HaarFeature {
  std::vector<HaarRect> rects;  // 2 or 3
  bool tilted = false;
};

// One node of a tree: the value of |feature| below |threshold| goes to |left|, else |right|;
// a child above 0 is a node index, 0 or below the leaf at its negation.
struct HaarNode {
  int feature;
  float threshold;
  int left, right;
};

struct HaarTree {
  std::vector<HaarNode> nodes;
  std::vector<float> leaves;
};

struct HaarStage {
  float threshold;
  std::vector<HaarTree> trees;
};

struct HaarCascade {
  int width = 0, height = 0;  // the window
  std::vector<HaarStage> stages;
  std::vector<HaarFeature> features;
};

// The cascade in |xml|; none with |error| set when it is not one this evaluator runs.
std::optional<HaarCascade> parse_haar_cascade(std::string_view xml, std::string *error);
std::optional<HaarCascade> load_haar_cascade(const std::string &path, std::string *error);

// The sums of one grey image a cascade is evaluated on.
class HaarImage {
 public:
  explicit HaarImage(const cv::Mat &grey);  // 8-bit, one channel

  // The sum of the stage |stage|'s leaves for the window at (x, y), and whether every stage
  // before it passed (the sums of a stage that is not reached are not computed: nullopt).
  std::optional<double> stage_sum(const HaarCascade &cascade, std::size_t stage, int x,
                                  int y) const;
  // Whether the window at (x, y) passes every stage.
  bool passes(const HaarCascade &cascade, int x, int y) const;
  // The first stage the window at (x, y) fails, or -1.
  int first_failed_stage(const HaarCascade &cascade, int x, int y) const;
  // The normalised value of |feature| for the window at (x, y).
  double feature_value(const HaarCascade &cascade, const HaarFeature &feature, int x, int y) const;

 private:
  // A feature's rectangles as offsets into the sums from a window's top left corner.
  struct Offsets {
    int p[3][4];
    float weight[3];
    int count;
    bool tilted;
  };

  // The cascade laid out in evaluation order: every node with its feature's offsets, the trees
  // of a stage one after the other, so that a window's walk reads memory in sequence.
  struct FlatNode {
    Offsets feature;
    float threshold;
    int left, right;  // as in HaarNode
  };
  struct FlatTree {
    std::size_t first_node, first_leaf;
  };
  struct FlatStage {
    float threshold;
    std::size_t first_tree, end_tree;
  };

  double inverse_norm(const HaarCascade &cascade, int x, int y) const;
  double tree_value(const FlatTree &tree, const int *sum, const int *tilted, double inv) const;
  double stage_total(const FlatStage &stage, const int *sum, const int *tilted, double inv) const;
  double raw_value(const Offsets &feature, const int *sum, const int *tilted) const;
  // The offsets of |cascade|'s features and its flat layout, made on first use.
  const std::vector<Offsets> &offsets(const HaarCascade &cascade) const;

  cv::Mat sum_, sqsum_, tilted_;
  mutable const HaarCascade *offsets_of_ = nullptr;
  mutable std::vector<Offsets> offsets_;
  mutable std::vector<FlatNode> nodes_;
  mutable std::vector<float> leaves_;
  mutable std::vector<FlatTree> trees_;
  mutable std::vector<FlatStage> stages_;
};

struct HaarDetectParams {
  double scale_factor = 1.1;
  int min_neighbors = 3;
  bool canny_pruning = false;
  cv::Size min_size{0, 0};
};

std::vector<cv::Rect> haar_detect(const HaarCascade &cascade, const cv::Mat &grey,
                                  const HaarDetectParams &params);
// |rects| grouped as described above; with min_neighbors 0 or less they stay as they are.
std::vector<cv::Rect> group_rectangles(const std::vector<cv::Rect> &rects, int min_neighbors);

}  // namespace pmf::opencv
