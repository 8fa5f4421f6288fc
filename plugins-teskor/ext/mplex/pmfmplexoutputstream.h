// The mplex library's output pushed on the element's source pad; closing it ends the stream.
// Called by the library in the multiplexing task.
#pragma once

#include <mjpeg_types.h>
// The library header leaves its integer types to the includer.
#include <outputstrm.hpp>

#include "plugins-teskor/ext/mplex/pmfmplex.h"

class PmfMplexOutputStream : public OutputStream {
 public:
  PmfMplexOutputStream(PmfMplex *mplex, PmfPad *pad);
  ~PmfMplexOutputStream() override;
  PmfMplexOutputStream(const PmfMplexOutputStream &) = delete;
  PmfMplexOutputStream &operator=(const PmfMplexOutputStream &) = delete;

  int Open() override;
  void Close() override;
  uint64_t SegmentSize() override;
  // Output stays in one stream: the segment size only restarts.
  void NextSegment() override;
  void Write(uint8_t *data, unsigned int len) override;

 private:
  PmfMplex *mplex;
  PmfPad *pad;
  guint64 size;  // bytes written in the current segment
};
