// The memory-feed programs: a file mapped into memory and fed to "playbin2" through the
// application source it makes for "appsrc://", as a stream, pushed on demand, seekable or
// random-access.
#pragma once

namespace examples {

enum class FeedMode {
  kStream,    // an idle feeder pushes while the source wants data
  kPush,      // one slice per "need-data"
  kSeekable,  // one slice per "need-data"; "seek-data" moves
  kRandom,    // the slice "need-data" asks for, with its offsets; "seek-data" moves
};

// The programs' main: plays the file named by the first argument.
int memory_feed_main(int argc, char *argv[], FeedMode mode);

}  // namespace examples
