// One sink pad's bytes as an input bit stream of the mplex library: read by the library in
// the multiplexing task, waiting until enough bytes arrived or the pad's stream ended.
#pragma once

#include <mjpeg_types.h>
// The library header leaves its integer types to the includer.
#include <bits.hpp>

#include "plugins-teskor/ext/mplex/pmfmplex.h"

class PmfMplexIBitStream : public IBitStream {
 public:
  // Reads |mpad|'s bytes through a library read buffer of |buf_size| bytes.
  PmfMplexIBitStream(PmfMplexPad *mpad, guint buf_size);
  ~PmfMplexIBitStream() override;
  PmfMplexIBitStream(const PmfMplexIBitStream &) = delete;
  PmfMplexIBitStream &operator=(const PmfMplexIBitStream &) = delete;

  // Fills the library's read buffer with its standard size.
  bool ReadBuffer();

  // Reads on until the buffered bytes hold one complete picture of MPEG video: a picture start
  // code followed by the next picture's or by the end of the sequence. The library parses
  // pictures ahead as it sets up, and fails (ends the process) on video that ends before one
  // is complete. Whether they do; when not, PadEnded() tells whether the pad's data ended
  // (rather than the output).
  bool ReadCompletePicture();
  // Whether a read came short because the pad's data ended.
  bool PadEnded() const { return pad_ended; }

 protected:
  // Up to |count| bytes of the pad into |buf|: fewer only at the end of the pad's data, the
  // end of output or a failed push downstream.
  size_t ReadStreamBytes(uint8_t *buf, size_t count) override;
  bool EndOfStream() override;

 private:
  PmfMplex *mplex;
  PmfMplexPad *mpad;
  bool eos;
  bool pad_ended;  // the multiplexing task
};
