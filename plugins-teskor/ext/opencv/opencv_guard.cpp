// Library errors of the opencv module's elements, posted on the bus.

#include "plugins-teskor/ext/opencv/opencv_guard.h"

namespace pmf::opencv {

void post_library_error(PmfElement *element, const std::string &settings, const char *reason) {
  PMF_ELEMENT_ERROR(element, STREAM, FAILED,
                    ("The image library cannot run with %s.", settings.c_str()), ("%s", reason));
}

}  // namespace pmf::opencv
