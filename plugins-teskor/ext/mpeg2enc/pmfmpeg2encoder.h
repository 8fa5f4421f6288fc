// The encoder of "mpeg2enc": the library's encoding pipeline built from the element's option
// set on the accepted sink caps. Built and set up by caps acceptance (streaming thread), run
// by the encoding task, destroyed by the reset once the task has stopped.
#pragma once

#include <pmf/pmf.h>
#include <mpeg2encoder.hh>

class PmfMpeg2EncOptions;

class PmfMpeg2Encoder : public MPEG2Encoder {
 public:
  // Takes references on |element| and |caps| (transfer none).
  PmfMpeg2Encoder(PmfMpeg2EncOptions &options, PmfElement *element, PmfCaps *caps);
  ~PmfMpeg2Encoder();
  PmfMpeg2Encoder(const PmfMpeg2Encoder &) = delete;
  PmfMpeg2Encoder &operator=(const PmfMpeg2Encoder &) = delete;

  // Builds the reader, writer, quantiser, rate controls and sequence encoder; false when the
  // library refuses the stream's parameters for the chosen format.
  bool setup();
  // Initialises the library's objects, the first time only.
  void init();
  // Encodes until the reader reports the end of input.
  void encode();
  // The output caps (transfer full), as set-up left the options.
  PmfCaps *getFormat();

 private:
  PmfElement *element;
  PmfCaps *caps;
  bool init_done;
};
