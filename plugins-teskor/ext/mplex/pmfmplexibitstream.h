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

 protected:
  // Up to |count| bytes of the pad into |buf|: fewer only at the end of the pad's data, the
  // end of output or a failed push downstream.
  size_t ReadStreamBytes(uint8_t *buf, size_t count) override;
  bool EndOfStream() override;

 private:
  PmfMplex *mplex;
  PmfMplexPad *mpad;
  bool eos;
};
