// The unbuilt elements of the debug module: their details and pads.
#include "plugins-oskel/pmf/debug/debugelements.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

// Describes the debug module's unbuilt elements as constant tables, one per element, and gives
// each a get_type function that passes its table to the shared helper
// pmf_unbuilt_element_register. A table lists the type name, element name, long name, class,
// description, sink caps and source caps, in that order. There is no other logic here: changing an
// element's details means editing its table. The tables are passed by address and have static
// storage, so the pointers stay valid for as long as the module is loaded.
const PmfUnbuiltElementInfo kBreakMyData = {"PmfBreakMyData",
                                            "breakmydata",
                                            "Break my data",
                                            "Testing",
                                            "randomly change data in the stream",
                                            "ANY",
                                            "ANY"};

const PmfUnbuiltElementInfo kCapsSetter = {
    "PmfCapsSetter", "capssetter", "CapsSetter", "Generic", "Set/merge caps on stream",
    "ANY",           "ANY"};

const PmfUnbuiltElementInfo kRndBufferSize = {"PmfRndBufferSize",
                                              "rndbuffersize",
                                              "Random buffer size",
                                              "Testing",
                                              "pull random sized buffers",
                                              "ANY",
                                              "ANY"};

const PmfUnbuiltElementInfo kNavSeek = {"PmfNavSeek",
                                        "navseek",
                                        "Seek based on left-right arrows",
                                        "Filter/Video",
                                        "Seek based on navigation keys left-right",
                                        "ANY",
                                        "ANY"};

// The null sink caps mark a pure source: this element has only a source side, whereas the other
// tables give caps for both.
const PmfUnbuiltElementInfo kPushFileSrc = {
    "PmfPushFileSrc",
    "pushfilesrc",
    "Push File Source",
    "Testing",
    "Implements pushfile:// URI-handler for push-based file access",
    nullptr,
    "ANY"};

const PmfUnbuiltElementInfo kProgressReport = {
    "PmfProgressReport",
    "progressreport",
    "Progress report",
    "Testing",
    "Periodically query and report on processing progress",
    "ANY",
    "ANY"};

const PmfUnbuiltElementInfo kTagInject = {
    "PmfTagInject", "taginject", "TagInject", "Generic", "inject metadata tags", "ANY", "ANY"};

const PmfUnbuiltElementInfo kTest = {
    "PmfTest", "testsink", "Test plugin", "Testing", "perform a number of tests", "ANY", "ANY"};

}  // namespace

GType pmf_break_my_data_get_type(void) {
  return pmf_unbuilt_element_register(&kBreakMyData);
}
GType pmf_caps_setter_get_type(void) {
  return pmf_unbuilt_element_register(&kCapsSetter);
}
GType pmf_rnd_buffer_size_get_type(void) {
  return pmf_unbuilt_element_register(&kRndBufferSize);
}
// Written "navseek" as one word, unlike the type name PmfNavSeek; the header declares it in this
// spelling, so both must change together.
GType pmf_navseek_get_type(void) {
  return pmf_unbuilt_element_register(&kNavSeek);
}
GType pmf_push_file_src_get_type(void) {
  return pmf_unbuilt_element_register(&kPushFileSrc);
}
GType pmf_progress_report_get_type(void) {
  return pmf_unbuilt_element_register(&kProgressReport);
}
GType pmf_tag_inject_get_type(void) {
  return pmf_unbuilt_element_register(&kTagInject);
}
// The element name differs from the type name here: PmfTest is the element "testsink".
GType pmf_test_get_type(void) {
  return pmf_unbuilt_element_register(&kTest);
}
