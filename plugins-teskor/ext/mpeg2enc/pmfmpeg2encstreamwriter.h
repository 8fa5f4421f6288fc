// The stream writer of "mpeg2enc": the library's coded bytes pushed on the source pad, each
// chunk stamped with the times of the oldest input buffer not yet used. Called by the library
// in the encoding task.
#pragma once

#include <pmf/pmf.h>
#include <elemstrmwriter.hh>

class EncoderParams;

class PmfMpeg2EncStreamWriter : public ElemStrmWriter {
 public:
  // Takes a reference on |pad| (transfer none).
  PmfMpeg2EncStreamWriter(PmfPad *pad, EncoderParams *params);
  ~PmfMpeg2EncStreamWriter() override;
  PmfMpeg2EncStreamWriter(const PmfMpeg2EncStreamWriter &) = delete;
  PmfMpeg2EncStreamWriter &operator=(const PmfMpeg2EncStreamWriter &) = delete;

  void WriteOutBufferUpto(const uint8_t *buffer, const uint32_t flush_upto) override;
  uint64_t BitCount() override;

 private:
  PmfPad *pad;
};
