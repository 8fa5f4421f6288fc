// How much of a packet's decoded audio goes out where a container marks the end of a stream
// inside the packet: by the padding the demuxer marks on the packet (the buffer's end trim), or
// by the granule position of an Ogg page (the buffer's offset end, as the Ogg demuxer gives the
// packet that ends a page), counting the samples decoded so far the way granule positions do.
// Plain C++, for one streaming thread.
#pragma once

#include <glib.h>

namespace pmf::ffmpeg {

class DecodeTrim {
 public:
  // Where the stream is, in granule units, before what is decoded next: -1 when unknown (after
  // a flush: the next granule position tells).
  void restart(gint64 position) {
    position_ = position;
    granule_ = -1;
    padding_ = 0;
    decoded_ = false;
  }

  // A packet comes whose decoding ends at |granule| (-1: it does not say) and ends in |padding|
  // samples to leave out.
  void begin_packet(gint64 granule, guint64 padding) {
    granule_ = granule;
    padding_ = padding;
    decoded_ = false;
  }

  // Of |samples| decoded from the packet, how many go out.
  guint64 keep(guint64 samples);

  // The packet's decoding is done: the stream is at its granule position when it had one and
  // decoded to samples (a header page's granule position counts none of the codec's delay).
  void end_packet();

 private:
  gint64 position_ = -1;
  gint64 granule_ = -1;
  guint64 padding_ = 0;
  bool decoded_ = false;  // the packet gave samples
};

}  // namespace pmf::ffmpeg
