// libmpcdec's reader over the sink pad's pull_range.
#include "plugins-teskor/ext/musepack/pmfmusepackreader.h"

#include <cstring>

// Adapts libmpcdec's reader callbacks to pull-mode access on the decoder's sink pad. The shared
// state is the decoder's byte offset: a read pulls at it and advances it, a seek only replaces it,
// and tell reports it. The size is asked of the peer on each call and not kept.
// pmf_musepack_init_reader has to fill in the record before libmpcdec can use it.
PMF_DEBUG_CATEGORY_EXTERN(musepackdec_debug);
#define PMF_CAT_DEFAULT musepackdec_debug

namespace {

PmfMusepackDec *decoder_of(mpc_reader *reader) {
  return static_cast<PmfMusepackDec *>(reader->data);
}

// A flow error and the end of the stream both come back as 0 bytes; only the debug log tells them
// apart. The offset stays put in that case.
mpc_int32_t pmf_musepack_reader_read(mpc_reader *reader, void *ptr, mpc_int32_t size) noexcept {
  PmfMusepackDec *dec = decoder_of(reader);
  g_return_val_if_fail(size > 0, 0);
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(dec->sinkpad));
  PmfBuffer *buffer = NULL;
  const PmfFlowReturn ret = pmf_pad_pull_range(dec->sinkpad, dec->offset, guint(size), &buffer);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(dec, "Flow: %s", pmf_flow_get_name(ret));
    return 0;
  }
  // |ptr| has room for |size| bytes only, so a larger buffer is cut to fit.
  const guint read = MIN(PMF_BUFFER_SIZE(buffer), guint(size));
  if (read < guint(size))
    PMF_WARNING_OBJECT(dec, "Short read: got only %u bytes of %u bytes requested at offset %li",
                       read, guint(size), glong(dec->offset));
  std::memcpy(ptr, PMF_BUFFER_DATA(buffer), read);
  pmf_buffer_unref(buffer);
  // Advances by what was copied, not by what was asked: 500 bytes got of 4096 at offset 1000 leave
  // 1500.
  dec->offset += read;
  return mpc_int32_t(read);
}

// The peer's size in bytes, -1 when it does not tell.
gint64 upstream_size(PmfMusepackDec *dec) {
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (!pmf_pad_query_peer_duration(dec->sinkpad, &format, &size) || format != PMF_FORMAT_BYTES)
    return -1;
  return size;
}

mpc_bool_t pmf_musepack_reader_seek(mpc_reader *reader, mpc_int32_t offset) noexcept {
  PmfMusepackDec *dec = decoder_of(reader);
  const gint64 size = upstream_size(dec);
  // An unknown size (-1) or an empty stream refuses the seek, and so does the end itself: with
  // 1000 bytes, 999 is the last offset accepted.
  if (size < 1 || offset < 0 || offset >= size) {
    PMF_DEBUG_OBJECT(dec, "Cannot seek to offset %d", offset);
    return FALSE;
  }
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(dec->sinkpad));
  // Nothing is pulled here; the next read starts from this offset.
  dec->offset = guint64(offset);
  return TRUE;
}

mpc_int32_t pmf_musepack_reader_tell(mpc_reader *reader) noexcept {
  PmfMusepackDec *dec = decoder_of(reader);
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(dec->sinkpad));
  return mpc_int32_t(dec->offset);
}

mpc_int32_t pmf_musepack_reader_get_size(mpc_reader *reader) noexcept {
  return mpc_int32_t(upstream_size(decoder_of(reader)));
}

mpc_bool_t pmf_musepack_reader_canseek(mpc_reader *) noexcept {
  return TRUE;
}

}  // namespace

void pmf_musepack_init_reader(mpc_reader *r, PmfMusepackDec *musepackdec) {
  r->read = pmf_musepack_reader_read;
  r->seek = pmf_musepack_reader_seek;
  r->tell = pmf_musepack_reader_tell;
  r->get_size = pmf_musepack_reader_get_size;
  r->canseek = pmf_musepack_reader_canseek;
  // Held as a bare pointer, so the decoder must outlive the reader's use.
  r->data = musepackdec;
}
