// The stream writer of "mpeg2enc".
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encstreamwriter.h"

#include <pmf/cxx/tracedlock.h>

#include <cstring>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"

PmfMpeg2EncStreamWriter::PmfMpeg2EncStreamWriter(PmfPad *pad_, EncoderParams *)
    : pad(PMF_PAD(pmf_object_ref(pad_))) {}

PmfMpeg2EncStreamWriter::~PmfMpeg2EncStreamWriter() {
  pmf_object_unref(pad);
}

// Copies the bytes into a buffer of its own, since the pushed buffer may outlive the library's
// memory.
void PmfMpeg2EncStreamWriter::WriteOutBufferUpto(const uint8_t *buffer, const uint32_t flush_upto) {
  PmfBuffer *out = pmf_buffer_new_and_alloc(flush_upto);
  std::memcpy(PMF_BUFFER_DATA(out), buffer, flush_upto);
  // Counted before the push and whatever its result, so BitCount covers all bytes the library has
  // flushed.
  flushed += flush_upto;

  auto *enc = PMF_MPEG2ENC(PMF_PAD_PARENT(pad));
  pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
  // Each chunk uses up one queued input; with the queue empty, the chunk keeps the times of a new
  // buffer.
  if (auto *input = static_cast<PmfBuffer *>(g_queue_pop_head(enc->time))) {
    PMF_BUFFER_TIMESTAMP(out) = PMF_BUFFER_TIMESTAMP(input);
    PMF_BUFFER_DURATION(out) = PMF_BUFFER_DURATION(input);
    pmf_buffer_unref(input);
  }
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(pad));
  // Pushed under tlock: a push that blocks downstream holds up only the next hand-over.
  enc->srcresult = pmf_pad_push(pad, out);
}

uint64_t PmfMpeg2EncStreamWriter::BitCount() {
  // Bytes to bits: 1000 flushed bytes give 8000.
  return flushed << 3;
}
