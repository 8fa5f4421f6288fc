// The Festival speech server's protocol as the festival element speaks it: the commands it
// writes, and a reader of the server's replies (a three-byte reply code, then for "WV\n" and
// "LP\n" data up to the end marker, stuffed where the data holds the marker itself). No
// GObject here: the reader works over any source of bytes, so that tests and the fuzz target
// feed it from memory.
#pragma once

#include <glib.h>

#include <array>
#include <functional>
#include <string>

namespace pmf::festival {

// The text that ends every "WV\n" and "LP\n" reply's data.
inline constexpr char kEndMarker[] = "ft_StUfF_key";
inline constexpr std::size_t kEndMarkerLength = sizeof kEndMarker - 1;
// Where the data holds the marker, the server puts this byte after its first eleven bytes.
inline constexpr char kStuffByte = 'X';
// The first size of the block replies are received into.
inline constexpr gsize kFirstBlockSize = 1024;

// The first command of every text: the waveforms' sample rate.
inline constexpr char kRateCommand[] = "(Parameter.set 'Audio_Required_Rate 16000)\n";

// The synthesis command for |size| bytes of |text| (up to its first zero byte), each double
// quote and backslash escaped, spoken in text mode |mode|.
std::string tts_command(const guint8 *text, gsize size, const char *mode);

// Reads the server's replies from |read|, which fills up to |size| bytes at |dest| and returns
// how many it read, 0 when the connection closed or -1 when reading failed. Bytes read ahead
// stay with the reader for the next reply, so one reader serves a whole connection.
class ReplyReader {
 public:
  using ReadFunction = std::function<gssize(guint8 *dest, gsize size)>;
  enum class Status {
    kOk,      // what was asked for arrived whole
    kClosed,  // the connection closed first
    kFailed,  // reading failed first
  };

  explicit ReplyReader(ReadFunction read) : read_(std::move(read)) {}

  // The next three bytes, the reply code ("WV\n", "LP\n", "ER\n", "OK\n" or anything else).
  Status read_code(std::array<char, 3> &code);

  // Data received up to the end marker: a g_malloc'd block the caller frees, |size| bytes
  // filled and room for |capacity|, always at least one byte more than |size|.
  struct Block {
    guint8 *data = nullptr;
    gsize size = 0;
    gsize capacity = 0;
  };
  // Receives data up to the end marker (not stored) into a new |block|; a stuffed marker is
  // stored without its stuffing byte. On kClosed and kFailed |block| holds what arrived.
  Status receive_data(Block &block);

 private:
  Status next_byte(guint8 &byte);

  ReadFunction read_;
  std::array<guint8, 4096> pending_{};
  gsize pending_start_ = 0;
  gsize pending_end_ = 0;
  Status end_ = Status::kOk;  // why reading stopped, once it has
};

}  // namespace pmf::festival
