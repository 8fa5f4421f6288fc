// The soundtouch module's element whose processing is not built yet: "bpmdetect" registers
// with its details and pads and fails its first state change. The type function keeps the
// name the element will have.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

GType pmf_bpm_detect_get_type();
