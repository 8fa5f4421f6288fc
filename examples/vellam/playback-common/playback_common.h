// What the playback tests share: the position printer, the bus printers and the stream report.
#pragma once

#include <pmf/pmf.h>

namespace examples {

// The 500 ms timer's callback: prints "position / duration" of the player (|data|), each as a
// time or "-:--:--.---------" when it is not known. Keeps the timer.
gboolean update_scale(gpointer data);

// Prints the end of the stream, errors and warnings of |bus| (a signal watch is added); the
// end of the stream and an error quit |loop|.
void add_bus_printers(PmfBus *bus, GMainLoop *loop);

// Whether an error reached the bus printers: the program then ends with a failure status.
bool bus_error_seen();

// Prints, for each source pad of |decoder|, its name, caps and duration.
void print_stream_report(PmfElement *decoder);

// "parent:pad" of |pad| for the link messages: "(NULL)" for a missing name, "''" for a
// missing object. The text is valid until the next call.
struct PadName {
  explicit PadName(PmfPad *pad);
  ~PadName();
  PadName(const PadName &) = delete;
  PadName &operator=(const PadName &) = delete;
  const gchar *parent() const { return parent_; }
  const gchar *pad() const { return pad_; }

 private:
  gchar *parent_;
  gchar *pad_;
};

}  // namespace examples
