// Memory streams, message routing and colour-space numbers of the jp2k elements over
// OpenJPEG.
#include "plugins-teskor/ext/jp2k/openjpeg_io.h"

#include <algorithm>
#include <cstring>

namespace pmf::jp2k {

namespace {

// Chunk size the library reads and writes in.
constexpr OPJ_SIZE_T kStreamChunk = 64 * 1024;

// Reads may come up short: with 100000 bytes and requests of 65536, the calls return 65536, then
// 34464, then -1 cast to the unsigned size, which is OpenJPEG's mark for the end of a stream.
// Returning 0 there would not be that mark.
OPJ_SIZE_T input_read(void *buffer, OPJ_SIZE_T n, void *user) {
  auto *input = static_cast<MemoryInput *>(user);
  const std::size_t left = input->size - input->pos;
  if (left == 0)
    return OPJ_SIZE_T(-1);
  const std::size_t count = std::min<std::size_t>(n, left);
  std::memcpy(buffer, input->data + input->pos, count);
  input->pos += count;
  return count;
}

// Moves by at most what the block holds and returns the signed distance really moved. At pos 10, a
// skip of -16 goes back 10 bytes and returns -10, so pos stays within 0 to size and the
// subtraction in input_read cannot wrap.
OPJ_OFF_T input_skip(OPJ_OFF_T n, void *user) {
  auto *input = static_cast<MemoryInput *>(user);
  if (n < 0) {
    const std::size_t back = std::min<std::size_t>(std::size_t(-n), input->pos);
    input->pos -= back;
    return -OPJ_OFF_T(back);
  }
  const std::size_t count = std::min<std::size_t>(std::size_t(n), input->size - input->pos);
  input->pos += count;
  return OPJ_OFF_T(count);
}

// A position equal to size is accepted; the next read then reports the end.
OPJ_BOOL input_seek(OPJ_OFF_T pos, void *user) {
  auto *input = static_cast<MemoryInput *>(user);
  if (pos < 0 || std::size_t(pos) > input->size)
    return OPJ_FALSE;
  input->pos = std::size_t(pos);
  return OPJ_TRUE;
}

// Writes at pos, not at the end, so the encoder can seek back and patch earlier bytes. With 100
// bytes held, 4 bytes at pos 10 overwrite in place, while 4 bytes at pos 98 grow the vector to
// 102.
OPJ_SIZE_T output_write(void *buffer, OPJ_SIZE_T n, void *user) {
  auto *output = static_cast<MemoryOutput *>(user);
  if (output->pos + n > output->bytes.size())
    output->bytes.resize(output->pos + n);
  std::memcpy(output->bytes.data() + output->pos, buffer, n);
  output->pos += n;
  return n;
}

OPJ_OFF_T output_skip(OPJ_OFF_T n, void *user) {
  auto *output = static_cast<MemoryOutput *>(user);
  if (n < 0 && std::size_t(-n) > output->pos)
    return -1;
  // The sum is made in the signed type so that a negative n moves back. Moving past the end grows
  // the vector, and the gap reads as zeros until it is written.
  output->pos = std::size_t(OPJ_OFF_T(output->pos) + n);
  if (output->pos > output->bytes.size())
    output->bytes.resize(output->pos);
  return n;
}

OPJ_BOOL output_seek(OPJ_OFF_T pos, void *user) {
  auto *output = static_cast<MemoryOutput *>(user);
  if (pos < 0)
    return OPJ_FALSE;
  output->pos = std::size_t(pos);
  if (output->pos > output->bytes.size())
    output->bytes.resize(output->pos);
  return OPJ_TRUE;
}

void log_message(PmfDebugLevel level, const char *msg, void *user) {
  auto *route = static_cast<MessageRoute *>(user);
  if (!route->category)
    return;
  // The library ends its lines with a newline.
  const int length = int(strcspn(msg, "\n"));
  PMF_CAT_LEVEL_LOG(route->category, level, route->object, "OpenJPEG: %.*s", length, msg);
}

void log_error(const char *msg, void *user) {
  log_message(PMF_LEVEL_DEBUG, msg, user);
}
void log_info(const char *msg, void *user) {
  log_message(PMF_LEVEL_LOG, msg, user);
}

}  // namespace

// Spaces without a number here come back as undefined, which the decoder refuses to negotiate.
int colour_space_from_openjpeg(OPJ_COLOR_SPACE space) {
  switch (space) {
    case OPJ_CLRSPC_SRGB:
      return kColourSpaceSRGB;
    case OPJ_CLRSPC_SYCC:
      return kColourSpaceYCbCr;
    case OPJ_CLRSPC_GRAY:
      return kColourSpaceGray;
    default:
      return kColourSpaceUndefined;
  }
}

OPJ_COLOR_SPACE colour_space_to_openjpeg(int clrspc) {
  switch (clrspc) {
    case kColourSpaceSRGB:
      return OPJ_CLRSPC_SRGB;
    case kColourSpaceYCbCr:
      return OPJ_CLRSPC_SYCC;
    case kColourSpaceGray:
      return OPJ_CLRSPC_GRAY;
    default:
      return OPJ_CLRSPC_UNSPECIFIED;
  }
}

Stream open_memory_input(MemoryInput *input) {
  Stream stream(opj_stream_create(kStreamChunk, OPJ_TRUE));
  if (!stream)
    return stream;
  // The null free function leaves the input with the caller when the stream is destroyed.
  opj_stream_set_user_data(stream.get(), input, nullptr);
  // OpenJPEG works out the bytes left from this length, so a reading stream must have it set.
  opj_stream_set_user_data_length(stream.get(), input->size);
  opj_stream_set_read_function(stream.get(), input_read);
  opj_stream_set_skip_function(stream.get(), input_skip);
  opj_stream_set_seek_function(stream.get(), input_seek);
  return stream;
}

Stream open_memory_output(MemoryOutput *output) {
  Stream stream(opj_stream_create(kStreamChunk, OPJ_FALSE));
  if (!stream)
    return stream;
  opj_stream_set_user_data(stream.get(), output, nullptr);
  opj_stream_set_write_function(stream.get(), output_write);
  opj_stream_set_skip_function(stream.get(), output_skip);
  opj_stream_set_seek_function(stream.get(), output_seek);
  return stream;
}

void route_messages(opj_codec_t *codec, MessageRoute *route) {
  opj_set_error_handler(codec, log_error, route);
  opj_set_warning_handler(codec, log_error, route);
  opj_set_info_handler(codec, log_info, route);
}

}  // namespace pmf::jp2k
