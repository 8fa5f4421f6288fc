/* Library calls of the opencv module's elements in the streaming thread: an error the library
 * raises (settings it cannot run with) becomes a STREAM FAILED error naming the settings,
 * never an exception leaving the element. */
#pragma once

#include <pmf/pmf.h>

#include <opencv2/core.hpp>

#include <string>

namespace pmf::opencv {

// Posts the STREAM FAILED error for |settings| ("aperture-size 9") that |reason| refused.
void post_library_error(PmfElement *element, const std::string &settings, const char *reason);

// Runs |call|; PMF_FLOW_ERROR with the error posted when the library refuses it.
template <typename Call>
PmfFlowReturn run_guarded(PmfElement *element, const std::string &settings, Call &&call) {
  try {
    call();
    return PMF_FLOW_OK;
  } catch (const cv::Exception &e) {
    post_library_error(element, settings, e.what());
  } catch (const std::exception &e) {
    post_library_error(element, settings, e.what());
  }
  return PMF_FLOW_ERROR;
}

}  // namespace pmf::opencv
