// The SDI standard-definition formats.
#include "plugins-teskor/pmf/sdi/sdiformat.h"

const PmfSdiFormat sd_ntsc = {525, 480, 858, 20, 283, 0};
const PmfSdiFormat sd_pal = {625, 576, 864, 23, 336, 1};
