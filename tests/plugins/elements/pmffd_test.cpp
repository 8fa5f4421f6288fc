// "fdsrc" and "fdsink": streams through pipes and files that the application opened, a read
// that a state change ends, and descriptors that cannot be used.

#include "plugins/elements/pmffdsink.h"
#include "plugins/elements/pmffdsrc.h"
#include "tests/plugins/elements/element_pipeline.h"
#include "tests/plugins/elements/file_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using pmf::test::ElementPipeline;
using pmf::test::HandoffCollector;
using pmf::test::make_test_element;

// The two ends of a pipe, closed by the holder unless handed on.
struct Pipe {
  // A failure is only recorded here, as the ASSERT macros cannot be used in a constructor.
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    close_read();
    close_write();
  }
  // Setting the end to -1 makes a second call do nothing. Closing the same number twice could hit
  // a descriptor opened in between.
  void close_read() {
    if (fds[0] >= 0)
      close(fds[0]);
    fds[0] = -1;
  }
  void close_write() {
    if (fds[1] >= 0)
      close(fds[1]);
    fds[1] = -1;
  }
  // -1 marks an end that is not open. It is set before the constructor body runs, so a failed
  // pipe2() leaves nothing to close.
  int fds[2] = {-1, -1};
};

PmfElement *make_fdsrc(int fd) {
  PmfElement *src = make_test_element(PMF_TYPE_FD_SRC, "src");
  g_object_set(src, "fd", fd, nullptr);
  return src;
}

class FdTest : public pmf::test::TempDirTest {};

TEST_F(FdTest, FdSrcReadsAPipeToItsEnd) {
  Pipe pipe;
  // More than the 65536 bytes a Linux pipe holds by default. Writing it all before the pipeline
  // reads would block, hence the thread.
  const std::string bytes = some_bytes(70001);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write() may take fewer bytes than it was offered, so the loop goes on from where it
      // stopped.
      const ssize_t n = write(pipe.fds[1], bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
    // The source sees the end of the stream only once the write end is closed.
    pipe.close_write();
  });
  PmfElement *sink = pmf::test::make_fake_sink();
  HandoffCollector collector(sink);
  {
    ElementPipeline pipeline({make_fdsrc(pipe.fds[0]), sink});
    EXPECT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  }
  writer.join();
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 70001 bytes twice.
  EXPECT_TRUE(collector.bytes() == bytes);
}

TEST_F(FdTest, FdSrcWaitingForDataStopsAtOnce) {
  Pipe pipe;  // the write end stays open and silent
  ElementPipeline pipeline({make_fdsrc(pipe.fds[0]), pmf::test::make_fake_sink()});
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING);
  // Gives the source time to start and block waiting for data, which is the situation to be ended.
  g_usleep(50 * 1000);
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
}

TEST_F(FdTest, FdSrcOfAFileIsSeekableAndSized) {
  const std::string bytes = some_bytes(12345);
  const int fd = open(write_file("in", bytes).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  PmfElement *sink = pmf::test::make_fake_sink();
  HandoffCollector collector(sink);
  {
    ElementPipeline pipeline({make_fdsrc(fd), sink});
    ASSERT_TRUE(pipeline.preroll());
    EXPECT_EQ(pipeline.byte_duration(), 12345);
    // Seeks to byte 10000 of 12345, which leaves 2345 bytes to be read.
    ASSERT_TRUE(
        pmf_element_seek_simple(pipeline.pipeline(), PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, 10000));
    ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  }
  // The test opened this descriptor and closes it itself, once the pipeline that reads from it is
  // gone.
  close(fd);
  const std::string all = collector.bytes();
  ASSERT_GE(all.size(), 2345u);
  // Data from before the seek may have been collected too, so only the last 2345 bytes are
  // compared.
  EXPECT_TRUE(all.substr(all.size() - 2345) == bytes.substr(10000));
}

TEST_F(FdTest, FdSinkWritesTheStreamIntoAPipe) {
  Pipe pipe;
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    // Drains the pipe while the sink writes, as 150000 bytes do not fit in it. read() returns 0,
    // ending the loop, once the write end is closed.
    while ((n = read(pipe.fds[0], chunk, sizeof chunk)) > 0)
      received.append(chunk, static_cast<std::size_t>(n));
  });
  PmfElement *src = pmf::test::make_fake_src(50);
  g_object_set(src, "sizetype", PMF_FAKE_SRC_SIZETYPE_FIXED, "sizemax", 3000, "filltype",
               PMF_FAKE_SRC_FILLTYPE_PATTERN_CONT, nullptr);
  PmfElement *sink = make_test_element(PMF_TYPE_FD_SINK, "sink");
  g_object_set(sink, "fd", pipe.fds[1], nullptr);
  {
    ElementPipeline pipeline({src, sink});
    EXPECT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
    PmfFormat format = PMF_FORMAT_BYTES;
    gint64 position = -1;
    EXPECT_TRUE(pmf_element_query_position(sink, &format, &position));
    // 50 buffers of 3000 bytes.
    EXPECT_EQ(position, 150000);
  }
  // Must come before the join: with the write end open, the reader would wait for more data
  // forever.
  pipe.close_write();
  reader.join();
  ASSERT_EQ(received.size(), 150000u);
  for (std::size_t i = 0; i < received.size(); ++i) {
    // The pattern runs on across buffers, so byte i is i modulo 256. The second buffer starts at
    // byte 3000 with 184, not with 0, which also shows up lost or reordered buffers.
    ASSERT_EQ(static_cast<guint8>(received[i]), static_cast<guint8>(i)) << "byte " << i;
  }
}

TEST_F(FdTest, ADescriptorThatIsNotOpenIsAnError) {
  // Far above what the test opens (a closed low number would be taken again at once).
  const int closed = 4000;
  // Makes sure of the precondition: fcntl() gives -1 for a number that is not open.
  ASSERT_EQ(fcntl(closed, F_GETFD), -1);
  for (bool source : {true, false}) {
    // When the sink is under test, the source is endless, so an error is the only way the run can
    // finish.
    PmfElement *src = source ? make_fdsrc(closed) : pmf::test::make_fake_src(-1);
    PmfElement *sink =
        source ? pmf::test::make_fake_sink() : make_test_element(PMF_TYPE_FD_SINK, "fdsink");
    if (!source)
      g_object_set(sink, "fd", closed, nullptr);
    ElementPipeline pipeline({src, sink});
    pmf::test::MessageRef message = pipeline.run();
    ASSERT_EQ(pmf::test::message_type_name(message), "error") << (source ? "fdsrc" : "fdsink");
    pmf::GErrorPtr error = pmf::test::error_of(message.get());
    EXPECT_TRUE(
        g_error_matches(error.get(), PMF_RESOURCE_ERROR,
                        source ? PMF_RESOURCE_ERROR_OPEN_READ : PMF_RESOURCE_ERROR_OPEN_WRITE));
  }
}

}  // namespace
