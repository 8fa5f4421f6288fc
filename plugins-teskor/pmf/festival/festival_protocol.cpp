// The Festival server's commands and the reader of its replies.
#include "plugins-teskor/pmf/festival/festival_protocol.h"

#include <cerrno>
#include <cstring>

namespace pmf::festival {

std::string tts_command(const guint8 *text, gsize size, const char *mode) {
  std::string command = "(tts_textall \"";
  for (gsize i = 0; i < size && text[i] != 0; ++i) {
    if (text[i] == '"' || text[i] == '\\')
      command += '\\';
    command += char(text[i]);
  }
  command += "\" \"";
  command += mode;
  command += "\")\n";
  return command;
}

ReplyReader::Status ReplyReader::next_byte(guint8 &byte) {
  if (pending_start_ == pending_end_) {
    if (end_ != Status::kOk)
      return end_;
    gssize got;
    do {
      got = read_(pending_.data(), pending_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      end_ = got == 0 ? Status::kClosed : Status::kFailed;
      return end_;
    }
    pending_start_ = 0;
    pending_end_ = gsize(got);
  }
  byte = pending_[pending_start_++];
  return Status::kOk;
}

ReplyReader::Status ReplyReader::read_code(std::array<char, 3> &code) {
  for (char &c : code) {
    guint8 byte;
    const Status status = next_byte(byte);
    if (status != Status::kOk)
      return status;
    c = char(byte);
  }
  return Status::kOk;
}

namespace {

// Grows |block| by a quarter when the bytes it holds, the |matched| marker bytes that may
// still be stored and the byte just read would reach its end: whatever that byte makes of
// the match, one byte of room remains after it.
void make_room(ReplyReader::Block &block, gsize matched) {
  if (matched + block.size + 1 >= block.capacity) {
    block.capacity += block.capacity / 4;
    block.data = static_cast<guint8 *>(g_realloc(block.data, block.capacity));
  }
}

void store_marker_bytes(ReplyReader::Block &block, gsize count) {
  std::memcpy(block.data + block.size, kEndMarker, count);
  block.size += count;
}

}  // namespace

ReplyReader::Status ReplyReader::receive_data(Block &block) {
  block.capacity = kFirstBlockSize;
  block.size = 0;
  block.data = static_cast<guint8 *>(g_malloc(block.capacity));
  gsize matched = 0;  // marker bytes matched so far, not stored yet
  for (;;) {
    guint8 byte;
    const Status status = next_byte(byte);
    if (status != Status::kOk)
      return status;
    make_room(block, matched);
    if (matched == kEndMarkerLength - 1 && byte == guint8(kStuffByte)) {
      // The marker inside the data: its first eleven bytes, without the stuffing.
      store_marker_bytes(block, matched);
      matched = 0;
    } else if (byte == guint8(kEndMarker[matched])) {
      if (++matched == kEndMarkerLength)
        return Status::kOk;
    } else {
      store_marker_bytes(block, matched);
      // The byte that broke a match may start the marker itself ("ft_ft_StUfF_key").
      if (matched > 0 && byte == guint8(kEndMarker[0])) {
        matched = 1;
      } else {
        block.data[block.size++] = byte;
        matched = 0;
      }
    }
  }
}

}  // namespace pmf::festival
