// One sink pad's bytes as an input bit stream of the mplex library.
#include "plugins-teskor/ext/mplex/pmfmplexibitstream.h"

#include "plugins-teskor/ext/mplex/pmfmplex_private.h"

#define PMF_CAT_DEFAULT mplex_debug

PmfMplexIBitStream::PmfMplexIBitStream(PmfMplexPad *mpad_, guint buf_size)
    : mplex(PMF_MPLEX(PMF_PAD_PARENT(mpad_->pad))), mpad(mpad_), eos(false) {
  SetBufSize(buf_size);
  // Readable from the start: the library's reader begins at the end of an empty stream.
  eobs = false;
  byteidx = 0;
}

PmfMplexIBitStream::~PmfMplexIBitStream() = default;

bool PmfMplexIBitStream::ReadBuffer() {
  return ReadIntoBuffer();
}

size_t PmfMplexIBitStream::ReadStreamBytes(uint8_t *buf, size_t count) {
  pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
  PMF_LOG_OBJECT(mplex, "needing %d bytes", int(count));
  while (pmf_adapter_available(mpad->adapter) < count && !mplex->eos && !mpad->eos &&
         mplex->srcresult == PMF_FLOW_OK) {
    mpad->needed = guint32(count);
    lock.signal(&mpad->cond);
    lock.wait(&mpad->cond);
  }
  mpad->needed = 0;
  const guint available = MIN(guint(count), pmf_adapter_available(mpad->adapter));
  if (available)
    pmf_adapter_copy(mpad->adapter, buf, 0, available);
  pmf_adapter_flush(mpad->adapter, available);
  // The pad's streaming thread may wait for room.
  lock.signal(&mpad->cond);
  return available;
}

bool PmfMplexIBitStream::EndOfStream() {
  return eos;
}
