// memory-feed-push: plays a file fed from memory to playbin2's application source.

#include "examples/vellam/memory-feed/memory_feed.h"

int main(int argc, char *argv[]) {
  return examples::memory_feed_main(argc, argv, examples::FeedMode::kPush);
}
