/* The cascade behind a "profile" path of facedetect and faceblur. The default path names the
 * cascade's older location, which holds nothing on this system: a path that does not exist is
 * tried again with its file name in opencv-data's cascade directory (found at configure time). */
#pragma once

#include "plugins-teskor/ext/opencv/haar_cascade.h"

#include <memory>
#include <string>

namespace pmf::opencv {

inline constexpr const char *kDefaultProfile =
    "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml";

// The cascade of |profile|, or null with |error| set.
std::shared_ptr<const HaarCascade> load_profile(const char *profile, std::string *error);

}  // namespace pmf::opencv
