// The motion-cells core: detection on a grid of cells, drawing, and the data file.

#include "plugins-teskor/ext/opencv/motioncells_core.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pmf::opencv {
namespace {

struct FileCloser {
  void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct Detector {
  cv::Mat previous;  // half-size grey reference
  std::vector<motioncellidx> moving;
  FilePtr file;
  bool changed_datafile = false;
  int init_error_code = 0;
  std::string init_error;
  int save_error_code = 0;
  std::string save_error;
};

// The detectors by their element's id.
struct DetectorTable {
  std::mutex lock;
  // Guarded by |lock|; the detectors themselves by their element's property lock.
  std::map<int, std::unique_ptr<Detector>> detectors;
  int next_id = 1;  // guarded by |lock|
};

// Never destroyed: an element that another thread finalizes while the process exits (the
// last reference to a pipeline let go by its state change) still takes its detector out.
DetectorTable &table() {
  static auto *const instance = new DetectorTable;
  return *instance;
}

Detector *detector(int id) {
  DetectorTable &t = table();
  std::lock_guard guard(t.lock);
  auto it = t.detectors.find(id);
  return it == t.detectors.end() ? nullptr : it->second.get();
}

cv::Mat half_grey(const cv::Mat &image) {
  cv::Mat half, grey;
  cv::resize(image, half, cv::Size(std::max(1, image.cols / 2), std::max(1, image.rows / 2)), 0, 0,
             cv::INTER_AREA);
  cv::cvtColor(half, grey, cv::COLOR_RGB2GRAY);
  return grey;
}

// The span [begin, end) of cell |index| of |cells| over |length| pixels.
std::pair<int, int> cell_span(int index, int cells, int length) {
  return {static_cast<int>(static_cast<long long>(index) * length / cells),
          static_cast<int>(static_cast<long long>(index + 1) * length / cells)};
}

bool in_grid(const motioncellidx &cell, int gridx, int gridy) {
  return cell.lineidx >= 0 && cell.lineidx < gridy && cell.columnidx >= 0 && cell.columnidx < gridx;
}

std::vector<motioncellidx> moving_cells(const cv::Mat &changed, double sensitivity, int gridx,
                                        int gridy, int masked_count, const motioncellidx *masked,
                                        int interest_count, const motioncellidx *interest) {
  std::vector<char> candidate(static_cast<std::size_t>(gridx) * gridy, interest_count <= 0);
  for (int i = 0; i < interest_count; i++) {
    if (in_grid(interest[i], gridx, gridy))
      candidate[static_cast<std::size_t>(interest[i].lineidx) * gridx + interest[i].columnidx] = 1;
  }
  for (int i = 0; i < masked_count; i++) {
    if (in_grid(masked[i], gridx, gridy))
      candidate[static_cast<std::size_t>(masked[i].lineidx) * gridx + masked[i].columnidx] = 0;
  }
  const double level = (1.0 - std::clamp(sensitivity, 0.0, 1.0)) * kShareAtNoSensitivity;
  std::vector<motioncellidx> moving;
  for (int line = 0; line < gridy; line++) {
    const auto [y0, y1] = cell_span(line, gridy, changed.rows);
    for (int column = 0; column < gridx; column++) {
      const auto [x0, x1] = cell_span(column, gridx, changed.cols);
      if (!candidate[static_cast<std::size_t>(line) * gridx + column] || y1 <= y0 || x1 <= x0)
        continue;
      const int count = cv::countNonZero(changed(cv::Range(y0, y1), cv::Range(x0, x1)));
      const double share = static_cast<double>(count) / ((y1 - y0) * (x1 - x0));
      if (count > 0 && share > level)
        moving.push_back({line, column});
    }
  }
  return moving;
}

void draw_cells(cv::Mat &image, const std::vector<motioncellidx> &cells, int gridx, int gridy,
                cellscolor color, int thickness, bool usealpha) {
  if (thickness == 0)
    return;
  const cv::Scalar scalar(color.R_channel_value, color.G_channel_value, color.B_channel_value);
  for (const motioncellidx &cell : cells) {
    const auto [y0, y1] = cell_span(cell.lineidx, gridy, image.rows);
    const auto [x0, x1] = cell_span(cell.columnidx, gridx, image.cols);
    if (y1 <= y0 || x1 <= x0)
      continue;
    cv::Mat area = image(cv::Range(y0, y1), cv::Range(x0, x1));
    cv::Mat layer = usealpha ? area.clone() : area;
    cv::rectangle(layer, cv::Point(0, 0), cv::Point(x1 - x0 - 1, y1 - y0 - 1), scalar,
                  thickness < 0 ? cv::FILLED : thickness, cv::LINE_8);
    if (usealpha)
      cv::addWeighted(layer, 0.5, area, 0.5, 0.0, area);
  }
}

template <typename T>
void put_le(std::vector<unsigned char> &out, T value) {
  for (std::size_t i = 0; i < sizeof(T); i++)
    out.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i)));
}

// Opens |name| when needed and appends the frame's record. The result code as
// perform_detection_motion_cells gives it.
int save(Detector &d, const char *name, bool changed, gint64 starttime, gint64 time, int gridx,
         int gridy) {
  if (changed || !d.file) {
    d.file.reset();
    d.changed_datafile = true;
    d.file.reset(std::fopen(name, "wb"));
    if (!d.file) {
      d.init_error_code = errno;
      d.init_error = std::string("Could not open the data file ") + name + ": " +
                     std::strerror(d.init_error_code);
      return kMotionCellsInitFailed;
    }
    d.changed_datafile = false;
    std::vector<unsigned char> header{'V', 'A', 'M', 'C'};
    put_le<std::uint16_t>(header, 1);
    put_le<std::int64_t>(header, starttime);
    if (std::fwrite(header.data(), 1, header.size(), d.file.get()) != header.size()) {
      d.save_error_code = errno ? errno : EIO;
      d.save_error = std::string("Could not write the data file ") + name + ": " +
                     std::strerror(d.save_error_code);
      return kMotionCellsSaveFailed;
    }
  }
  std::vector<unsigned char> record;
  put_le<std::uint32_t>(record, static_cast<std::uint32_t>(std::max<gint64>(time, 0)));
  record.push_back(static_cast<unsigned char>(gridx));
  record.push_back(static_cast<unsigned char>(gridy));
  const std::size_t bits_at = record.size();
  record.resize(bits_at + (static_cast<std::size_t>(gridx) * gridy + 7) / 8);
  for (const motioncellidx &cell : d.moving) {
    const std::size_t bit = static_cast<std::size_t>(cell.lineidx) * gridx + cell.columnidx;
    record[bits_at + bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
  }
  errno = 0;
  if (std::fwrite(record.data(), 1, record.size(), d.file.get()) != record.size() ||
      std::fflush(d.file.get()) != 0) {
    d.save_error_code = errno ? errno : EIO;
    d.save_error = std::string("Could not write the data file ") + name + ": " +
                   std::strerror(d.save_error_code);
    return kMotionCellsSaveFailed;
  }
  return 0;
}

}  // namespace

int motion_cells_init() {
  DetectorTable &t = table();
  std::lock_guard guard(t.lock);
  const int id = t.next_id++;
  t.detectors.emplace(id, std::make_unique<Detector>());
  return id;
}

void motion_cells_free(int id) {
  DetectorTable &t = table();
  std::unique_ptr<Detector> gone;
  std::lock_guard guard(t.lock);
  auto it = t.detectors.find(id);
  if (it != t.detectors.end()) {
    gone = std::move(it->second);
    t.detectors.erase(it);
  }
}

void motion_cells_free_resources(int id) {
  if (Detector *d = detector(id))
    d->file.reset();
}

void setPrevFrame(const cv::Mat &image, int id) {
  Detector *d = detector(id);
  if (d && !image.empty())
    d->previous = half_grey(image);
}

int perform_detection_motion_cells(cv::Mat &image, double sensitivity, double /*framerate*/,
                                   int gridx, int gridy, gint64 timestamp_millisec, bool isvisible,
                                   bool usealpha, int motionmaskcoord_count,
                                   const motionmaskcoordrect *motionmaskcoords,
                                   int motionmaskcells_count,
                                   const motioncellidx *motionmaskcellsidx, cellscolor color,
                                   int motioncells_count, const motioncellidx *motioncellsidx,
                                   gint64 starttime, const char *datafile, bool changed_datafile,
                                   int thickness, int id) {
  Detector *d = detector(id);
  if (!d || image.empty() || gridx <= 0 || gridy <= 0)
    return kMotionCellsNothingToReport;
  d->changed_datafile = changed_datafile;
  cv::Mat grey = half_grey(image);
  if (d->previous.size() != grey.size()) {
    d->previous = grey;
    d->moving.clear();
    return kMotionCellsNothingToReport;
  }
  cv::Mat diff, changed;
  cv::absdiff(grey, d->previous, diff);
  cv::threshold(diff, changed, kChangedLevel, 255, cv::THRESH_BINARY);
  for (int i = 0; i < motionmaskcoord_count; i++) {
    const motionmaskcoordrect &r = motionmaskcoords[i];
    const int x0 = std::clamp(std::min(r.upper_left_x, r.lower_right_x), 0, changed.cols);
    const int x1 = std::clamp(std::max(r.upper_left_x, r.lower_right_x) + 1, 0, changed.cols);
    const int y0 = std::clamp(std::min(r.upper_left_y, r.lower_right_y), 0, changed.rows);
    const int y1 = std::clamp(std::max(r.upper_left_y, r.lower_right_y) + 1, 0, changed.rows);
    if (x1 > x0 && y1 > y0)
      changed(cv::Range(y0, y1), cv::Range(x0, x1)).setTo(0);
  }
  d->moving = moving_cells(changed, sensitivity, gridx, gridy, motionmaskcells_count,
                           motionmaskcellsidx, motioncells_count, motioncellsidx);
  d->previous = grey;
  if (isvisible)
    draw_cells(image, d->moving, gridx, gridy, color, thickness, usealpha);
  if (!datafile)
    return 0;
  return save(*d, datafile, changed_datafile, starttime, timestamp_millisec, gridx, gridy);
}

int getInitErrorCode(int id) {
  Detector *d = detector(id);
  return d ? d->init_error_code : 0;
}

std::string getInitDataFileFailed(int id) {
  Detector *d = detector(id);
  return d ? d->init_error : std::string();
}

int getSaveErrorCode(int id) {
  Detector *d = detector(id);
  return d ? d->save_error_code : 0;
}

std::string getSaveDataFileFailed(int id) {
  Detector *d = detector(id);
  return d ? d->save_error : std::string();
}

bool getChangedDataFile(int id) {
  Detector *d = detector(id);
  return d && d->changed_datafile;
}

int getMotionCellsIdxCnt(int id) {
  Detector *d = detector(id);
  return d ? static_cast<int>(d->moving.size()) * 6 : 0;
}

std::optional<std::string> getMotionCellsIdx(int id) {
  Detector *d = detector(id);
  if (!d || d->moving.empty())
    return std::nullopt;
  std::string text;
  for (const motioncellidx &cell : d->moving) {
    if (!text.empty())
      text += ',';
    text += std::to_string(cell.lineidx) + ':' + std::to_string(cell.columnidx);
  }
  return text;
}

}  // namespace pmf::opencv
