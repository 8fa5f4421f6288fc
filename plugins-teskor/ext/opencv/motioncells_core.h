/* The motion-cells core: one detector per motioncells element, kept under an integer id.
 *
 * A detection step compares a half-size grey copy of the frame with the one of the previous
 * frame. A pixel changed when its grey level moved by more than kChangedLevel; a cell of the
 * gridx x gridy grid moves when the share of its changed pixels passes (1 - sensitivity) x
 * kShareAtNoSensitivity (sensitivity 1: any changed pixel). Changed pixels inside the mask
 * rectangles (in half-size coordinates) do not count, masked cells never move, and with cells
 * of interest only those can move; cells outside the grid are ignored.
 *
 * Moving cells are drawn on the frame when asked: outlined with the thickness (-1 fills them,
 * 0 draws nothing), in the given colour (the frame's channels are red, green, blue), blended
 * half and half with the frame when alpha is on.
 *
 * Data file (little-endian), written when a name is given, opened again when it changes:
 *   header  "VAMC", u16 version 1, i64 running date in milliseconds at the file's start;
 *   frames  u32 frame time in milliseconds relative to the file's start, u8 gridx, u8 gridy,
 *           ceil(gridx x gridy / 8) bytes of moving-cell bits, cell (line, column) being bit
 *           (line x gridx + column) % 8 of byte (line x gridx + column) / 8.
 * Error codes are the system's error numbers, the texts name the file and the reason.
 *
 * Threads: calls for one id come from one element under its property lock; the id table has a
 * lock of its own. */
#pragma once

#include <opencv2/core.hpp>

#include <glib.h>

#include <optional>
#include <string>

namespace pmf::opencv {

struct motionmaskcoordrect {
  int upper_left_x, upper_left_y, lower_right_x, lower_right_y;
};

struct motioncellidx {
  int lineidx, columnidx;
};

struct cellscolor {
  int R_channel_value, G_channel_value, B_channel_value;
};

inline constexpr int kChangedLevel = 25;
inline constexpr double kShareAtNoSensitivity = 0.2;

// Results of perform_detection_motion_cells besides "normal" (0).
inline constexpr int kMotionCellsInitFailed = 1;
inline constexpr int kMotionCellsSaveFailed = -1;
inline constexpr int kMotionCellsNothingToReport = -2;

int motion_cells_init();
void motion_cells_free(int id);
// Closes the data file; the next detection with a name opens it again.
void motion_cells_free_resources(int id);
// |image|: packed 8-bit RGB frame.
void setPrevFrame(const cv::Mat &image, int id);

// One detection step on |image| (packed 8-bit RGB, drawn on when |isvisible|). Returns
// kMotionCellsNothingToReport when the frame has no reference of its size yet (it becomes the
// reference), kMotionCellsInitFailed / kMotionCellsSaveFailed when the data file could not be
// opened / written (the detection itself happened), 0 otherwise.
int perform_detection_motion_cells(cv::Mat &image, double sensitivity, double framerate, int gridx,
                                   int gridy, gint64 timestamp_millisec, bool isvisible,
                                   bool usealpha, int motionmaskcoord_count,
                                   const motionmaskcoordrect *motionmaskcoords,
                                   int motionmaskcells_count,
                                   const motioncellidx *motionmaskcellsidx, cellscolor color,
                                   int motioncells_count, const motioncellidx *motioncellsidx,
                                   gint64 starttime, const char *datafile, bool changed_datafile,
                                   int thickness, int id);

int getInitErrorCode(int id);
std::string getInitDataFileFailed(int id);
int getSaveErrorCode(int id);
std::string getSaveDataFileFailed(int id);
// False once the data file named last was opened.
bool getChangedDataFile(int id);
// Six times the number of cells that moved in the last detection.
int getMotionCellsIdxCnt(int id);
// "line:column" of each moving cell, joined by ","; none when no cell moved.
std::optional<std::string> getMotionCellsIdx(int id);

}  // namespace pmf::opencv
