// Haar cascades: the XML reader, window evaluation, the scale pyramid and grouping.

#include "plugins-teskor/ext/opencv/haar_cascade.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace pmf::opencv {
namespace {

// Limits that keep a hostile file from costing much.
constexpr int kMaxDepth = 16;
constexpr int kMaxWindow = 1024;
constexpr std::size_t kMaxFileSize = 64 << 20;
constexpr double kStageEpsilon = 1e-5;

struct XmlNode {
  std::string name;
  std::string text;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::string type_id;

  const XmlNode *child(const char *n) const {
    for (const auto &c : children) {
      if (c->name == n)
        return c.get();
    }
    return nullptr;
  }
};

struct XmlBuilder {
  XmlNode root;
  std::vector<XmlNode *> open{&root};
};

void start_element(GMarkupParseContext *, const gchar *name, const gchar **attribute_names,
                   const gchar **attribute_values, gpointer data, GError **error) noexcept {
  auto *b = static_cast<XmlBuilder *>(data);
  if (b->open.size() > kMaxDepth) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "nested too deeply");
    return;
  }
  auto node = std::make_unique<XmlNode>();
  node->name = name;
  for (int i = 0; attribute_names[i]; i++) {
    if (std::strcmp(attribute_names[i], "type_id") == 0)
      node->type_id = attribute_values[i];
  }
  XmlNode *raw = node.get();
  b->open.back()->children.push_back(std::move(node));
  b->open.push_back(raw);
}

void end_element(GMarkupParseContext *, const gchar *, gpointer data, GError **) noexcept {
  auto *b = static_cast<XmlBuilder *>(data);
  if (b->open.size() > 1)
    b->open.pop_back();
}

void text(GMarkupParseContext *, const gchar *t, gsize len, gpointer data, GError **) noexcept {
  auto *b = static_cast<XmlBuilder *>(data);
  b->open.back()->text.append(t, len);
}

// The numbers of |text|; none when one does not read.
std::optional<std::vector<double>> numbers(const std::string &text) {
  std::vector<double> out;
  const char *p = text.c_str();
  while (true) {
    while (g_ascii_isspace(*p))
      p++;
    if (!*p)
      return out;
    char *end = nullptr;
    const double v = g_ascii_strtod(p, &end);
    if (end == p || !std::isfinite(v))
      return std::nullopt;
    out.push_back(v);
    p = end;
  }
}

std::optional<int> integer(const XmlNode *node) {
  if (!node)
    return std::nullopt;
  auto v = numbers(node->text);
  if (!v || v->size() != 1 || (*v)[0] != std::floor((*v)[0]) || std::fabs((*v)[0]) > 1e9)
    return std::nullopt;
  return static_cast<int>((*v)[0]);
}

std::string trimmed(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos)
    return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool is_int(double v) {
  return v == std::floor(v) && std::fabs(v) < 1e9;
}

std::optional<HaarCascade> fail(std::string *error, const std::string &why) {
  if (error)
    *error = why;
  return std::nullopt;
}

std::optional<HaarFeature> read_feature(const XmlNode &node, int width, int height) {
  const XmlNode *rects = node.child("rects");
  if (!rects || rects->children.size() < 2 || rects->children.size() > 3)
    return std::nullopt;
  HaarFeature f;
  if (const XmlNode *tilted = node.child("tilted")) {
    const auto t = integer(tilted);
    if (!t || (*t != 0 && *t != 1))
      return std::nullopt;
    f.tilted = *t == 1;
  }
  for (const auto &r : rects->children) {
    const auto v = numbers(r->text);
    if (!v || v->size() != 5 || !is_int((*v)[0]) || !is_int((*v)[1]) || !is_int((*v)[2]) ||
        !is_int((*v)[3]))
      return std::nullopt;
    HaarRect rect{static_cast<int>((*v)[0]), static_cast<int>((*v)[1]), static_cast<int>((*v)[2]),
                  static_cast<int>((*v)[3]), static_cast<float>((*v)[4])};
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0)
      return std::nullopt;
    // Upright: inside the window. Tilted: corners (x, y), (x + w, y + w), (x - h, y + h) and
    // (x + w - h, y + w + h) inside it.
    const bool inside = f.tilted ? rect.x - rect.height >= 0 && rect.x + rect.width <= width &&
                                       rect.y + rect.width + rect.height <= height
                                 : rect.x + rect.width <= width && rect.y + rect.height <= height;
    if (!inside)
      return std::nullopt;
    f.rects.push_back(rect);
  }
  return f;
}

std::optional<HaarTree> read_tree(const XmlNode &node, std::size_t features) {
  const XmlNode *internal = node.child("internalNodes");
  const XmlNode *leaves = node.child("leafValues");
  if (!internal || !leaves)
    return std::nullopt;
  const auto n = numbers(internal->text);
  const auto l = numbers(leaves->text);
  if (!n || !l || n->empty() || n->size() % 4 != 0 || l->empty())
    return std::nullopt;
  HaarTree tree;
  for (double v : *l)
    tree.leaves.push_back(static_cast<float>(v));
  const int count = static_cast<int>(n->size() / 4);
  for (int i = 0; i < count; i++) {
    const double *v = n->data() + 4 * i;
    if (!is_int(v[0]) || !is_int(v[1]) || !is_int(v[2]))
      return std::nullopt;
    HaarNode node_{static_cast<int>(v[2]), static_cast<float>(v[3]), static_cast<int>(v[0]),
                   static_cast<int>(v[1])};
    if (node_.feature < 0 || static_cast<std::size_t>(node_.feature) >= features)
      return std::nullopt;
    // Children come after their parent, so that every walk ends.
    for (int child : {node_.left, node_.right}) {
      if (child > 0 ? child <= i || child >= count
                    : static_cast<std::size_t>(-static_cast<long>(child)) >= tree.leaves.size())
        return std::nullopt;
    }
    tree.nodes.push_back(node_);
  }
  return tree;
}

}  // namespace

std::optional<HaarCascade> parse_haar_cascade(std::string_view xml, std::string *error) {
  if (xml.size() > kMaxFileSize)
    return fail(error, "the file is too large");
  XmlBuilder builder;
  const GMarkupParser parser{start_element, end_element, text, nullptr, nullptr};
  GMarkupParseContext *context =
      g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &builder, nullptr);
  GError *markup_error = nullptr;
  const bool parsed = g_markup_parse_context_parse(
                          context, xml.data(), static_cast<gssize>(xml.size()), &markup_error) &&
                      g_markup_parse_context_end_parse(context, &markup_error);
  g_markup_parse_context_free(context);
  if (!parsed) {
    const std::string why = std::string("not well-formed XML: ") + markup_error->message;
    g_error_free(markup_error);
    return fail(error, why);
  }
  const XmlNode *storage = builder.root.child("opencv_storage");
  if (!storage || storage->children.empty())
    return fail(error, "no opencv_storage element with a cascade");
  const XmlNode *root = storage->children.front().get();
  if (root->type_id == "opencv-haar-classifier")
    return fail(error, "the old cascade format is not supported");
  const XmlNode *cascade_node = storage->child("cascade");
  if (!cascade_node || cascade_node->type_id != "opencv-cascade-classifier")
    return fail(error, "no cascade of type opencv-cascade-classifier");
  const XmlNode *stage_type = cascade_node->child("stageType");
  if (!stage_type || trimmed(stage_type->text) != "BOOST")
    return fail(error, "only BOOST stages are supported");
  const XmlNode *feature_type = cascade_node->child("featureType");
  if (!feature_type || trimmed(feature_type->text) != "HAAR")
    return fail(error, "only HAAR features are supported");

  HaarCascade cascade;
  const auto width = integer(cascade_node->child("width"));
  const auto height = integer(cascade_node->child("height"));
  if (!width || !height || *width < 3 || *height < 3 || *width > kMaxWindow || *height > kMaxWindow)
    return fail(error, "no usable window size");
  cascade.width = *width;
  cascade.height = *height;

  const XmlNode *features = cascade_node->child("features");
  if (!features || features->children.empty())
    return fail(error, "no features");
  for (const auto &f : features->children) {
    auto feature = read_feature(*f, cascade.width, cascade.height);
    if (!feature)
      return fail(error, "feature " + std::to_string(cascade.features.size()) + " is malformed");
    cascade.features.push_back(std::move(*feature));
  }

  const XmlNode *stages = cascade_node->child("stages");
  if (!stages || stages->children.empty())
    return fail(error, "no stages");
  for (const auto &s : stages->children) {
    const std::string which = "stage " + std::to_string(cascade.stages.size());
    const XmlNode *threshold = s->child("stageThreshold");
    const XmlNode *weak = s->child("weakClassifiers");
    const auto t = threshold ? numbers(threshold->text) : std::nullopt;
    if (!t || t->size() != 1 || !weak || weak->children.empty())
      return fail(error, which + " is malformed");
    HaarStage stage{static_cast<float>((*t)[0]), {}};
    for (const auto &w : weak->children) {
      auto tree = read_tree(*w, cascade.features.size());
      if (!tree)
        return fail(error, which + " has a malformed classifier");
      stage.trees.push_back(std::move(*tree));
    }
    cascade.stages.push_back(std::move(stage));
  }
  return cascade;
}

std::optional<HaarCascade> load_haar_cascade(const std::string &path, std::string *error) {
  gchar *contents = nullptr;
  gsize length = 0;
  GError *read_error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &read_error)) {
    const std::string why = read_error->message;
    g_error_free(read_error);
    return fail(error, why);
  }
  auto cascade = parse_haar_cascade(std::string_view(contents, length), error);
  g_free(contents);
  return cascade;
}

HaarImage::HaarImage(const cv::Mat &grey) {
  cv::integral(grey, sum_, sqsum_, tilted_, CV_32S, CV_64F);
}

double HaarImage::inverse_norm(const HaarCascade &c, int x, int y) const {
  // The window less a one-pixel border.
  const int x0 = x + 1, y0 = y + 1, x1 = x + c.width - 1, y1 = y + c.height - 1;
  const double area = static_cast<double>(c.width - 2) * (c.height - 2);
  const double s = static_cast<double>(sum_.at<int>(y1, x1)) - sum_.at<int>(y0, x1) -
                   sum_.at<int>(y1, x0) + sum_.at<int>(y0, x0);
  const double sq = sqsum_.at<double>(y1, x1) - sqsum_.at<double>(y0, x1) -
                    sqsum_.at<double>(y1, x0) + sqsum_.at<double>(y0, x0);
  const double nf = area * sq - s * s;
  return 1.0 / (nf > 0 ? std::sqrt(nf) : 1.0);
}

const std::vector<HaarImage::Offsets> &HaarImage::offsets(const HaarCascade &c) const {
  if (offsets_of_ == &c)
    return offsets_;
  const int step = static_cast<int>(sum_.step1());
  offsets_.clear();
  for (const HaarFeature &f : c.features) {
    Offsets o{};
    o.count = static_cast<int>(f.rects.size());
    o.tilted = f.tilted;
    for (int i = 0; i < o.count; i++) {
      const HaarRect &r = f.rects[i];
      o.weight[i] = r.weight;
      if (f.tilted) {
        o.p[i][0] = r.x + step * r.y;
        o.p[i][1] = r.x - r.height + step * (r.y + r.height);
        o.p[i][2] = r.x + r.width + step * (r.y + r.width);
        o.p[i][3] = r.x + r.width - r.height + step * (r.y + r.width + r.height);
      } else {
        o.p[i][0] = r.x + step * r.y;
        o.p[i][1] = r.x + r.width + step * r.y;
        o.p[i][2] = r.x + step * (r.y + r.height);
        o.p[i][3] = r.x + r.width + step * (r.y + r.height);
      }
    }
    offsets_.push_back(o);
  }
  nodes_.clear();
  leaves_.clear();
  trees_.clear();
  stages_.clear();
  for (const HaarStage &stage : c.stages) {
    stages_.push_back({stage.threshold, trees_.size(), trees_.size() + stage.trees.size()});
    for (const HaarTree &tree : stage.trees) {
      trees_.push_back({nodes_.size(), leaves_.size()});
      for (const HaarNode &node : tree.nodes)
        nodes_.push_back({offsets_[static_cast<std::size_t>(node.feature)], node.threshold,
                          node.left, node.right});
      leaves_.insert(leaves_.end(), tree.leaves.begin(), tree.leaves.end());
    }
  }
  offsets_of_ = &c;
  return offsets_;
}

// Inlined into the tree walk, the innermost loop of every search.
[[gnu::always_inline]] inline double HaarImage::raw_value(const Offsets &f, const int *sum,
                                                          const int *tilted) const {
  const int *base = f.tilted ? tilted : sum;
  double value = 0;
  for (int i = 0; i < f.count; i++) {
    const int *p = f.p[i];
    value += f.weight[i] * static_cast<double>(base[p[0]] - base[p[1]] - base[p[2]] + base[p[3]]);
  }
  return value;
}

double HaarImage::feature_value(const HaarCascade &c, const HaarFeature &f, int x, int y) const {
  const std::size_t index = static_cast<std::size_t>(&f - c.features.data());
  return raw_value(offsets(c)[index], &sum_.at<int>(y, x), &tilted_.at<int>(y, x)) *
         inverse_norm(c, x, y);
}

[[gnu::always_inline]] inline double HaarImage::tree_value(const FlatTree &tree, const int *sum,
                                                           const int *tilted, double inv) const {
  std::size_t at = 0;
  while (true) {
    const FlatNode &node = nodes_[tree.first_node + at];
    const double v = raw_value(node.feature, sum, tilted) * inv;
    const int next = v < node.threshold ? node.left : node.right;
    if (next <= 0)
      return leaves_[tree.first_leaf + static_cast<std::size_t>(-next)];
    at = static_cast<std::size_t>(next);
  }
}

// The sum of |stage|'s leaves for a window, tree by tree.
[[gnu::always_inline]] inline double HaarImage::stage_total(const FlatStage &stage, const int *sum,
                                                            const int *tilted, double inv) const {
  double total = 0;
  for (std::size_t t = stage.first_tree; t < stage.end_tree; t++)
    total += tree_value(trees_[t], sum, tilted, inv);
  return total;
}

std::optional<double> HaarImage::stage_sum(const HaarCascade &c, std::size_t stage, int x,
                                           int y) const {
  offsets(c);
  const int *sum = &sum_.at<int>(y, x), *tilted = &tilted_.at<int>(y, x);
  const double inv = inverse_norm(c, x, y);
  for (std::size_t s = 0; s < stages_.size(); s++) {
    const double total = stage_total(stages_[s], sum, tilted, inv);
    if (s == stage)
      return total;
    if (total < stages_[s].threshold - kStageEpsilon)
      return std::nullopt;
  }
  return std::nullopt;
}

int HaarImage::first_failed_stage(const HaarCascade &c, int x, int y) const {
  offsets(c);
  const int *sum = &sum_.at<int>(y, x), *tilted = &tilted_.at<int>(y, x);
  const double inv = inverse_norm(c, x, y);
  for (std::size_t s = 0; s < stages_.size(); s++) {
    if (stage_total(stages_[s], sum, tilted, inv) < stages_[s].threshold - kStageEpsilon)
      return static_cast<int>(s);
  }
  return -1;
}

bool HaarImage::passes(const HaarCascade &c, int x, int y) const {
  return first_failed_stage(c, x, y) < 0;
}

namespace {

// The windows of |cascade| that pass on |grey| scaled down by |factor|, as rectangles of |grey|,
// in raster order.
std::vector<cv::Rect> search_scale(const HaarCascade &cascade, const cv::Mat &grey, double factor,
                                   const HaarDetectParams &params) {
  std::vector<cv::Rect> hits;
  const cv::Size window(cvRound(cascade.width * factor), cvRound(cascade.height * factor));
  const cv::Size scaled(cvRound(grey.cols / factor), cvRound(grey.rows / factor));
  cv::Mat image;
  if (factor == 1)
    image = grey;
  else
    cv::resize(grey, image, scaled, 0, 0, cv::INTER_LINEAR);
  const HaarImage sums(image);
  cv::Mat edge_sum;
  if (params.canny_pruning) {
    cv::Mat edges;
    cv::Canny(image, edges, 0, 50, 3);
    cv::integral(edges, edge_sum, CV_32S);
  }
  const int step = factor > 2 ? 1 : 2;
  for (int y = 0; y + cascade.height <= image.rows; y += step) {
    for (int x = 0; x + cascade.width <= image.cols; x += step) {
      if (params.canny_pruning) {
        const int x1 = x + cascade.width, y1 = y + cascade.height;
        const int edge = edge_sum.at<int>(y1, x1) - edge_sum.at<int>(y, x1) -
                         edge_sum.at<int>(y1, x) + edge_sum.at<int>(y, x);
        if (edge < 100)
          continue;
      }
      if (sums.passes(cascade, x, y))
        hits.emplace_back(cvRound(x * factor), cvRound(y * factor), window.width, window.height);
    }
  }
  return hits;
}

}  // namespace

std::vector<cv::Rect> haar_detect(const HaarCascade &cascade, const cv::Mat &grey,
                                  const HaarDetectParams &params) {
  // The scales of the pyramid, smallest factor first.
  std::vector<double> factors;
  const double scale = std::max(params.scale_factor, 1.0001);
  for (double factor = 1;; factor *= scale) {
    const cv::Size window(cvRound(cascade.width * factor), cvRound(cascade.height * factor));
    const cv::Size scaled(cvRound(grey.cols / factor), cvRound(grey.rows / factor));
    if (scaled.width < cascade.width || scaled.height < cascade.height)
      break;
    if (window.width < params.min_size.width || window.height < params.min_size.height)
      continue;
    factors.push_back(factor);
  }
  // Each scale is searched on its own, on the library's worker threads; the hits are then
  // joined in scale order, so the groups are those of one search after the other.
  std::vector<std::vector<cv::Rect>> found(factors.size());
  cv::parallel_for_(cv::Range(0, static_cast<int>(factors.size())), [&](const cv::Range &range) {
    for (int i = range.start; i < range.end; i++)
      found[static_cast<std::size_t>(i)] =
          search_scale(cascade, grey, factors[static_cast<std::size_t>(i)], params);
  });
  std::vector<cv::Rect> hits;
  for (const std::vector<cv::Rect> &scale_hits : found)
    hits.insert(hits.end(), scale_hits.begin(), scale_hits.end());
  return group_rectangles(hits, params.min_neighbors);
}

std::vector<cv::Rect> group_rectangles(const std::vector<cv::Rect> &rects, int min_neighbors) {
  if (min_neighbors <= 0 || rects.empty())
    return rects;
  constexpr double kEps = 0.2;
  const auto similar = [](const cv::Rect &a, const cv::Rect &b) {
    const double delta = kEps * (std::min(a.width, b.width) + std::min(a.height, b.height)) * 0.5;
    return std::abs(a.x - b.x) <= delta && std::abs(a.y - b.y) <= delta &&
           std::abs(a.x + a.width - b.x - b.width) <= delta &&
           std::abs(a.y + a.height - b.y - b.height) <= delta;
  };
  // Classes by union-find over similar pairs.
  std::vector<int> parent(rects.size());
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](int i) {
    while (parent[i] != i)
      i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < rects.size(); i++) {
    for (std::size_t j = i + 1; j < rects.size(); j++) {
      if (similar(rects[i], rects[j]))
        parent[find(static_cast<int>(i))] = find(static_cast<int>(j));
    }
  }
  // Classes in order of their first member.
  std::vector<int> class_of(rects.size(), -1), root_class(rects.size(), -1);
  std::vector<cv::Rect_<double>> sums;
  std::vector<int> counts;
  for (std::size_t i = 0; i < rects.size(); i++) {
    const int root = find(static_cast<int>(i));
    if (root_class[root] < 0) {
      root_class[root] = static_cast<int>(sums.size());
      sums.emplace_back(0, 0, 0, 0);
      counts.push_back(0);
    }
    const int k = root_class[root];
    sums[k].x += rects[i].x;
    sums[k].y += rects[i].y;
    sums[k].width += rects[i].width;
    sums[k].height += rects[i].height;
    counts[k]++;
  }
  std::vector<cv::Rect> means;
  for (std::size_t k = 0; k < sums.size(); k++) {
    const double s = 1.0 / counts[k];
    means.emplace_back(cvRound(sums[k].x * s), cvRound(sums[k].y * s), cvRound(sums[k].width * s),
                       cvRound(sums[k].height * s));
  }
  std::vector<cv::Rect> out;
  for (std::size_t i = 0; i < means.size(); i++) {
    const int n1 = counts[i];
    if (n1 <= min_neighbors)
      continue;
    const cv::Rect &r1 = means[i];
    bool inside_stronger = false;
    for (std::size_t j = 0; j < means.size() && !inside_stronger; j++) {
      const int n2 = counts[j];
      if (j == i || n2 <= min_neighbors)
        continue;
      const cv::Rect &r2 = means[j];
      const int dx = cvRound(r2.width * kEps), dy = cvRound(r2.height * kEps);
      inside_stronger =
          r1.x >= r2.x - dx && r1.y >= r2.y - dy && r1.x + r1.width <= r2.x + r2.width + dx &&
          r1.y + r1.height <= r2.y + r2.height + dy && (n2 > std::max(3, n1) || n1 < 3);
    }
    if (!inside_stronger)
      out.push_back(r1);
  }
  return out;
}

}  // namespace pmf::opencv
