// "motioncells": motion detection on a grid of cells, reported as "motion" element messages.

#include "plugins-teskor/ext/opencv/pmfmotioncells.h"

#include "plugins-teskor/ext/opencv/motioncells_core.h"
#include "plugins-teskor/ext/opencv/motioncells_lists.h"
#include "plugins-teskor/ext/opencv/opencv_image.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

// Compares successive frames on a gridx by gridy raster through the motion cells core, whose state
// for this element is found by the id from motion_cells_init. The chain function runs detect under
// the property lock; detect applies pending setting changes, calls the core and turns its answer
// into begin, motion, finished and no-motion structures. Those are collected and posted after the
// lock is released. Property setters share the same lock and mostly store values, while grid, date
// and data file changes also raise flags that detect acts on at the next frame. Caps must have set
// the frame size before detection can run.
PMF_DEBUG_CATEGORY(pmf_motioncells_debug);
#define PMF_CAT_DEFAULT pmf_motioncells_debug

namespace {

using namespace pmf::opencv;

// The templates offer RGB of any depth; getcaps and setcaps narrow that to rgb24_caps.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("video/x-raw-rgb"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-rgb"));
// Frames are read as packed 24-bit RGB, so only that negotiates.
PmfStaticCaps rgb24_caps = PMF_STATIC_CAPS("video/x-raw-rgb, bpp = (int) 24, depth = (int) 24");

enum {
  PROP_0,
  PROP_GRID_X,
  PROP_GRID_Y,
  PROP_SENSITIVITY,
  PROP_THRESHOLD,
  PROP_DISPLAY,
  PROP_DATE,
  PROP_DATAFILE,
  PROP_DATAFILE_EXT,
  PROP_MOTIONMASKCOORD,
  PROP_MOTIONMASKCELLSPOS,
  PROP_CELLSCOLOR,
  PROP_MOTIONCELLSIDX,
  PROP_GAP,
  PROP_POSTNOMOTION,
  PROP_MINIMUNMOTIONFRAMES,
  PROP_CALCULATEMOTION,
  PROP_POSTALLMOTION,
  PROP_USEALPHA,
  PROP_MOTIONCELLTHICKNESS,
};

constexpr int kDefaultGrid = 10;
constexpr double kDefaultSensitivity = 0.5;
constexpr double kDefaultThreshold = 0.01;
constexpr int kDefaultGap = 5;
constexpr int kDefaultThickness = 1;
constexpr const char *kDefaultExtension = "vamc";
// Buffer timestamps are in nanoseconds; detect divides by these for the core's milliseconds and
// for the whole seconds of the gap rules.
constexpr guint64 kNsPerMs = 1000000;
constexpr guint64 kNsPerSecond = 1000000000;

}  // namespace

// Carries a mutex and C++ containers, so it is constructed in pmf_motion_cells_init and destroyed
// in finalize.
struct _PmfMotioncellsPrivate {
  // Guards every field below: the property setter against the per-frame work.
  pmf::Mutex propset_mutex;

  // Scratch space for playing(), which rewrites it on each call; it is not kept up to date between
  // calls.
  PmfState state PMF_GUARDED_BY(propset_mutex) = PMF_STATE_VOID_PENDING;
  bool display PMF_GUARDED_BY(propset_mutex) = true;
  bool calculate_motion PMF_GUARDED_BY(propset_mutex) = true;
  // The three change flags are raised only while the element is PLAYING. The next detect handles
  // them together and clears them, so several changes between two frames cause a single new data
  // file.
  bool changed_gridx PMF_GUARDED_BY(propset_mutex) = false;
  bool changed_gridy PMF_GUARDED_BY(propset_mutex) = false;
  bool changed_startime PMF_GUARDED_BY(propset_mutex) = false;
  // True from a posted "motion_begin" until the matching "motion_finished", so the two alternate.
  bool previous_motion PMF_GUARDED_BY(propset_mutex) = false;
  bool changed_datafile PMF_GUARDED_BY(propset_mutex) = false;
  bool postallmotion PMF_GUARDED_BY(propset_mutex) = false;
  bool usealpha PMF_GUARDED_BY(propset_mutex) = true;
  // Makes detect hand its first image to the core as the previous frame, so there is something to
  // compare with.
  bool firstframe PMF_GUARDED_BY(propset_mutex) = true;
  // Keep a lasting file error from being posted with every frame; set_datafile clears both when
  // the base name changes.
  bool sent_init_error_msg PMF_GUARDED_BY(propset_mutex) = false;
  bool sent_save_error_msg PMF_GUARDED_BY(propset_mutex) = false;

  // The base name last installed by set_datafile, against which the next one is compared.
  std::optional<std::string> prev_datafile PMF_GUARDED_BY(propset_mutex);
  // Full name with index and extension. When it is set, basename_datafile is set too, which detect
  // relies on when it builds the next name.
  std::optional<std::string> cur_datafile PMF_GUARDED_BY(propset_mutex);
  std::optional<std::string> basename_datafile PMF_GUARDED_BY(propset_mutex);
  std::string datafile_extension PMF_GUARDED_BY(propset_mutex) = kDefaultExtension;

  // Starts at 0, outside the property's range of 8 to 32, so the first value set while PLAYING
  // counts as a change even if it equals the default.
  int prevgridx PMF_GUARDED_BY(propset_mutex) = 0;
  int gridx PMF_GUARDED_BY(propset_mutex) = kDefaultGrid;
  int prevgridy PMF_GUARDED_BY(propset_mutex) = 0;
  int gridy PMF_GUARDED_BY(propset_mutex) = kDefaultGrid;
  int id PMF_GUARDED_BY(propset_mutex) = 0;
  double sensitivity PMF_GUARDED_BY(propset_mutex) = kDefaultSensitivity;
  double threshold PMF_GUARDED_BY(propset_mutex) = kDefaultThreshold;

  // As parsed; clamped to the frame size of the caps whenever they are used or read.
  std::vector<motionmaskcoordrect> motionmaskcoords PMF_GUARDED_BY(propset_mutex);
  cellscolor motioncellscolor PMF_GUARDED_BY(propset_mutex){255, 255, 0};
  // Cells to watch; when empty the whole grid counts. The number of entries is also the total that
  // the threshold is applied to.
  std::vector<motioncellidx> motioncellsidx PMF_GUARDED_BY(propset_mutex);
  std::vector<motioncellidx> motionmaskcellsidx PMF_GUARDED_BY(propset_mutex);

  int gap PMF_GUARDED_BY(propset_mutex) = kDefaultGap;
  int thickness PMF_GUARDED_BY(propset_mutex) = kDefaultThickness;
  // Number in the data file's name, raised when a grid or date change starts a new file.
  int datafileidx PMF_GUARDED_BY(propset_mutex) = 0;
  int postnomotion PMF_GUARDED_BY(propset_mutex) = 0;
  int minimum_motion_frames PMF_GUARDED_BY(propset_mutex) = 1;

  guint64 motion_begin_timestamp PMF_GUARDED_BY(propset_mutex) = 0;
  // Nanoseconds, 0 until motion has been seen; both the gap and the no-motion rules measure from
  // here.
  guint64 last_motion_timestamp PMF_GUARDED_BY(propset_mutex) = 0;
  guint64 motion_timestamp PMF_GUARDED_BY(propset_mutex) = 0;
  guint64 last_nomotion_notified PMF_GUARDED_BY(propset_mutex) = 0;
  guint64 prev_buff_timestamp PMF_GUARDED_BY(propset_mutex) = 0;  // milliseconds
  guint64 cur_buff_timestamp PMF_GUARDED_BY(propset_mutex) = 0;   // milliseconds
  gint64 diff_timestamp PMF_GUARDED_BY(propset_mutex) = -1;       // milliseconds, -1: none
  gint64 starttime PMF_GUARDED_BY(propset_mutex) = 0;             // running date, milliseconds
  // Frames with motion in a row, compared with minimum_motion_frames before a begin is posted; a
  // frame below the limit sets it back to 0.
  guint64 consecutive_motion PMF_GUARDED_BY(propset_mutex) = 0;

  int width PMF_GUARDED_BY(propset_mutex) = 0;
  int height PMF_GUARDED_BY(propset_mutex) = 0;
  double framerate PMF_GUARDED_BY(propset_mutex) = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfMotioncells, pmf_motion_cells, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfMotioncells, pmf_motion_cells, PmfMotioncellsPrivate)

namespace {

PmfMotioncells *motioncells_of(PmfPad *pad) {
  return PMF_MOTIONCELLS(PMF_PAD_PARENT(pad));
}

// Works on a copy, so the stored rectangles keep the values as parsed and fit again if later caps
// bring a larger frame. Before caps are known there is nothing to clamp to and they are returned
// as they are.
std::vector<motionmaskcoordrect> clamped_masks(PmfMotioncellsPrivate *priv)
    PMF_REQUIRES(priv->propset_mutex) {
  std::vector<motionmaskcoordrect> rects = priv->motionmaskcoords;
  if (priv->width > 0 && priv->height > 0)
    clamp_mask_rects(rects, priv->width, priv->height);
  return rects;
}

// Application or streaming thread.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  PmfCaps *proxied = pmf_pad_proxy_getcaps(pad);
  PmfCaps *accepted = pmf_static_caps_get(&rgb24_caps);
  // The result is a new reference owned by the caller; both inputs are released once the
  // intersection exists.
  PmfCaps *caps = pmf_caps_intersect(proxied, accepted);
  pmf_caps_unref(accepted);
  pmf_caps_unref(proxied);
  return caps;
}

// Streaming thread; takes the property lock.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfMotioncells *mc = motioncells_of(pad);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // The fraction starts as 0/1, so caps without a framerate give a rate of 0.0 and are still
  // accepted.
  int width = 0, height = 0, bpp = 0, depth = 0, num = 0, den = 1;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height) ||
      !pmf_structure_get_int(s, "bpp", &bpp) || !pmf_structure_get_int(s, "depth", &depth) ||
      bpp != 24 || depth != 24 || width <= 0 || height <= 0) {
    PMF_WARNING_OBJECT(mc, "refusing caps %" PMF_PTR_FORMAT ": only 24-bit RGB frames", caps);
    return FALSE;
  }
  pmf_structure_get_fraction(s, "framerate", &num, &den);
  {
    // The lock covers only the three fields and is released before the caps go downstream, so
    // other elements' code does not run under it.
    pmf::MutexGuard guard(&mc->priv->propset_mutex);
    mc->priv->width = width;
    mc->priv->height = height;
    mc->priv->framerate = den != 0 ? static_cast<double>(num) / den : 0.0;
  }
  return pmf_pad_set_caps(mc->srcpad, caps);
}

// The frame work of chain, under the property lock; the messages to post after it.
// Streaming thread.
PmfFlowReturn detect(PmfMotioncells *mc, PmfMotioncellsPrivate *priv, PmfBuffer *buffer,
                     std::vector<PmfStructure *> &messages) PMF_REQUIRES(priv->propset_mutex) {
  // Refuses frames that arrive before setcaps has stored a size; no image could be laid over them.
  if (priv->width <= 0 || priv->height <= 0)
    return PMF_FLOW_NOT_NEGOTIATED;
  // The image below uses the buffer's memory directly, so a short buffer has to be refused before
  // anything reads it.
  if (PMF_BUFFER_SIZE(buffer) < frame_size(priv->width, priv->height, CV_8UC3)) {
    PMF_ELEMENT_ERROR(mc, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for a %dx%d 24-bit RGB frame",
                       PMF_BUFFER_SIZE(buffer), priv->width, priv->height));
    return PMF_FLOW_ERROR;
  }
  cv::Mat image = frame_header(PMF_BUFFER_DATA(buffer), priv->width, priv->height, CV_8UC3);
  if (priv->firstframe) {
    // Must come before the detection call, which then compares the first frame with itself.
    setPrevFrame(image, priv->id);
    priv->firstframe = false;
  }
  // The core gets the mask rectangles at half scale, rounded down: corners (10, 20) and (101, 201)
  // become (5, 10) and (50, 100). Clamping comes first, in full frame coordinates.
  std::vector<motionmaskcoordrect> halved = clamped_masks(priv);
  for (motionmaskcoordrect &r : halved)
    r = {r.upper_left_x / 2, r.upper_left_y / 2, r.lower_right_x / 2, r.lower_right_y / 2};

  if (priv->changed_gridx || priv->changed_gridy || priv->changed_startime) {
    if (priv->cur_datafile) {
      // A changed grid or date starts a new file, so that one file does not mix them: "cam-0.vamc"
      // is followed by "cam-1.vamc". The extension is read here, so one set since then applies
      // from this file on. The core's resources for the old file are released before it is given
      // the new name.
      priv->datafileidx++;
      priv->cur_datafile = *priv->basename_datafile + "-" + std::to_string(priv->datafileidx) +
                           "." + priv->datafile_extension;
      priv->changed_datafile = true;
      motion_cells_free_resources(priv->id);
    }
    // Cells are counted from 0, so a grid reduced to 8 columns keeps columns 0 to 7. Entries
    // beyond the new grid are dropped for good and do not return if the grid grows again.
    const auto outside = [gridx = priv->gridx, gridy = priv->gridy](const motioncellidx &c) {
      return c.lineidx >= gridy || c.columnidx >= gridx;
    };
    std::erase_if(priv->motioncellsidx, outside);
    std::erase_if(priv->motionmaskcellsidx, outside);
    priv->changed_gridx = priv->changed_gridy = priv->changed_startime = false;
  }

  // A buffer without a timestamp counts as time 0.
  const guint64 ts = PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) ? PMF_BUFFER_TIMESTAMP(buffer) : 0;
  const guint64 t = ts / kNsPerMs;
  priv->cur_buff_timestamp = t;
  // Moves the running date on by the time between frames: with the previous frame at 40 ms and
  // this one at 80 ms it grows by 40. The signed arithmetic lets it go back when timestamps do.
  priv->starttime += static_cast<gint64>(t) - static_cast<gint64>(priv->prev_buff_timestamp);
  // Sets the origin of the time offset passed to the core. On the first frame and whenever a new
  // data file is pending it is this frame's time, so the offset starts at 0.
  if (priv->changed_datafile || priv->diff_timestamp < 0)
    priv->diff_timestamp = static_cast<gint64>(t);

  // The image may be drawn on, which is why chain makes the buffer writable first. The framerate
  // loses its fraction: 30000/1001 is passed as 29. Lists go as count and pointer, and a null name
  // stands for no data file; the pointers belong to fields the lock protects during the call.
  const int result = perform_detection_motion_cells(
      image, priv->sensitivity, static_cast<double>(static_cast<int>(priv->framerate)), priv->gridx,
      priv->gridy, static_cast<gint64>(t) - priv->diff_timestamp, priv->display, priv->usealpha,
      static_cast<int>(halved.size()), halved.data(),
      static_cast<int>(priv->motionmaskcellsidx.size()), priv->motionmaskcellsidx.data(),
      priv->motioncellscolor, static_cast<int>(priv->motioncellsidx.size()),
      priv->motioncellsidx.data(), priv->starttime,
      priv->cur_datafile ? priv->cur_datafile->c_str() : nullptr, priv->changed_datafile,
      priv->thickness, priv->id);

  // Each kind of file error is posted once. The frame then continues with the motion rules below,
  // so a failing data file does not stop motion reports.
  if (result == kMotionCellsInitFailed && !priv->sent_init_error_msg) {
    PmfStructure *s = pmf_structure_new("motion", "init_error_code", G_TYPE_INT,
                                        getInitErrorCode(priv->id), "details", G_TYPE_STRING,
                                        getInitDataFileFailed(priv->id).c_str(), nullptr);
    messages.push_back(s);
    priv->sent_init_error_msg = true;
  } else if (result == kMotionCellsSaveFailed && !priv->sent_save_error_msg) {
    PmfStructure *s = pmf_structure_new("motion", "save_error_code", G_TYPE_INT,
                                        getSaveErrorCode(priv->id), "details", G_TYPE_STRING,
                                        getSaveDataFileFailed(priv->id).c_str(), nullptr);
    messages.push_back(s);
    priv->sent_save_error_msg = true;
  } else if (result == kMotionCellsNothingToReport) {
    // This early return has to update the previous timestamp too, or the next frame would add the
    // same interval to starttime again. The motion state, including the count of consecutive
    // frames, stays as it was.
    priv->prev_buff_timestamp = priv->cur_buff_timestamp;
    return PMF_FLOW_OK;
  }

  // Taken back from the core after the call. The early return above leaves the flag alone, so a
  // pending change is passed again with the next frame.
  priv->changed_datafile = getChangedDataFile(priv->id);
  const int n = getMotionCellsIdxCnt(priv->id);
  const int moving = n / 6;
  // The share is taken of the watched cells if there are some, otherwise of the whole grid.
  const double total = priv->motioncellsidx.empty()
                           ? static_cast<double>(priv->gridx) * priv->gridy
                           : static_cast<double>(priv->motioncellsidx.size());
  // Rounded down: a 10 by 10 grid at 0.01 gives a limit of 1, while 8 by 8 gives 0.64 and so 0.
  // With a limit of 0 the test of n below still keeps frames without motion out.
  const int limit = static_cast<int>(std::floor(total * priv->threshold));
  if (moving >= limit && n > 0) {
    // Updated for each frame with motion, whether or not a message follows, so the gap is counted
    // from the last such frame.
    priv->last_motion_timestamp = ts;
    const std::optional<std::string> indices = getMotionCellsIdx(priv->id);
    if (!indices) {
      messages.push_back(
          pmf_structure_new("motion", "motion_cells_indices", G_TYPE_STRING, "error", nullptr));
    } else {
      priv->consecutive_motion++;
      // With a minimum of 3, the first two frames of motion do not begin anything and the third
      // posts "motion_begin". Later frames post "motion" only if postallmotion is set, and with it
      // set the first two do so as well.
      if (!priv->previous_motion &&
          priv->consecutive_motion >= static_cast<guint64>(priv->minimum_motion_frames)) {
        priv->previous_motion = true;
        priv->motion_begin_timestamp = ts;
        messages.push_back(pmf_structure_new("motion", "motion_cells_indices", G_TYPE_STRING,
                                             indices->c_str(), "motion_begin", G_TYPE_UINT64, ts,
                                             nullptr));
      } else if (priv->postallmotion) {
        priv->motion_timestamp = ts;
        messages.push_back(pmf_structure_new("motion", "motion_cells_indices", G_TYPE_STRING,
                                             indices->c_str(), "motion", G_TYPE_UINT64, ts,
                                             nullptr));
      }
    }
  } else {
    priv->consecutive_motion = 0;
    // Motion ends only after a quiet time, so short pauses do not split it. With a gap of 5 and
    // the last motion at 10 s, the first quiet frame from 15 s on posts the end. The message
    // carries the time of the last motion, not of this frame.
    if (priv->last_motion_timestamp != 0 &&
        (ts - priv->last_motion_timestamp) / kNsPerSecond >= static_cast<guint64>(priv->gap)) {
      PMF_DEBUG_OBJECT(mc, "POST MOTION FINISHED MSG\n");
      // The quiet time stays exceeded on the following frames; this flag makes the finish a single
      // message.
      if (priv->previous_motion) {
        priv->previous_motion = false;
        messages.push_back(pmf_structure_new("motion", "motion_finished", G_TYPE_UINT64,
                                             priv->last_motion_timestamp, nullptr));
      }
    }
  }

  // Works in whole seconds. With 5 set, last motion at 12.9 s and a frame at 17.0 s, 17 - 12 = 5
  // is enough. A value of 0 turns the rule off.
  if (priv->postnomotion > 0) {
    const gint64 s = static_cast<gint64>(ts / kNsPerSecond);
    const gint64 m = static_cast<gint64>(priv->last_motion_timestamp / kNsPerSecond);
    const gint64 k = static_cast<gint64>(priv->last_nomotion_notified / kNsPerSecond);
    if (s - m >= priv->postnomotion) {
      PMF_DEBUG_OBJECT(mc, "POST NO MOTION MSG\n");
      // Repeats the message at the same interval while nothing moves: after one at 17 s the next
      // comes at 22 s. It carries the time of the last motion, which is 0 if there has been none.
      if (s - k >= priv->postnomotion) {
        priv->last_nomotion_notified = ts;
        messages.push_back(pmf_structure_new("motion", "no_motion", G_TYPE_UINT64,
                                             priv->last_motion_timestamp, nullptr));
      }
    }
  }
  priv->prev_buff_timestamp = priv->cur_buff_timestamp;
  return PMF_FLOW_OK;
}

// Streaming thread; takes the property lock.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMotioncells *mc = motioncells_of(pad);
  PmfMotioncellsPrivate *priv = mc->priv;
  // Filled under the lock and posted after it, so a handler run by the post can use the element's
  // properties without waiting for a lock this thread holds.
  std::vector<PmfStructure *> messages;
  PmfFlowReturn ret = PMF_FLOW_OK;
  {
    pmf::MutexGuard guard(&priv->propset_mutex);
    // When switched off, the buffer is pushed on without being copied or looked at.
    if (priv->calculate_motion) {
      // May return another buffer in place of the one passed in, so the result replaces buffer for
      // the push or unref below.
      buffer = pmf_buffer_make_writable(buffer);
      try {
        ret = detect(mc, priv, buffer, messages);
      } catch (const cv::Exception &e) {
        PMF_ELEMENT_ERROR(mc, STREAM, FAILED, (nullptr), ("motion detection failed: %s", e.what()));
        ret = PMF_FLOW_ERROR;
      }
    }
  }
  // Runs before ret is checked, so structures collected before a failure are posted too and their
  // ownership passes on.
  for (PmfStructure *s : messages)
    pmf_element_post_message(PMF_ELEMENT(mc), pmf_message_new_element(PMF_OBJECT(mc), s));
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return ret;
  }
  return pmf_pad_push(mc->srcpad, buffer);
}

// Reads the element's state into |state| and whether it is PLAYING (application thread).
bool playing(PmfMotioncells *mc, PmfMotioncellsPrivate *priv) PMF_REQUIRES(priv->propset_mutex) {
  // The wait is bounded because the caller holds the property lock, which the streaming thread
  // needs for each frame.
  const PmfStateChangeReturn r = pmf_element_get_state(PMF_ELEMENT(mc), &priv->state, nullptr, 250);
  return r != PMF_STATE_CHANGE_FAILURE && priv->state == PMF_STATE_PLAYING;
}

void set_datafile(PmfMotioncellsPrivate *priv, const char *name) PMF_REQUIRES(priv->propset_mutex) {
  // Both names are cleared first, so null and the empty string turn saving off. They differ only
  // in what the property reads back: null or "".
  priv->cur_datafile.reset();
  priv->basename_datafile.reset();
  if (name)
    priv->basename_datafile = name;
  if (!name || !*name)
    return;
  // Puts "cam" and "vamc" together as "cam-0.vamc". The extension is read at this moment, so
  // setting it later does not rename this file.
  priv->cur_datafile = std::string(name) + "-0." + priv->datafile_extension;
  // Another base name starts afresh: the index returns to 0, errors may be posted again and the
  // core drops what it holds for the old file.
  if (priv->prev_datafile != priv->basename_datafile) {
    priv->changed_datafile = true;
    priv->sent_init_error_msg = priv->sent_save_error_msg = false;
    priv->datafileidx = 0;
    motion_cells_free_resources(priv->id);
  } else {
    priv->changed_datafile = false;
  }
  priv->prev_datafile = priv->basename_datafile;
}

// Application thread; takes the property lock.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMotioncells *mc = PMF_MOTIONCELLS(object);
  PmfMotioncellsPrivate *priv = mc->priv;
  pmf::MutexGuard guard(&priv->propset_mutex);
  switch (prop_id) {
    case PROP_GRID_X: {
      const bool is_playing = playing(mc, priv);
      priv->gridx = g_value_get_int(value);
      // Before PLAYING the new size is just stored. While PLAYING a real change raises the flag,
      // and detect then starts a new data file and drops cells outside the grid.
      if (is_playing && priv->gridx != priv->prevgridx)
        priv->changed_gridx = true;
      priv->prevgridx = priv->gridx;
      break;
    }
    case PROP_GRID_Y: {
      const bool is_playing = playing(mc, priv);
      priv->gridy = g_value_get_int(value);
      if (is_playing && priv->gridy != priv->prevgridy)
        priv->changed_gridy = true;
      priv->prevgridy = priv->gridy;
      break;
    }
    case PROP_SENSITIVITY:
      priv->sensitivity = g_value_get_double(value);
      break;
    case PROP_THRESHOLD:
      priv->threshold = g_value_get_double(value);
      break;
    case PROP_DISPLAY:
      priv->display = g_value_get_boolean(value);
      break;
    case PROP_DATE:
      // A date set while PLAYING also starts a new data file. The value is the base to which
      // detect adds the time between frames.
      if (playing(mc, priv))
        priv->changed_startime = true;
      priv->starttime = g_value_get_int64(value);
      break;
    case PROP_DATAFILE:
      set_datafile(priv, g_value_get_string(value));
      break;
    case PROP_DATAFILE_EXT: {
      const char *ext = g_value_get_string(value);
      priv->datafile_extension = ext ? ext : "";
      break;
    }
    case PROP_MOTIONMASKCOORD:
      // The whole list is replaced, not added to. Clamping waits until the rectangles are used,
      // since the frame size may not be known yet.
      priv->motionmaskcoords = parse_mask_rects(g_value_get_string(value));
      break;
    case PROP_MOTIONMASKCELLSPOS:
      priv->motionmaskcellsidx = parse_cells(g_value_get_string(value));
      break;
    case PROP_CELLSCOLOR:
      // Text that does not parse as a colour leaves the current one in place.
      if (const auto color = parse_color(g_value_get_string(value)))
        priv->motioncellscolor = *color;
      break;
    case PROP_MOTIONCELLSIDX:
      priv->motioncellsidx = parse_cells(g_value_get_string(value));
      break;
    case PROP_GAP:
      priv->gap = g_value_get_int(value);
      break;
    case PROP_POSTNOMOTION:
      priv->postnomotion = g_value_get_int(value);
      break;
    case PROP_MINIMUNMOTIONFRAMES:
      priv->minimum_motion_frames = g_value_get_int(value);
      break;
    case PROP_CALCULATEMOTION:
      priv->calculate_motion = g_value_get_boolean(value);
      break;
    case PROP_POSTALLMOTION:
      priv->postallmotion = g_value_get_boolean(value);
      break;
    case PROP_USEALPHA:
      priv->usealpha = g_value_get_boolean(value);
      break;
    case PROP_MOTIONCELLTHICKNESS:
      priv->thickness = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Any thread; takes the property lock.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMotioncellsPrivate *priv = PMF_MOTIONCELLS(object)->priv;
  pmf::MutexGuard guard(&priv->propset_mutex);
  switch (prop_id) {
    case PROP_GRID_X:
      g_value_set_int(value, priv->gridx);
      break;
    case PROP_GRID_Y:
      g_value_set_int(value, priv->gridy);
      break;
    case PROP_SENSITIVITY:
      g_value_set_double(value, priv->sensitivity);
      break;
    case PROP_THRESHOLD:
      g_value_set_double(value, priv->threshold);
      break;
    case PROP_DISPLAY:
      g_value_set_boolean(value, priv->display);
      break;
    case PROP_DATE:
      // Returns the running date, which has moved on with the frames since it was set.
      g_value_set_int64(value, priv->starttime);
      break;
    case PROP_DATAFILE:
      g_value_set_string(value,
                         priv->basename_datafile ? priv->basename_datafile->c_str() : nullptr);
      break;
    case PROP_DATAFILE_EXT:
      g_value_set_string(value, priv->datafile_extension.c_str());
      break;
    case PROP_MOTIONMASKCOORD:
      // Shows the rectangles as they apply to the current frame size, so the text may differ from
      // what was set.
      g_value_set_string(value, format_mask_rects(clamped_masks(priv)).c_str());
      break;
    case PROP_MOTIONMASKCELLSPOS:
      g_value_set_string(value, format_cells(priv->motionmaskcellsidx).c_str());
      break;
    case PROP_CELLSCOLOR:
      g_value_set_string(value, format_color(priv->motioncellscolor).c_str());
      break;
    case PROP_MOTIONCELLSIDX:
      g_value_set_string(value, format_cells(priv->motioncellsidx).c_str());
      break;
    case PROP_GAP:
      g_value_set_int(value, priv->gap);
      break;
    case PROP_POSTNOMOTION:
      g_value_set_int(value, priv->postnomotion);
      break;
    case PROP_MINIMUNMOTIONFRAMES:
      g_value_set_int(value, priv->minimum_motion_frames);
      break;
    case PROP_CALCULATEMOTION:
      g_value_set_boolean(value, priv->calculate_motion);
      break;
    case PROP_POSTALLMOTION:
      g_value_set_boolean(value, priv->postallmotion);
      break;
    case PROP_USEALPHA:
      g_value_set_boolean(value, priv->usealpha);
      break;
    case PROP_MOTIONCELLTHICKNESS:
      g_value_set_int(value, priv->thickness);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfMotioncells *mc = PMF_MOTIONCELLS(object);
  {
    // The inner block ends before the private data is deleted, because the mutex is part of it and
    // must be unlocked by then. The core's state goes first, as its id is stored there too.
    pmf::MutexGuard guard(&mc->priv->propset_mutex);
    motion_cells_free(mc->priv->id);
  }
  pmf_motion_cells_private_delete(mc);
  G_OBJECT_CLASS(pmf_motion_cells_parent_class)->finalize(object);
}

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// This helper and the two after it shorten class_init and give their properties the same flags.
// GLib keeps the name, nick and blurb pointers without copying because of G_PARAM_STATIC_STRINGS,
// so only literals or other lasting strings may be passed.
void install_int(GObjectClass *klass, guint id, const char *name, const char *nick,
                 const char *blurb, int min, int max, int def) {
  g_object_class_install_property(klass, id,
                                  g_param_spec_int(name, nick, blurb, min, max, def, kRw));
}

void install_string(GObjectClass *klass, guint id, const char *name, const char *nick,
                    const char *blurb, const char *def) {
  g_object_class_install_property(klass, id, g_param_spec_string(name, nick, blurb, def, kRw));
}

void install_boolean(GObjectClass *klass, guint id, const char *name, const char *nick,
                     const char *blurb, gboolean def) {
  g_object_class_install_property(klass, id, g_param_spec_boolean(name, nick, blurb, def, kRw));
}

}  // namespace

static void pmf_motion_cells_class_init(PmfMotioncellsClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  // GObject checks values against the range given here, so set_property stores them without a
  // check of its own.
  install_int(gobject_class, PROP_GRID_X, "gridx", "Number of Horizontal Grids",
              "You can give number of horizontal grid cells.", 8, 32, kDefaultGrid);
  install_int(gobject_class, PROP_GRID_Y, "gridy", "Number of Vertical Grids",
              "You can give number of vertical grid cells.", 8, 32, kDefaultGrid);
  g_object_class_install_property(
      gobject_class, PROP_SENSITIVITY,
      g_param_spec_double("sensitivity", "Motion Sensitivity",
                          "You can tunning the element motion sensitivity.", 0, 1,
                          kDefaultSensitivity, kRw));
  g_object_class_install_property(
      gobject_class, PROP_THRESHOLD,
      g_param_spec_double("threshold", "Lower bound of motion cells number",
                          "Threshold value for motion, when motion cells number greater sum cells "
                          "* threshold, we show motion.",
                          0, 1, kDefaultThreshold, kRw));
  install_boolean(gobject_class, PROP_DISPLAY, "display", "Display",
                  "Motion Cells visible or not on Current Frame", FALSE);
  g_object_class_install_property(
      gobject_class, PROP_DATE,
      g_param_spec_int64("date", "Motion Cell Date", "Current Date in milliseconds", 0, G_MAXINT64,
                         1, kRw));
  install_string(gobject_class, PROP_DATAFILE, "datafile", "DataFile",
                 "Location of motioncells data file (empty string means no saving)", nullptr);
  install_string(gobject_class, PROP_DATAFILE_EXT, "datafileextension", "DataFile Extension",
                 "Extension of datafile", kDefaultExtension);
  install_string(gobject_class, PROP_MOTIONMASKCOORD, "motionmaskcoords",
                 "Motion Mask with Coordinates",
                 "The upper left x, y and lower right x, y coordinates separated with \":\", "
                 "describe a region. Regions separated with \",\"",
                 nullptr);
  install_string(gobject_class, PROP_MOTIONMASKCELLSPOS, "motionmaskcellspos",
                 "Motion Mask with Cells Position",
                 "The line and column idx separated with \":\" what cells want we mask-out, "
                 "describe a cell. Cells separated with \",\"",
                 nullptr);
  install_string(gobject_class, PROP_CELLSCOLOR, "cellscolor", "Color of Motion Cells",
                 "The color of motion cells separated with \",\"", "255,255,0");
  install_string(gobject_class, PROP_MOTIONCELLSIDX, "motioncellsidx",
                 "Motion Cells Of Interest(MOCI)",
                 "The line and column idx separated with \":\", describe a cell. Cells separated "
                 "with \",\"",
                 nullptr);
  install_int(gobject_class, PROP_GAP, "gap",
              "Gap is time in second, elapsed time from last motion timestamp. ",
              "If elapsed time minus form last motion timestamp is greater or equal than gap "
              "then we post motion finished bus message. ",
              1, 60, kDefaultGap);
  install_int(gobject_class, PROP_POSTNOMOTION, "postnomotion", "POSTNOMOTION",
              "If non 0 post a no_motion event is posted on the bus if no motion is detected for "
              "N seconds",
              0, 180, 0);
  install_int(gobject_class, PROP_MINIMUNMOTIONFRAMES, "minimummotionframes",
              "MINIMUN MOTION FRAMES",
              "Define the minimum number of motion frames that trigger a motion event", 1, 60, 1);
  install_boolean(gobject_class, PROP_CALCULATEMOTION, "calculatemotion", "Calculate Motion",
                  "If needs calculate motion on frame you need this property setting true "
                  "otherwise false",
                  TRUE);
  install_boolean(gobject_class, PROP_POSTALLMOTION, "postallmotion", "Post All Motion",
                  "Element post bus msg for every motion frame or just motion start and motion "
                  "stop",
                  FALSE);
  install_boolean(gobject_class, PROP_USEALPHA, "usealpha", "Use alpha",
                  "Use or not alpha blending on frames with motion cells", TRUE);
  install_int(gobject_class, PROP_MOTIONCELLTHICKNESS, "motioncellthickness",
              "Motion Cell Thickness",
              "Motion Cell Border Thickness, if it's -1 then motion cell will be fill", -1, 5,
              kDefaultThickness);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(
      element_class, "motioncells", "Filter/Effect/Video",
      "Performs motion detection on videos and images, providing detected motion cells index via "
      "bus messages",
      "Plumora developers <dev@plumora.invalid>");
}

static void pmf_motion_cells_init(PmfMotioncells *mc) {
  mc->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  // Both pads share getcaps, so the limit to 24-bit RGB holds whichever side asks. Only the sink
  // pad has setcaps and chain, as data enters there.
  pmf_pad_set_getcaps_function(mc->sinkpad, getcaps);
  pmf_pad_set_setcaps_function(mc->sinkpad, setcaps);
  pmf_pad_set_chain_function(mc->sinkpad, chain);
  mc->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(mc->srcpad, getcaps);
  pmf_element_add_pad(PMF_ELEMENT(mc), mc->sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(mc), mc->srcpad);

  // setcaps and chain read priv, so it has to exist before the element is put to use.
  mc->priv = pmf_motion_cells_private_new(mc);
  PmfMotioncellsPrivate *priv = mc->priv;
  pmf::MutexGuard guard(&priv->propset_mutex);
  // The division comes first, so the start is a whole second: 1234567890 microseconds become 1234
  // and then 1234000 ms.
  priv->starttime = g_get_real_time() / G_USEC_PER_SEC * 1000;
  // Names this element's state in the core; it is passed to the core's calls and given back in
  // finalize.
  priv->id = motion_cells_init();
}

gboolean pmf_motioncells_plugin_init(PmfPlugin *plugin) {
  // Keeps a second call from creating the debug category again.
  if (pmf_motioncells_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_motioncells_debug, "motioncells", 0,
                            "Performs motion detection on videos, providing detected positions "
                            "via bus messages");
  return pmf_element_register(plugin, "motioncells", PMF_RANK_NONE, PMF_TYPE_MOTIONCELLS);
}
