// The soundtouch module's element whose processing is not built yet.
#include "plugins-teskor/ext/soundtouch/unbuilt.h"

namespace {

// Describes bpmdetect as a record of strings and registers a type from it through the shared
// helper for unbuilt elements, with no processing code of its own.
#define BPM_DETECT_CAPS                                                        \
  "audio/x-raw-float, rate = (int) [ 8000, MAX ], channels = (int) [ 1, 2 ], " \
  "endianness = (int) BYTE_ORDER, width = (int) 32"

// Both pads get the same caps. The record has static storage, so its address stays valid after the
// type function returns.
const PmfUnbuiltElementInfo kBpmDetect = {"PmfBPMDetect",
                                          "bpmdetect",
                                          "BPM Detector",
                                          "Filter/Analyzer/Audio",
                                          "Detect the BPM of an audio stream",
                                          BPM_DETECT_CAPS,
                                          BPM_DETECT_CAPS};

}  // namespace

GType pmf_bpm_detect_get_type() {
  return pmf_unbuilt_element_register(&kBpmDetect);
}
