// The unbuilt elements of the debugutilsteskor module: their details and pads.
#include "plugins-teskor/pmf/debugutilsteskor/debugutilsteskor.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

// Describes five elements as constant records and registers a placeholder type from each. A
// get_type function does nothing but hand its record to pmf_unbuilt_element_register, so what an
// element shows to the outside is changed in the record, not in code. The records have static
// storage and stay valid for the whole run, whenever a type is asked for.
const PmfUnbuiltElementInfo kChecksumSink = {"PmfChecksumSink",
                                             "checksumsink",
                                             "Checksum sink",
                                             "Debug/Sink",
                                             "Calculates a checksum for buffers",
                                             "ANY",
                                             nullptr};

// The last two entries are the caps of the sink pad and the source pad. A null in the last place
// means no source pad, as fits a sink.
const PmfUnbuiltElementInfo kFpsDisplaySink = {
    "PmfFPSDisplaySink",
    "fpsdisplaysink",
    "Measure and show framerate on videosink",
    "Sink/Video",
    "Shows the current frame-rate and drop-rate of the videosink as overlay or text",
    "ANY",
    nullptr};

const PmfUnbuiltElementInfo kChopMyData = {"PmfChopMyData",
                                           "chopmydata",
                                           "Chop my data",
                                           "Generic",
                                           "Split up a stream into randomly-sized buffers",
                                           "ANY",
                                           "ANY"};

// Data passes through this one, so both caps are given, "ANY" on either side.
const PmfUnbuiltElementInfo kCompare = {
    "PmfCompare", "compare", "Compare buffers", "Filter/Debug", "Compares incoming buffers",
    "ANY",        "ANY"};

const PmfUnbuiltElementInfo kDebugSpy = {"PmfDebugSpy",
                                         "debugspy",
                                         "DebugSpy",
                                         "Filter/Analyzer/Debug",
                                         "Reports a checksum of the buffers passing through",
                                         "ANY",
                                         "ANY"};

}  // namespace

GType pmf_checksum_sink_get_type(void) {
  return pmf_unbuilt_element_register(&kChecksumSink);
}
// This name has no "pmf_" prefix, unlike the other four; the header declares it the same way, so
// renaming it means changing both.
GType fps_display_sink_get_type(void) {
  return pmf_unbuilt_element_register(&kFpsDisplaySink);
}
GType pmf_chop_my_data_get_type(void) {
  return pmf_unbuilt_element_register(&kChopMyData);
}
GType pmf_compare_get_type(void) {
  return pmf_unbuilt_element_register(&kCompare);
}
GType pmf_debug_spy_get_type(void) {
  return pmf_unbuilt_element_register(&kDebugSpy);
}
