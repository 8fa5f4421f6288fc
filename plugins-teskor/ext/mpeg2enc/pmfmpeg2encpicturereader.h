// The picture reader of "mpeg2enc": stream parameters from the sink caps, frames taken out of
// the element's hand-over slot. Called by the library in the encoding task.
#pragma once

#include <pmf/pmf.h>
#include <picturereader.hh>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"

class PmfMpeg2EncPictureReader : public PictureReader {
 public:
  // Takes references on |element| and |caps| (transfer none).
  PmfMpeg2EncPictureReader(PmfElement *element, PmfCaps *caps, EncoderParams *params);
  ~PmfMpeg2EncPictureReader() override;
  PmfMpeg2EncPictureReader(const PmfMpeg2EncPictureReader &) = delete;
  PmfMpeg2EncPictureReader &operator=(const PmfMpeg2EncPictureReader &) = delete;

  // Fills the library's input-video parameters from the first structure of the caps.
  void StreamPictureParams(MPEG2EncInVidParams &strm) override;

 protected:
  // Waits for a buffer in the slot and copies it into |image|; true at the end of input.
  bool LoadFrame(ImagePlanes &image) override;

 private:
  PmfElement *element;
  PmfCaps *caps;
};

namespace pmf::mpeg2enc {

// The planes of the library's frame: their first bytes and the distances between rows.
struct PlaneTarget {
  guint8 *data[3];
  int stride[3];
};

// Copies the I420 frame of |width| x |height| in |frame| (|size| bytes, laid out as the video
// library lays out I420) into |target|: |width| x |height| luma, the halves of each for U and
// V. Rows that |frame| is too short to hold are left as they were; returns whether the frame
// was whole.
bool copy_i420_frame(const guint8 *frame, gsize size, int width, int height,
                     const PlaneTarget &target);

}  // namespace pmf::mpeg2enc
