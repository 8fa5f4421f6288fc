// What the OSS sink tests compare a simulated device's playback with: the bytes a source
// pipeline makes, and a recording without the silence a ring buffer plays around a stream.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"

namespace pmf::ossaudio::test {

using Bytes = std::vector<guint8>;

// The bytes |source| (a launch description) makes into a capture sink.
inline Bytes reference_bytes(const std::string &source) {
  pmf::test::CapturePipeline pipeline(source);
  EXPECT_EQ(pipeline.play_to_end(), "");
  Bytes bytes;
  for (const auto &buffer : pipeline.buffers())
    bytes.insert(bytes.end(), PMF_BUFFER_DATA(buffer.get()),
                 PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return bytes;
}

// |bytes| without the silence the ring buffer plays before and after the stream.
inline Bytes without_silence(Bytes bytes) {
  while (!bytes.empty() && bytes.back() == 0)
    bytes.pop_back();
  auto first = std::find_if(bytes.begin(), bytes.end(), [](guint8 b) { return b != 0; });
  bytes.erase(bytes.begin(), first);
  return bytes;
}

}  // namespace pmf::ossaudio::test
