// V4L2 frame sizes and intervals as caps, the nearest size a device takes, setting the format
// and switching streaming.
#include <glib/gi18n-lib.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2tuner.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

#define PMF_CAT_DEFAULT pmf_v4l2_debug

namespace {

// An interval whose numerator or denominator has the top bit set is halved, both parts.
void fix_fraction(guint32 *num, guint32 *den) {
  // The fraction values are built from gint, so neither part may keep its top bit. Shifting both
  // keeps the ratio, apart from lost low bits: 0x80000000/2 becomes 0x40000000/1.
  if ((*num & 0x80000000u) || (*den & 0x80000000u)) {
    *num >>= 1;
    *den >>= 1;
  }
}

// Sizes arrive unsigned but caps hold gint. Anything above G_MAXINT is held at G_MAXINT, since a
// plain cast would turn 0x80000000 into a negative size.
gint clamp_int(guint32 v) {
  return v > guint32(G_MAXINT) ? G_MAXINT : gint(v);
}

// The frame rates of one size; FALSE for an interval type nobody knows (the size is left out).
gboolean frame_intervals(PmfV4l2Object *v4l2object, guint32 pixelformat, guint32 width,
                         guint32 height, GValue *rates) {
  // The caller passes an uninitialised GValue, because each known interval type runs g_value_init
  // on it. TRUE may come back with it still uninitialised, which size_structure turns into its
  // default range, so callers test it with G_IS_VALUE before unsetting it.
  PmfElement *e = v4l2object->element;
  const int fd = v4l2object->video_fd;
  PMF_LOG_OBJECT(e, "get frame interval for %ux%u, %" PMF_FOURCC_FORMAT, width, height,
                 PMF_FOURCC_ARGS(pixelformat));
  struct v4l2_frmivalenum ival = {};
  ival.index = 0;
  ival.pixel_format = pixelformat;
  ival.width = width;
  ival.height = height;
  // Entry 0 also tells which kind of intervals the driver has. A driver that cannot enumerate them
  // can still deliver the size, so this is no failure: the rates just stay unset.
  if (ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) < 0) {
    PMF_LOG_OBJECT(e, "Unable to enumerate intervals for %" PMF_FOURCC_FORMAT "@%ux%u",
                   PMF_FOURCC_ARGS(pixelformat), width, height);
    return TRUE;
  }
  if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
    g_value_init(rates, PMF_TYPE_LIST);
    // Entry 0 is already in ival, so it is handled before the next one is asked for. The driver
    // refuses the index after its last entry, which ends the loop. An interval of 1/30 second is
    // appended as the rate 30/1.
    do {
      guint32 num = ival.discrete.numerator, den = ival.discrete.denominator;
      fix_fraction(&num, &den);
      // The frame rate is the reciprocal of the interval.
      PMF_LOG_OBJECT(e, "adding discrete framerate: %d/%d", den, num);
      GValue rate = G_VALUE_INIT;
      g_value_init(&rate, PMF_TYPE_FRACTION);
      pmf_value_set_fraction(&rate, gint(den), gint(num));
      pmf_value_list_append_value(rates, &rate);
      g_value_unset(&rate);
      ival.index++;
    } while (ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) >= 0);
  } else if (ival.type == V4L2_FRMIVAL_TYPE_STEPWISE) {
    guint32 minnum = ival.stepwise.min.numerator, minden = ival.stepwise.min.denominator;
    guint32 maxnum = ival.stepwise.max.numerator, maxden = ival.stepwise.max.denominator;
    guint32 stepnum = ival.stepwise.step.numerator, stepden = ival.stepwise.step.denominator;
    fix_fraction(&minnum, &minden);
    fix_fraction(&maxnum, &maxden);
    fix_fraction(&stepnum, &stepden);
    // Without a usable step the maximum interval serves as the step. From 1/30 to 1/10 the walk
    // then takes 1/30, reaches 4/30, which is past the maximum, and stops with the single rate
    // 30/1.
    if (stepnum == 0 || stepden == 0) {
      stepnum = maxnum;
      stepden = maxden;
    }
    PMF_LOG_OBJECT(e, "stepwise intervals %d/%d to %d/%d by %d/%d", minnum, minden, maxnum, maxden,
                   stepnum, stepden);
    g_value_init(rates, PMF_TYPE_LIST);
    // The walk goes from the shortest interval to the longest, so the list runs from the highest
    // rate to the lowest. With 1/30 to 1/10 by 1/30 the intervals are 1/30, 2/30 and 3/30, giving
    // 30, 15 and 10 frames per second.
    gint num = gint(minnum), den = gint(minden);
    bool added = false;
    while (pmf_util_fraction_compare(num, den, gint(maxnum), gint(maxden)) <= 0) {
      // An interval of zero is no frame rate, and a zero step (even the maximum interval is
      // zero) would never advance: the walk ends.
      if (num == 0 || den == 0)
        break;
      PMF_LOG_OBJECT(e, "adding stepwise framerate: %d/%d", den, num);
      GValue rate = G_VALUE_INIT;
      g_value_init(&rate, PMF_TYPE_FRACTION);
      pmf_value_set_fraction(&rate, den, num);
      pmf_value_list_append_value(rates, &rate);
      g_value_unset(&rate);
      added = true;
      // The current interval is already in the list here, so a zero step still yields one rate.
      if (stepnum == 0)
        break;
      // The sum is written back into num and den for the next comparison. If it cannot be formed,
      // the rates gathered so far are kept.
      if (!pmf_util_fraction_add(num, den, gint(stepnum), gint(stepden), &num, &den)) {
        PMF_WARNING_OBJECT(e, "could not step fraction!");
        break;
      }
    }
    // A minimum interval of zero ends the walk before anything is appended. Unsetting the empty
    // list makes G_IS_VALUE false again, so size_structure puts in its default range instead of a
    // framerate with no choices.
    if (!added) {
      PMF_WARNING_OBJECT(e, "no range added, leaving default");
      g_value_unset(rates);
    }
  } else if (ival.type == V4L2_FRMIVAL_TYPE_CONTINUOUS) {
    guint32 minnum = ival.stepwise.min.numerator, minden = ival.stepwise.min.denominator;
    guint32 maxnum = ival.stepwise.max.numerator, maxden = ival.stepwise.max.denominator;
    fix_fraction(&minnum, &minden);
    fix_fraction(&maxnum, &maxden);
    PMF_LOG_OBJECT(e, "continuous frame interval %d/%d to %d/%d", maxden, maxnum, minden, minnum);
    // Taking reciprocals swaps the ends: the longest interval is the lowest rate and has to come
    // first in the range. Intervals from 1/60 to 1/5 become rates from 5/1 to 60/1.
    g_value_init(rates, PMF_TYPE_FRACTION_RANGE);
    pmf_value_set_fraction_range_full(rates, gint(maxden), gint(maxnum), gint(minden),
                                      gint(minnum));
  } else {
    PMF_WARNING_OBJECT(e, "Unknown frame interval type at %" PMF_FOURCC_FORMAT "@%ux%u: %u",
                       PMF_FOURCC_ARGS(pixelformat), width, height, ival.type);
    return FALSE;
  }
  return TRUE;
}

// The template with the frame size, interlacing and rates set.
PmfStructure *size_structure(const PmfStructure *template_s, const GValue &width,
                             const GValue &height, gboolean interlaced, GValue *rates) {
  // Works on a copy, so one template serves every size of a format. The width, height and rates
  // remain the caller's to unset. Width and height may be integers or ranges; unset rates become
  // 0/1 to 100/1.
  PmfStructure *s = pmf_structure_copy(template_s);
  pmf_structure_set_value(s, "width", &width);
  pmf_structure_set_value(s, "height", &height);
  pmf_structure_set(s, "interlaced", G_TYPE_BOOLEAN, interlaced, "pixel-aspect-ratio",
                    PMF_TYPE_FRACTION, 1, 1, NULL);
  if (G_IS_VALUE(rates))
    pmf_structure_set_value(s, "framerate", rates);
  else
    pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION_RANGE, 0, 1, 100, 1, NULL);
  return s;
}

// The value must be uninitialised on entry, and the caller unsets it.
void set_int(GValue *value, gint v) {
  g_value_init(value, G_TYPE_INT);
  g_value_set_int(value, v);
}

// A device with one fixed size answers the smallest and the largest request alike. That is stored
// as a plain integer, not as a range with equal ends.
void set_int_or_range(GValue *value, gint min, gint max) {
  if (min == max) {
    set_int(value, min);
  } else {
    g_value_init(value, PMF_TYPE_INT_RANGE);
    pmf_value_set_int_range(value, min, max);
  }
}

// The structure of the smallest to the largest size the driver takes.
PmfCaps *probe_fallback(PmfV4l2Object *v4l2object, guint32 pixelformat,
                        const PmfStructure *template_s, PmfCaps *ret) {
  PmfElement *e = v4l2object->element;
  // The limits are found by asking for the nearest size to two extremes, 1x1 and 32768x32768. A
  // device that answers 160x120 and 1920x1080 gets the width range 160 to 1920 and the height
  // range 120 to 1080.
  gint min_w = 1, min_h = 1, max_w = 32768, max_h = 32768;
  gboolean interlaced = FALSE;
  if (!pmf_v4l2_object_get_nearest_size(v4l2object, pixelformat, &min_w, &min_h, &interlaced)) {
    PMF_WARNING_OBJECT(e,
                       "Could not probe minimum capture size for pixelformat %" PMF_FOURCC_FORMAT,
                       PMF_FOURCC_ARGS(pixelformat));
    // A failed query may already have stored the device's size, as happens with an unsupported
    // field order, so both are put back to the widest assumption.
    min_w = min_h = 1;
  }
  if (!pmf_v4l2_object_get_nearest_size(v4l2object, pixelformat, &max_w, &max_h, &interlaced)) {
    PMF_WARNING_OBJECT(e,
                       "Could not probe maximum capture size for pixelformat %" PMF_FOURCC_FORMAT,
                       PMF_FOURCC_ARGS(pixelformat));
    // Reset for the same reason as the minimum. The interlaced flag is written on success alone,
    // so it then still holds what the minimum query found, or FALSE.
    max_w = max_h = 32768;
  }
  GValue rates = G_VALUE_INIT;
  // With a TV standard selected, the frame rate follows from that standard and not from the
  // driver's intervals. A norm that is not found, or whose rate is zero, leaves rates unset and so
  // gives the default range.
  if (v4l2object->tv_norm && v4l2object->norms) {
    PmfTunerNorm *norm = pmf_v4l2_tuner_get_norm_by_std_id(v4l2object, v4l2object->tv_norm);
    if (norm && pmf_value_get_fraction_numerator(&norm->framerate) != 0) {
      g_value_init(&rates, PMF_TYPE_FRACTION);
      g_value_copy(&norm->framerate, &rates);
    }
  }
  GValue w = G_VALUE_INIT, h = G_VALUE_INIT;
  set_int_or_range(&w, min_w, max_w);
  set_int_or_range(&h, min_h, max_h);
  pmf_caps_append_structure(ret, size_structure(template_s, w, h, interlaced, &rates));
  g_value_unset(&w);
  g_value_unset(&h);
  if (G_IS_VALUE(&rates))
    g_value_unset(&rates);
  return ret;
}

}  // namespace

// Comparator in the strcmp style: a positive result puts b before a. For a of 320x240 (76800) and
// b of 640x480 (307200) it returns 1. The products are taken in 64 bits because two large gint
// sides overflow 32.
gint sort_by_frame_size(const PmfStructure *a, const PmfStructure *b) {
  gint w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  pmf_structure_get_int(a, "width", &w1);
  pmf_structure_get_int(a, "height", &h1);
  pmf_structure_get_int(b, "width", &w2);
  pmf_structure_get_int(b, "height", &h2);
  // Largest area first.
  return gint64(w2) * h2 > gint64(w1) * h1 ? 1 : (gint64(w2) * h2 < gint64(w1) * h1 ? -1 : 0);
}

PmfStructure *pmf_v4l2_object_probe_caps_for_format_and_size(PmfV4l2Object *v4l2object,
                                                             guint32 pixelformat, guint32 width,
                                                             guint32 height,
                                                             const PmfStructure *template_s) {
  // The nearest-size query works on copies. It serves to learn whether the device accepts the
  // format near this size and whether it is interlaced; the structure below carries the size that
  // was asked for, as do the intervals.
  gint w = clamp_int(width), h = clamp_int(height);
  gboolean interlaced = FALSE;
  if (!pmf_v4l2_object_get_nearest_size(v4l2object, pixelformat, &w, &h, &interlaced))
    return nullptr;
  GValue rates = G_VALUE_INIT;
  // An unknown interval type is reported before rates is initialised, so there is nothing to unset
  // on this return.
  if (!frame_intervals(v4l2object, pixelformat, width, height, &rates))
    return nullptr;
  GValue wv = G_VALUE_INIT, hv = G_VALUE_INIT;
  set_int(&wv, clamp_int(width));
  set_int(&hv, clamp_int(height));
  // The structure is handed to the caller. The rates and both size values are local, and only the
  // rates can be unset already, hence the test below.
  PmfStructure *s = size_structure(template_s, wv, hv, interlaced, &rates);
  if (G_IS_VALUE(&rates))
    g_value_unset(&rates);
  return s;
}

PmfCaps *pmf_v4l2_object_probe_caps_for_format(PmfV4l2Object *v4l2object, guint32 pixelformat,
                                               const PmfStructure *template_s) {
  PmfElement *e = v4l2object->element;
  PmfCaps *ret = pmf_caps_new_empty();
  // An MPEG stream is described by its media type alone: no sizes or rates are asked of the
  // device, and the template is not used.
  if (pixelformat == V4L2_PIX_FMT_MPEG) {
    pmf_caps_append_structure(ret, pmf_structure_new_empty("video/mpegts"));
    return ret;
  }
  PMF_DEBUG_OBJECT(e, "Enumerating frame sizes");
  struct v4l2_frmsizeenum size = {};
  size.index = 0;
  size.pixel_format = pixelformat;
  // The reply for index 0 also decides which of the three kinds of size description the driver
  // uses. When there is no enumeration at all, the limits are probed instead.
  if (ioctl(v4l2object->video_fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) {
    PMF_DEBUG_OBJECT(e,
                     "Failed to enumerate frame sizes for pixelformat %" PMF_FOURCC_FORMAT " (%s)",
                     PMF_FOURCC_ARGS(pixelformat), g_strerror(errno));
    return probe_fallback(v4l2object, pixelformat, template_s, ret);
  }
  // Holds the structures of the discrete and stepwise branches until they are sorted. The
  // continuous branch appends its single structure to ret directly, and the sort then runs over an
  // empty vector.
  std::vector<PmfStructure *> results;
  if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
    do {
      PMF_LOG_OBJECT(e, "got discrete frame size %dx%d", size.discrete.width, size.discrete.height);
      // Limited to G_MAXINT so that the later conversion to gint cannot go negative.
      const guint32 w = std::min(size.discrete.width, guint32(G_MAXINT));
      const guint32 h = std::min(size.discrete.height, guint32(G_MAXINT));
      // A zero side is no usable size and is passed over, while the enumeration goes on with the
      // next index. A size whose probe returns null is left out in the same way.
      if (w && h) {
        if (PmfStructure *s = pmf_v4l2_object_probe_caps_for_format_and_size(
                v4l2object, pixelformat, w, h, template_s))
          results.insert(results.begin(), s);
      }
      size.index++;
    } while (ioctl(v4l2object->video_fd, VIDIOC_ENUM_FRAMESIZES, &size) >= 0);
    PMF_DEBUG_OBJECT(e, "done iterating discrete frame sizes");
  } else if (size.type == V4L2_FRMSIZE_TYPE_STEPWISE) {
    const auto &sw = size.stepwise;
    PMF_DEBUG_OBJECT(e, "we have stepwise frame sizes:");
    PMF_DEBUG_OBJECT(e, "min width:   %d", sw.min_width);
    PMF_DEBUG_OBJECT(e, "min height:  %d", sw.min_height);
    PMF_DEBUG_OBJECT(e, "max width:   %d", sw.max_width);
    PMF_DEBUG_OBJECT(e, "min height:  %d", sw.max_height);
    PMF_DEBUG_OBJECT(e, "step width:  %d", sw.step_width);
    PMF_DEBUG_OBJECT(e, "step height: %d", sw.step_height);
    // Width and height advance together, so this yields one diagonal of sizes and not every
    // combination. From 160x120 to 640x480 by 160x120 it gives 160x120, 320x240, 480x360 and
    // 640x480. It ends as soon as either side passes its maximum.
    for (guint32 w = sw.min_width, h = sw.min_height; w <= sw.max_width && h <= sw.max_height;
         w += sw.step_width, h += sw.step_height) {
      if (w && h) {
        if (PmfStructure *s = pmf_v4l2_object_probe_caps_for_format_and_size(
                v4l2object, pixelformat, w, h, template_s))
          results.insert(results.begin(), s);
      }
      // Steps of zero would give the same size for ever: the minimum size is taken once.
      if (sw.step_width == 0 && sw.step_height == 0)
        break;
    }
    PMF_DEBUG_OBJECT(e, "done iterating stepwise frame sizes");
  } else if (size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS) {
    // The kernel reports continuous sizes through the same stepwise member of the union.
    const auto &sw = size.stepwise;
    PMF_DEBUG_OBJECT(e, "we have continuous frame sizes:");
    PMF_DEBUG_OBJECT(e, "min width:   %d", sw.min_width);
    PMF_DEBUG_OBJECT(e, "min height:  %d", sw.min_height);
    PMF_DEBUG_OBJECT(e, "max width:   %d", sw.max_width);
    PMF_DEBUG_OBJECT(e, "min height:  %d", sw.max_height);
    // A reported minimum of zero is raised to 1. One probe at this smallest size supplies the
    // rates and the interlacing for the whole range.
    const guint32 w = std::max(sw.min_width, 1u), h = std::max(sw.min_height, 1u);
    if (PmfStructure *s = pmf_v4l2_object_probe_caps_for_format_and_size(v4l2object, pixelformat, w,
                                                                         h, template_s)) {
      GValue wr = G_VALUE_INIT, hr = G_VALUE_INIT;
      g_value_init(&wr, PMF_TYPE_INT_RANGE);
      pmf_value_set_int_range(&wr, clamp_int(w), clamp_int(sw.max_width));
      // Replaces the fixed width that the probe stored with the full range; the height below is
      // treated alike.
      pmf_structure_set_value(s, "width", &wr);
      g_value_init(&hr, PMF_TYPE_INT_RANGE);
      pmf_value_set_int_range(&hr, clamp_int(h), clamp_int(sw.max_height));
      pmf_structure_set_value(s, "height", &hr);
      g_value_unset(&wr);
      g_value_unset(&hr);
      pmf_caps_append_structure(ret, s);
    }
  } else {
    PMF_WARNING_OBJECT(e, "Unknown frame sizeenum type for pixelformat %" PMF_FOURCC_FORMAT ": %u",
                       PMF_FOURCC_ARGS(pixelformat), size.type);
    return probe_fallback(v4l2object, pixelformat, template_s, ret);
  }
  // Largest first; equal areas keep their order (the reverse of the enumeration's).
  std::stable_sort(results.begin(), results.end(),
                   [](PmfStructure *a, PmfStructure *b) { return sort_by_frame_size(a, b) < 0; });
  for (PmfStructure *s : results)
    pmf_caps_append_structure(ret, s);
  // Still empty when every enumerated size had a zero side or was turned down by the probe. The
  // limits are then probed as if the driver could not enumerate.
  if (!pmf_caps_is_empty(ret))
    return ret;
  PMF_DEBUG_OBJECT(e,
                   "No results for pixelformat %" PMF_FOURCC_FORMAT
                   " enumerating frame sizes, trying fallback",
                   PMF_FOURCC_ARGS(pixelformat));
  return probe_fallback(v4l2object, pixelformat, template_s, ret);
}

gboolean pmf_v4l2_object_get_nearest_size(PmfV4l2Object *v4l2object, guint32 pixelformat,
                                          gint *width, gint *height, gboolean *interlaced) {
  // On success the size and the interlaced flag are written back through the pointers. The width
  // and height go in as the wish and come out as what the device would use.
  g_return_val_if_fail(width != NULL, FALSE);
  g_return_val_if_fail(height != NULL, FALSE);
  PmfElement *e = v4l2object->element;
  const int fd = v4l2object->video_fd;
  PMF_LOG_OBJECT(e, "getting nearest size to %dx%d with format %" PMF_FOURCC_FORMAT, *width,
                 *height, PMF_FOURCC_ARGS(pixelformat));

  struct v4l2_format prevfmt = {};
  prevfmt.type = v4l2object->type;
  // The current format is read first, because the S_FMT attempt further down really changes the
  // device. If it cannot be read, nothing is restored at the end.
  const bool prevfmt_valid = ioctl(fd, VIDIOC_G_FMT, &prevfmt) >= 0;

  struct v4l2_format fmt = {};
  fmt.type = v4l2object->type;
  fmt.fmt.pix.width = guint32(*width);
  fmt.fmt.pix.height = guint32(*height);
  fmt.fmt.pix.pixelformat = pixelformat;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // ret and r are declared before the first goto, since C++ does not allow a jump to done over
  // their initialisation.
  gboolean ret = FALSE;
  int r = ioctl(fd, VIDIOC_TRY_FMT, &fmt);
  // EINVAL may mean that the driver refuses progressive fields, so the same request is repeated as
  // interlaced before giving up.
  if (r < 0 && errno == EINVAL) {
    fmt.fmt.pix.field = V4L2_FIELD_INTERLACED;
    r = ioctl(fd, VIDIOC_TRY_FMT, &fmt);
  }
  if (r < 0) {
    // ENOTTY says that the driver has no TRY_FMT. Only then is the format set for real, and not
    // while the object is active, because that would touch a running capture. Any other error ends
    // the probe with FALSE.
    if (errno != ENOTTY || PMF_V4L2_IS_ACTIVE(v4l2object))
      goto done;
    PMF_LOG_OBJECT(e, "Failed to probe size limit with VIDIOC_TRY_FMT, trying VIDIOC_S_FMT");
    fmt.fmt.pix.width = guint32(*width);
    fmt.fmt.pix.height = guint32(*height);
    r = ioctl(fd, VIDIOC_S_FMT, &fmt);
    if (r < 0 && errno == EINVAL) {
      fmt.fmt.pix.pixelformat = pixelformat;
      fmt.fmt.pix.field = V4L2_FIELD_NONE;
      r = ioctl(fd, VIDIOC_S_FMT, &fmt);
    }
    if (r < 0)
      goto done;
  }
  PMF_LOG_OBJECT(e, "got nearest size %dx%d", fmt.fmt.pix.width, fmt.fmt.pix.height);
  *width = gint(fmt.fmt.pix.width);
  *height = gint(fmt.fmt.pix.height);
  // The size has been stored by now, so a FALSE from the default case leaves the caller's width
  // and height changed. Only progressive and fully interleaved frames are accepted; field orders
  // such as separate or alternating fields are refused.
  switch (fmt.fmt.pix.field) {
    case V4L2_FIELD_ANY:
    case V4L2_FIELD_NONE:
      *interlaced = FALSE;
      ret = TRUE;
      break;
    case V4L2_FIELD_INTERLACED:
    case V4L2_FIELD_INTERLACED_TB:
    case V4L2_FIELD_INTERLACED_BT:
      *interlaced = TRUE;
      ret = TRUE;
      break;
    default:
      PMF_WARNING_OBJECT(e, "Unsupported field type for %" PMF_FOURCC_FORMAT "@%ux%u",
                         PMF_FOURCC_ARGS(pixelformat), *width, *height);
      break;
  }
done:
  // Probing leaves the device's format as it found it.
  if (prevfmt_valid)
    (void)ioctl(fd, VIDIOC_S_FMT, &prevfmt);
  return ret;
}

gboolean pmf_v4l2_object_set_format(PmfV4l2Object *v4l2object, guint32 pixelformat, guint32 width,
                                    guint32 height, gboolean interlaced) {
  PmfElement *e = v4l2object->element;
  const int fd = v4l2object->video_fd;
  const enum v4l2_field field = interlaced ? V4L2_FIELD_INTERLACED : V4L2_FIELD_NONE;
  PMF_DEBUG_OBJECT(e, interlaced ? "interlaced video" : "progressive video");
  PMF_DEBUG_OBJECT(e, "Setting format to %dx%d, format %" PMF_FOURCC_FORMAT, width, height,
                   PMF_FOURCC_ARGS(pixelformat));
  // The object has to be open and not yet active: the format is settled before streaming starts.
  // Each failure below posts an element error and returns FALSE, so callers need not post one of
  // their own.
  if (!PMF_V4L2_IS_OPEN(v4l2object)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS, (_("Device is not open.")), (NULL));
    return FALSE;
  }
  if (PMF_V4L2_IS_ACTIVE(v4l2object)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS, (NULL), ("Device is in streaming mode"));
    return FALSE;
  }
  // Captured MPEG has no frame size or pixel layout to set here, so the device is left as it is.
  if (pixelformat == V4L2_PIX_FMT_MPEG && v4l2object->type == V4L2_BUF_TYPE_VIDEO_CAPTURE)
    return TRUE;

  // Reading the current format serves two ends. An exact match needs no S_FMT, and otherwise the
  // members not assigned below keep the values the driver reported.
  struct v4l2_format format = {};
  format.type = v4l2object->type;
  if (ioctl(fd, VIDIOC_G_FMT, &format) < 0) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS,
                      (_("Device '%s' does not support video capture"), v4l2object->videodev),
                      ("Call to G_FMT failed: (%s)", g_strerror(errno)));
    return FALSE;
  }
  if (format.type == guint32(v4l2object->type) && format.fmt.pix.width == width &&
      format.fmt.pix.height == height && format.fmt.pix.pixelformat == pixelformat &&
      format.fmt.pix.field == guint32(field)) {
    PMF_DEBUG_OBJECT(e, "format was good");
    return TRUE;
  }
  format.type = v4l2object->type;
  format.fmt.pix.width = width;
  format.fmt.pix.height = height;
  format.fmt.pix.pixelformat = pixelformat;
  format.fmt.pix.field = field;
  if (ioctl(fd, VIDIOC_S_FMT, &format) < 0) {
    // errno is saved at once, since the translation and formatting calls below may overwrite it.
    const int error = errno;
    if (error == EBUSY)
      PMF_ELEMENT_ERROR(e, RESOURCE, BUSY, (_("Device '%s' is busy"), v4l2object->videodev),
                        ("Call to S_FMT failed for %" PMF_FOURCC_FORMAT " @ %dx%d: %s",
                         PMF_FOURCC_ARGS(pixelformat), width, height, g_strerror(error)));
    else
      PMF_ELEMENT_ERROR(
          e, RESOURCE, SETTINGS,
          (_("Device '%s' cannot capture at %dx%d"), v4l2object->videodev, width, height),
          ("Call to S_FMT failed for %" PMF_FOURCC_FORMAT " @ %dx%d: %s",
           PMF_FOURCC_ARGS(pixelformat), width, height, g_strerror(error)));
    return FALSE;
  }
  // S_FMT can succeed and still adjust the request, writing the result back into format. A request
  // for 650x480 answered with 640x480 is an error here, because the caller counts on the exact
  // size it asked for.
  if (format.fmt.pix.width != width || format.fmt.pix.height != height) {
    PMF_ELEMENT_ERROR(
        e, RESOURCE, SETTINGS,
        (_("Device '%s' cannot capture at %dx%d"), v4l2object->videodev, width, height),
        ("Tried to capture at %dx%d, but device returned size %dx%d", width, height,
         format.fmt.pix.width, format.fmt.pix.height));
    return FALSE;
  }
  // The driver may likewise substitute another pixel format, whose data would not match the agreed
  // caps.
  if (format.fmt.pix.pixelformat != pixelformat) {
    PMF_ELEMENT_ERROR(
        e, RESOURCE, SETTINGS,
        (_("Device '%s' cannot capture in the specified format"), v4l2object->videodev),
        ("Tried to capture in %" PMF_FOURCC_FORMAT
         ", but device returned format %" PMF_FOURCC_FORMAT,
         PMF_FOURCC_ARGS(pixelformat), PMF_FOURCC_ARGS(format.fmt.pix.pixelformat)));
    return FALSE;
  }
  return TRUE;
}

gboolean pmf_v4l2_object_start_streaming(PmfV4l2Object *v4l2object) {
  // The ioctl takes a pointer to an int holding the buffer type, hence the local copy. The type
  // must be the one the format was set for.
  int type = v4l2object->type;
  if (ioctl(v4l2object->video_fd, VIDIOC_STREAMON, &type) < 0) {
    PMF_ELEMENT_ERROR(v4l2object->element, RESOURCE, OPEN_READ,
                      (_("Error starting streaming on device '%s'."), v4l2object->videodev),
                      ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

gboolean pmf_v4l2_object_stop_streaming(PmfV4l2Object *v4l2object) {
  // Streaming is switched per buffer type, so this has to name the same type as the start.
  // STREAMOFF also takes all buffers out of the driver's queues.
  int type = v4l2object->type;
  if (ioctl(v4l2object->video_fd, VIDIOC_STREAMOFF, &type) < 0) {
    PMF_ELEMENT_ERROR(v4l2object->element, RESOURCE, OPEN_READ,
                      (_("Error stopping streaming on device '%s'."), v4l2object->videodev),
                      ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}
