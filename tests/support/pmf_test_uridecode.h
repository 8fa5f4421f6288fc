// A local file decoded by "uridecodebin" (and through it "decodebin2") with the tree's real
// elements: what the decoder tests check of auto-plugging.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/plugins-vellam/pmf/playback/playback_harness.h"

namespace pmf::test {

// Plays the file at |path| through uridecodebin to its end; the caps of its one decoded pad, ""
// when it did not end well or offered anything but one pad of decoded buffers. Fails the test
// when auto-plugging warned that it found no decoder.
inline std::string uridecode_caps(const std::string &path) {
  PmfElement *bin = pmf_element_factory_make("uridecodebin", "decoder");
  EXPECT_NE(bin, nullptr);
  if (!bin)
    return "";
  const std::string uri = "file://" + path;
  g_object_set(bin, "uri", uri.c_str(), NULL);
  pmf::playback::testing::DecodeRun run(bin);
  if (!run.play_to_end()) {
    ADD_FAILURE() << ::testing::PrintToString(run.events());
    return "";
  }
  EXPECT_TRUE(run.events_with("warning: No decoder available").empty())
      << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("pad-added"), 1) << ::testing::PrintToString(run.events());
  EXPECT_FALSE(run.buffers("src0").empty());
  return run.pad_caps("src0");
}

}  // namespace pmf::test
