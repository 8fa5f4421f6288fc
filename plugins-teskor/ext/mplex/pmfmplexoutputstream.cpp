// The mplex library's output pushed on the element's source pad.
#include "plugins-teskor/ext/mplex/pmfmplexoutputstream.h"

#include <cstring>

#include "plugins-teskor/ext/mplex/pmfmplex_private.h"

#define PMF_CAT_DEFAULT mplex_debug

PmfMplexOutputStream::PmfMplexOutputStream(PmfMplex *mplex_, PmfPad *pad_)
    : mplex(mplex_), pad(pad_), size(0) {}

PmfMplexOutputStream::~PmfMplexOutputStream() = default;

int PmfMplexOutputStream::Open() {
  return 0;
}

void PmfMplexOutputStream::Close() {
  pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
  PMF_DEBUG_OBJECT(mplex, "closing stream and sending eos");
  pmf_pad_push_event(pad, pmf_event_new_eos());
  mplex->eos = TRUE;
  // Every reader and streaming thread waiting on a pad wakes to the end of output.
  pmf::mplex::signal_all_locked(lock, mplex);
}

uint64_t PmfMplexOutputStream::SegmentSize() {
  return size;
}

void PmfMplexOutputStream::NextSegment() {
  size = 0;
  PMF_WARNING_OBJECT(mplex, "multiple file output is not supported");
}

void PmfMplexOutputStream::Write(uint8_t *data, unsigned int len) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(len);
  std::memcpy(PMF_BUFFER_DATA(buffer), data, len);
  size += len;

  pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
  if (mplex->srcresult != PMF_FLOW_OK) {
    // Downstream refused earlier: the output has ended.
    pmf_buffer_unref(buffer);
    return;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(pad));
  mplex->srcresult = pmf_pad_push(pad, buffer);
}
