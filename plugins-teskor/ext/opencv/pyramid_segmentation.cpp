// Pyramid segmentation: linking through a pyramid, then clustering of touching segments.

#include "plugins-teskor/ext/opencv/pyramid_segmentation.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace pmf::opencv {
namespace {

using Color = std::array<double, 3>;

// Flattens an image into regions of one colour each. An averaging pyramid is built over a padded
// copy, links followed from the top down give every bottom pixel a root, and touching segments of
// similar mean colour are merged by union-find. Each output pixel gets the mean colour of its
// cluster. Both thresholds are compared with a sum of absolute channel differences, the first
// between a pixel and the one above it, the second between segment means.
double distance(const Color &a, const Color &b, int channels) {
  double d = 0;
  for (int c = 0; c < channels; c++)
    d += std::fabs(a[c] - b[c]);
  return d;
}

struct Level {
  int width, height;
  std::vector<Color> color;
  std::vector<int> root;  // index into the roots, for the pixels that root a segment; else -1
};

// Returns the representative of i, the entry that is its own parent, and shortens the path by
// pointing visited entries at their grandparents.
int find(std::vector<int> &parent, int i) {
  while (parent[i] != i)
    i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

void pyramid_segment(const cv::Mat &in, cv::Mat &out, int level, double threshold1,
                     double threshold2) {
  CV_Assert(in.depth() == CV_8U && (in.channels() == 1 || in.channels() == 3));
  CV_Assert(level >= 0 && level <= 16);
  const int channels = in.channels();
  const int block = 1 << level;
  // Sizes are rounded up to a multiple of the block so that every level halves exactly: 100
  // columns at level 4 give 115 / 16 * 16 = 112. The added columns and rows repeat the edge.
  const int width = (in.cols + block - 1) / block * block;
  const int height = (in.rows + block - 1) / block * block;
  cv::Mat padded;
  cv::copyMakeBorder(in, padded, 0, height - in.rows, 0, width - in.cols, cv::BORDER_REPLICATE);

  std::vector<Level> levels(level + 1);
  levels[0] = {width, height, std::vector<Color>(static_cast<std::size_t>(width) * height), {}};
  for (int y = 0; y < height; y++) {
    const uchar *row = padded.ptr<uchar>(y);
    for (int x = 0; x < width; x++) {
      Color &c = levels[0].color[static_cast<std::size_t>(y) * width + x];
      for (int k = 0; k < channels; k++)
        c[k] = row[x * channels + k];
    }
  }
  for (int l = 1; l <= level; l++) {
    const Level &below = levels[l - 1];
    Level &here = levels[l];
    here.width = below.width / 2;
    here.height = below.height / 2;
    here.color.assign(static_cast<std::size_t>(here.width) * here.height, Color{});
    for (int y = 0; y < here.height; y++) {
      for (int x = 0; x < here.width; x++) {
        Color &c = here.color[static_cast<std::size_t>(y) * here.width + x];
        for (int dy = 0; dy < 2; dy++) {
          for (int dx = 0; dx < 2; dx++) {
            const Color &b =
                below.color[static_cast<std::size_t>(2 * y + dy) * below.width + 2 * x + dx];
            for (int k = 0; k < 3; k++)
              c[k] += b[k] / 4;
          }
        }
      }
    }
  }

  // Roots: every top pixel, and every pixel that does not link to the one above it. The root
  // of a bottom pixel is the first root on its way up.
  std::vector<int> root_of;
  int roots = 0;
  std::vector<std::vector<int>> node_root(level + 1);
  // Top first, because a linked pixel copies the root of the pixel above it, which must already be
  // known. With threshold1 at 50, (100, 100, 100) below (110, 120, 130) differs by 60 and becomes
  // a new root.
  for (int l = level; l >= 0; l--) {
    const Level &here = levels[l];
    node_root[l].assign(here.color.size(), -1);
    for (int y = 0; y < here.height; y++) {
      for (int x = 0; x < here.width; x++) {
        const std::size_t i = static_cast<std::size_t>(y) * here.width + x;
        if (l < level) {
          const Level &up = levels[l + 1];
          const std::size_t p = static_cast<std::size_t>(y / 2) * up.width + x / 2;
          if (distance(here.color[i], up.color[p], channels) <= threshold1) {
            node_root[l][i] = node_root[l + 1][p];
            continue;
          }
        }
        node_root[l][i] = roots++;
      }
    }
  }
  root_of = node_root[0];

  // Mean colours of the segments, then clusters of touching, similar segments.
  std::vector<Color> sum(roots, Color{});
  std::vector<double> count(roots, 0);
  for (std::size_t i = 0; i < root_of.size(); i++) {
    for (int k = 0; k < 3; k++)
      sum[root_of[i]][k] += levels[0].color[i][k];
    count[root_of[i]]++;
  }
  std::vector<Color> mean(roots);
  // A root owns no bottom pixels when everything beneath it broke away; its mean is then set to 0
  // to avoid dividing by a zero count.
  for (int r = 0; r < roots; r++) {
    for (int k = 0; k < 3; k++)
      mean[r][k] = count[r] > 0 ? sum[r][k] / count[r] : 0;
  }
  std::vector<int> parent(roots);
  std::iota(parent.begin(), parent.end(), 0);
  // Compares the means of the original segments, not of the clusters so far, so similarity can
  // chain: single-channel greys 0, 50 and 100 side by side form one cluster at threshold 60,
  // though the outer two differ by 100.
  const auto join = [&](int a, int b) {
    if (a == b || count[a] == 0 || count[b] == 0 ||
        distance(mean[a], mean[b], channels) > threshold2)
      return;
    parent[find(parent, a)] = find(parent, b);
  };
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      if (x + 1 < width)
        join(root_of[i], root_of[i + 1]);
      if (y + 1 < height)
        join(root_of[i], root_of[i + width]);
    }
  }
  // Sums and counts are added instead of means, so each segment weighs by its pixels: three of
  // value 10 and one of 50 give 80 / 4 = 20.
  std::vector<Color> cluster_sum(roots, Color{});
  std::vector<double> cluster_count(roots, 0);
  for (int r = 0; r < roots; r++) {
    const int c = find(parent, r);
    for (int k = 0; k < 3; k++)
      cluster_sum[c][k] += sum[r][k];
    cluster_count[c] += count[r];
  }

  // Memory the caller supplied is kept when its size and type already match the input.
  out.create(in.size(), in.type());
  for (int y = 0; y < in.rows; y++) {
    uchar *row = out.ptr<uchar>(y);
    for (int x = 0; x < in.cols; x++) {
      // Only the original area is written, but the index uses the padded width because root_of
      // covers the padded image. The count cannot be 0 here, as this pixel belongs to the cluster.
      const int c = find(parent, root_of[static_cast<std::size_t>(y) * width + x]);
      for (int k = 0; k < channels; k++)
        row[x * channels + k] = cv::saturate_cast<uchar>(cluster_sum[c][k] / cluster_count[c]);
    }
  }
}

}  // namespace pmf::opencv
