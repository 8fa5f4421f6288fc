// One sink pad's bytes as an input bit stream of the mplex library.
#include "plugins-teskor/ext/mplex/pmfmplexibitstream.h"

#include <pmf/base/pmfbytereader.h>

#include "plugins-teskor/ext/mplex/pmfmplex_private.h"

#define PMF_CAT_DEFAULT mplex_debug

PmfMplexIBitStream::PmfMplexIBitStream(PmfMplexPad *mpad_, guint buf_size)
    : mplex(PMF_MPLEX(PMF_PAD_PARENT(mpad_->pad))), mpad(mpad_), eos(false), pad_ended(false) {
  SetBufSize(buf_size);
  // Readable from the start: the library's reader begins at the end of an empty stream.
  eobs = false;
  byteidx = 0;
}

PmfMplexIBitStream::~PmfMplexIBitStream() = default;

bool PmfMplexIBitStream::ReadBuffer() {
  return ReadIntoBuffer();
}

namespace {

// Past this much buffered video without a complete picture the picture would overflow any
// decoder's buffer: the library is left to judge such a stream.
constexpr unsigned int kMaxPictureLookahead = 4u << 20;

// Start codes of MPEG video: 00 00 01 and the code.
constexpr guint32 kPictureStart = 0x00000100, kSequenceEnd = 0x000001B7;

// The offset of the first |start_code| at or after |from|, or G_MAXUINT.
guint find_start_code(const PmfByteReader *reader, guint32 start_code, guint from) {
  if (guint64(from) + 4 > reader->size)
    return G_MAXUINT;
  return pmf_byte_reader_masked_scan_uint32(reader, 0xffffffff, start_code, from,
                                            reader->size - from);
}

bool holds_complete_picture(const uint8_t *data, unsigned int size) {
  const PmfByteReader reader = PMF_BYTE_READER_INIT(data, size);
  const guint picture = find_start_code(&reader, kPictureStart, 0);
  if (picture == G_MAXUINT)
    return false;
  return find_start_code(&reader, kPictureStart, picture + 4) != G_MAXUINT ||
         find_start_code(&reader, kSequenceEnd, picture + 4) != G_MAXUINT;
}

}  // namespace

bool PmfMplexIBitStream::ReadCompletePicture() {
  while (!holds_complete_picture(bfr, buffered)) {
    if (pad_ended || buffered >= kMaxPictureLookahead)
      return buffered >= kMaxPictureLookahead;
    const unsigned int before = buffered;
    ReadIntoBuffer();
    // Nothing more comes: the output ended or a push downstream failed.
    if (buffered == before && !pad_ended)
      return false;
  }
  return true;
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
  if (available < count && mpad->eos)
    pad_ended = true;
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
