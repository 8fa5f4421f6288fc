// The conditional-access stack over a sequenced-packet socket pair: against the simulated
// module for the whole exchange, and against frames played by hand for the transport,
// session and application layers' byte cases and refusals.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "plugins-teskor/sys/dvb/camhostresources.h"
#include "tests/support/pmf_dvb_sim.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::dvb::test {
namespace {

using Bytes = std::vector<guint8>;

// The host's stack as the CA device builds it, on one end of a socket pair.
class CamStackTest : public ::testing::Test {
 protected:
  // Builds the stack from the bottom up, each layer taking the one below it. The three
  // applications are installed before any connection exists, so the module's first session request
  // already finds its resource.
  void SetUp() override {
    cam_init();
    int fds[2];
    // Sequenced packets keep write boundaries: one write by either end is one read at the other,
    // which lets the tests treat each read as one whole frame.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    host_fd_ = fds[0];
    module_fd_ = fds[1];
    tl_ = cam_tl_new(host_fd_);
    sl_ = cam_sl_new(tl_);
    al_ = cam_al_new(sl_);
    mgr_ = cam_resource_manager_new();
    info_ = cam_application_info_new();
    cas_ = cam_conditional_access_new();
    EXPECT_TRUE(cam_al_install(al_, mgr_));
    EXPECT_TRUE(cam_al_install(al_, info_));
    EXPECT_TRUE(cam_al_install(al_, cas_));
  }

  // Takes the stack down from the top, applications first and transport last, because each layer
  // refers to the one below. The descriptors are closed only when no layer can use them any more.
  void TearDown() override {
    cam_conditional_access_destroy(cas_);
    cam_resource_manager_destroy(mgr_);
    cam_application_info_destroy(info_);
    cam_al_destroy(al_);
    cam_sl_destroy(sl_);
    cam_tl_destroy(tl_);
    close(host_fd_);
    if (module_fd_ >= 0)
      close(module_fd_);
  }

  // Hands the module's end to a simulated module.
  std::unique_ptr<pmf::test::SimCaModule> start_module(std::vector<guint16> ca_ids) {
    auto module = std::make_unique<pmf::test::SimCaModule>(module_fd_, std::move(ca_ids));
    // The simulated module has the descriptor from here on, so TearDown must not close it. feed()
    // and written() cannot be used in a test after this.
    module_fd_ = -1;
    return module;
  }

  // What the module would send, queued for the host's next reads.
  void feed(const Bytes &frame) {
    ASSERT_EQ(write(module_fd_, frame.data(), frame.size()), ssize_t(frame.size()));
  }
  // The frames the host wrote so far, in order.
  std::vector<Bytes> written() {
    // Polls with a zero timeout and stops when nothing is queued, so it never blocks. Reading
    // consumes the frames, so a second call returns only what was written since; tests also call
    // it just to discard frames.
    std::vector<Bytes> frames;
    for (;;) {
      struct pollfd fds = {module_fd_, POLLIN, 0};
      if (poll(&fds, 1, 0) <= 0)
        return frames;
      guint8 frame[2048];
      const ssize_t size = read(module_fd_, frame, sizeof frame);
      if (size <= 0)
        return frames;
      frames.emplace_back(frame, frame + size);
    }
  }

  // A bare status answer: slot 0, the connection, tag 0x80, length 2, the connection again, and a
  // byte whose top bit says the module has data waiting.
  static Bytes status_tpdu(guint8 id, bool data_available) {
    return {0, id, 0x80, 0x02, id, guint8(data_available ? 0x80 : 0x00)};
  }
  // Wraps a body as the module would, always on slot 0 and with the status trailer that ends each
  // module frame.
  static Bytes tpdu(guint8 id, guint8 tag, const Bytes &body, bool data_available = false) {
    Bytes frame = {0, id, tag};
    // The length counts the connection id as well as the body, so an empty body has length 1.
    const std::size_t length = body.size() + 1;
    // Above 127 the length takes the long form, 0x82 and two bytes. A body of 271 bytes gives
    // length 272, written 0x82 0x01 0x10; the low byte comes from the insert that both forms
    // share.
    if (length > 0x7F)
      frame.insert(frame.end(), {0x82, guint8(length >> 8)});
    frame.insert(frame.end(), {guint8(length), id});
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), {0x80, 0x02, id, guint8(data_available ? 0x80 : 0x00)});
    return frame;
  }
  // Session data holding one application message: the session number in two bytes, the tag in
  // three, then the body. The length is a single byte, so the body may have at most 127 bytes; a
  // longer message is written out by hand in ApplicationData.
  static Bytes apdu_spdu(guint16 session, guint32 tag, const Bytes &body) {
    Bytes spdu = {0x90,
                  0x02,
                  guint8(session >> 8),
                  guint8(session),
                  guint8(tag >> 16),
                  guint8(tag >> 8),
                  guint8(tag),
                  guint8(body.size())};
    spdu.insert(spdu.end(), body.begin(), body.end());
    return spdu;
  }

  // Connection 1 on slot 0, open.
  CamTLConnection *open_connection() {
    // Must be the first connection of a test, since the reply it feeds names connection 1. The
    // reply is queued before the read, so one thread can play both ends.
    CamTLConnection *connection = nullptr;
    EXPECT_EQ(cam_tl_create_connection(tl_, 0, &connection), CAM_RETURN_OK);
    feed(tpdu(1, 0x83, {}));
    EXPECT_EQ(cam_tl_read_all(tl_, FALSE), CAM_RETURN_OK);
    EXPECT_EQ(connection->state, CAM_TL_CONNECTION_STATE_OPEN);
    // Discards the create request, so later comparisons start with what the test itself causes.
    written();
    return connection;
  }

  // Delivers |spdu| as the module's answer to a poll, with |replies| status answers queued
  // for what the host writes back; the result of the read.
  CamReturn deliver(CamTLConnection *connection, const Bytes &spdu, int replies) {
    // The module speaks only in answer to the host, so a poll goes out first, forced because two
    // deliveries may follow each other faster than the normal spacing. It also appears as the
    // first frame in the next written().
    EXPECT_EQ(cam_tl_connection_poll(connection, TRUE), CAM_RETURN_OK);
    feed(tpdu(guint8(connection->id), 0xA0, spdu));
    // One status is needed for each frame the host writes while it handles the data: 2 for an
    // accepted session, 1 for a single answer, 0 when it writes nothing. With too few, the read
    // would wait for an answer that never comes.
    for (int i = 0; i < replies; i++)
      feed(status_tpdu(guint8(connection->id), false));
    const CamReturn ret = cam_tl_read_all(tl_, FALSE);
    return ret;
  }

  // A session of the module to |resource|: its number.
  guint16 open_session(CamTLConnection *connection, guint32 resource) {
    // The resource id goes out high byte first: 0x00020041 becomes 00 02 00 41.
    const Bytes request = {0x91,
                           0x04,
                           guint8(resource >> 24),
                           guint8(resource >> 16),
                           guint8(resource >> 8),
                           guint8(resource)};
    // Two statuses, because the host writes two frames: the answer to the request and the
    // application's first message on the new session.
    EXPECT_EQ(deliver(connection, request, 2), CAM_RETURN_OK);
    written();
    // The session layer's counter holds the last number it gave out, so it is this session's
    // number only until another one is opened.
    return guint16(sl_->session_ids);
  }

  int host_fd_ = -1;
  int module_fd_ = -1;
  CamTL *tl_ = nullptr;
  CamSL *sl_ = nullptr;
  CamAL *al_ = nullptr;
  CamResourceManager *mgr_ = nullptr;
  CamApplicationInfo *info_ = nullptr;
  CamConditionalAccess *cas_ = nullptr;
};

TEST_F(CamStackTest, SimulatedModuleBecomesReadyAndTakesCaPmts) {
  auto module = start_module({0x0100, 0x0B00});
  ASSERT_EQ(cam_tl_create_connection(tl_, 0, nullptr), CAM_RETURN_OK);
  // This one read carries the exchange from the connection's creation through three sessions to
  // the CA information that makes the application ready.
  cam_tl_read_all(tl_, TRUE);
  EXPECT_TRUE(cas_->ready);
  EXPECT_EQ(module->host_resources(), (std::vector<guint32>{0x00010041, 0x00020041, 0x00030041}));
  const auto sessions = module->sessions();
  EXPECT_EQ(sessions.size(), 3u);
  EXPECT_TRUE(sessions.contains(0x00030041));

  // The version is chosen so that its coding shows: 5 is sent as 5 × 2 + 1 = 0x0B. The program
  // number 0x1234 shows the byte order.
  PmfStructure *pmt = pmf_structure_new("pmt", "program-number", G_TYPE_UINT, 0x1234,
                                        "version-number", G_TYPE_UINT, 5, nullptr);
  for (guint8 flag :
       {CAM_CONDITIONAL_ACCESS_PMT_FLAG_FIRST, CAM_CONDITIONAL_ACCESS_PMT_FLAG_LAST}) {
    EXPECT_EQ(cam_conditional_access_set_pmt(cas_, pmt, flag), CAM_RETURN_OK);
  }
  cam_tl_read_all(tl_, FALSE);
  pmf_structure_free(pmt);
  // The simulated module works at its own pace, so the test waits up to 2000 ms for both messages
  // before reading them.
  ASSERT_TRUE(module->wait_for_ca_pmts(2, 2000));
  // The first byte follows the flag given to set_pmt, 0x01 for the first of a list and 0x02 for
  // the last; then come the program number, the coded version and an empty descriptor length.
  EXPECT_EQ(module->ca_pmts()[0], (Bytes{0x01, 0x12, 0x34, 0x0B, 0x00, 0x00}));
  EXPECT_EQ(module->ca_pmts()[1], (Bytes{0x02, 0x12, 0x34, 0x0B, 0x00, 0x00}));
}

TEST_F(CamStackTest, SilentModuleTimesOut) {
  auto module = start_module({0x0100});
  module->set_behaviour(pmf::test::SimCaModule::Behaviour::kSilent);
  ASSERT_EQ(cam_tl_create_connection(tl_, 0, nullptr), CAM_RETURN_OK);
  const gint64 start = g_get_monotonic_time();
  EXPECT_EQ(cam_tl_read_all(tl_, TRUE), CAM_RETURN_TRANSPORT_TIMEOUT);
  // The lower bound shows that the host really waited for the module instead of failing at once.
  // No upper bound is set, so a slow machine does not fail the test.
  EXPECT_GE(g_get_monotonic_time() - start, 1900 * G_TIME_SPAN_MILLISECOND);
  EXPECT_FALSE(cas_->ready);
}

TEST_F(CamStackTest, GarbageAndOverlongAnswersAreRefused) {
  for (auto behaviour : {pmf::test::SimCaModule::Behaviour::kGarbage,
                         pmf::test::SimCaModule::Behaviour::kOverlongLength}) {
    // Each behaviour gets a socket pair and transport layer of its own, so the error left by the
    // first cannot affect the second. The module takes fds[1]; only the host's end is closed here.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    CamTL *tl = cam_tl_new(fds[0]);
    pmf::test::SimCaModule module(fds[1], {0x0100});
    module.set_behaviour(behaviour);
    ASSERT_EQ(cam_tl_create_connection(tl, 0, nullptr), CAM_RETURN_OK);
    EXPECT_EQ(cam_tl_read_all(tl, TRUE), CAM_RETURN_TRANSPORT_ERROR);
    cam_tl_destroy(tl);
    close(fds[0]);
  }
}

TEST_F(CamStackTest, ConnectionsPerSlot) {
  ASSERT_EQ(cam_tl_create_connection(tl_, 0, nullptr), CAM_RETURN_OK);
  ASSERT_EQ(cam_tl_create_connection(tl_, 1, nullptr), CAM_RETURN_OK);
  // Connection ids run on across slots: the second connection is number 2 although it is the first
  // on slot 1. The slot leads the frame, and the id appears both in the header and in the body.
  EXPECT_EQ(written(), (std::vector<Bytes>{{0, 1, 0x82, 0x01, 1}, {1, 2, 0x82, 0x01, 2}}));
  // Neither create request has been answered, and each counts as one expected answer.
  EXPECT_EQ(tl_->expected_tpdus, 2u);
}

TEST_F(CamStackTest, ReceiveRequestsWhileTheModuleHasData) {
  CamTLConnection *connection = nullptr;
  ASSERT_EQ(cam_tl_create_connection(tl_, 0, &connection), CAM_RETURN_OK);
  // The module says it has data and then never sends any: ten receive requests, then none.
  feed(tpdu(1, 0x83, {}, true));
  // With the create reply this makes eleven announcements of data. The first ten each bring a
  // receive request; the last finds the limit reached and brings none, which ends the read.
  for (int i = 0; i < 10; i++)
    feed(status_tpdu(1, true));
  EXPECT_EQ(cam_tl_read_all(tl_, FALSE), CAM_RETURN_OK);
  const std::vector<Bytes> frames = written();
  // One create request and ten receive requests.
  ASSERT_EQ(frames.size(), 11u);
  for (std::size_t i = 1; i < frames.size(); i++) {
    EXPECT_EQ(frames[i], (Bytes{0, 1, 0x81, 0x01, 1}));
  }
  EXPECT_EQ(connection->empty_data, 10u);
  // Data from the module starts them again.
  EXPECT_EQ(deliver(connection, {0x95, 0x02, 0x00, 0x09}, 1), CAM_RETURN_OK);
  // The close request for session 9 serves only as a frame with data in it. Its arrival clears the
  // count, so the next announcement would be followed by requests again.
  EXPECT_EQ(connection->empty_data, 0u);
}

TEST_F(CamStackTest, PollsAreSpacedUnlessForced) {
  CamTLConnection *connection = open_connection();
  EXPECT_EQ(cam_tl_connection_poll(connection, FALSE), CAM_RETURN_OK);
  // The second poll comes too soon after the first and is turned down with its own return code.
  // Only two frames appear below, so it wrote nothing.
  EXPECT_EQ(cam_tl_connection_poll(connection, FALSE), CAM_RETURN_TRANSPORT_POLL);
  EXPECT_EQ(cam_tl_connection_poll(connection, TRUE), CAM_RETURN_OK);
  EXPECT_EQ(written(), (std::vector<Bytes>{{0, 1, 0xA0, 0x01, 1}, {0, 1, 0xA0, 0x01, 1}}));
}

TEST_F(CamStackTest, TransportRefusals) {
  // Each frame breaks one rule. Without a status tag, 0x00 stands where 0x80 is due after the
  // body; 0x20 promises 32 bytes where 6 follow; 0x82 promises two length bytes where one follows;
  // a zero length has no room for the connection id it must count; and a 0x83 reply may carry
  // nothing besides that id.
  struct Case {
    const char *what;
    Bytes frame;
  } cases[] = {
      {"three bytes", {0, 1, 0xA0}},
      {"unknown connection", {0, 7, 0x80, 0x02, 7, 0x00}},
      {"no status tag", {0, 1, 0xA0, 0x02, 1, 0x90, 0x00, 0x02, 0x01, 0x00}},
      {"length past the frame", {0, 1, 0xA0, 0x20, 1, 0x90, 0x80, 0x02, 1, 0x00}},
      {"long length field past the frame", {0, 1, 0xA0, 0x82, 0x7F}},
      {"zero length", {0, 1, 0xA0, 0x00, 0x80, 0x02, 1, 0x00}},
      {"control reply with a body", {0, 1, 0x83, 0x02, 1, 0x00, 0x80, 0x02, 1, 0x00}},
  };
  CamTLConnection *connection = open_connection();
  for (const Case &c : cases) {
    // A forced poll makes the host expect an answer, without which the read would have no reason
    // to take the frame.
    EXPECT_EQ(cam_tl_connection_poll(connection, TRUE), CAM_RETURN_OK);
    feed(c.frame);
    EXPECT_EQ(cam_tl_read_all(tl_, FALSE), CAM_RETURN_TRANSPORT_ERROR) << c.what;
    // A refused frame does not settle the answer the poll was waiting for. The count is cleared by
    // hand so that the next case starts with nothing outstanding.
    tl_->expected_tpdus = 0;
    written();
  }
}

TEST_F(CamStackTest, ResourceManagerSession) {
  CamTLConnection *connection = open_connection();
  EXPECT_EQ(deliver(connection, {0x91, 0x04, 0x00, 0x01, 0x00, 0x41}, 2), CAM_RETURN_OK);
  // The answer, then the profile enquiry on the new session.
  EXPECT_EQ(written(),
            (std::vector<Bytes>{
                {0, 1, 0xA0, 0x01, 1},
                {0, 1, 0xA0, 0x0A, 1, 0x92, 0x07, 0x00, 0x00, 0x01, 0x00, 0x41, 0x00, 0x01},
                {0, 1, 0xA0, 0x09, 1, 0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x10, 0x00}}));
  // The module's profile enquiry: the three ids (12 body bytes).
  EXPECT_EQ(deliver(connection, apdu_spdu(1, 0x9F8010, {}), 1), CAM_RETURN_OK);
  const std::vector<Bytes> reply = written();
  ASSERT_EQ(reply.size(), 2u);
  // The length 0x15 is 21: connection id 1, session header 4, tag 3, length byte 1 and three ids
  // of 4 bytes. The frame before it is the poll from deliver().
  EXPECT_EQ(reply[1],
            (Bytes{0,    1,    0xA0, 0x15, 1,    0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x11, 12,
                   0x00, 0x01, 0x00, 0x41, 0x00, 0x02, 0x00, 0x41, 0x00, 0x03, 0x00, 0x41}));
  // Its profile reply: a profile change.
  EXPECT_EQ(deliver(connection, apdu_spdu(1, 0x9F8011, {0, 1, 0, 0x41}), 1), CAM_RETURN_OK);
  EXPECT_EQ(written().back(),
            (Bytes{0, 1, 0xA0, 0x09, 1, 0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x12, 0x00}));
}

TEST_F(CamStackTest, SessionRefusals) {
  CamTLConnection *connection = open_connection();
  // A resource the host does not have: refused, no session left behind.
  EXPECT_EQ(deliver(connection, {0x91, 0x04, 0x00, 0x24, 0x00, 0x41}, 1), CAM_RETURN_OK);
  // The status byte is 0xF0 where an accepted session has 0x00. The answer still names session
  // number 1, although nothing is kept under it. One status was queued, as no application gets to
  // send a first message.
  EXPECT_EQ(written().back(),
            (Bytes{0, 1, 0xA0, 0x0A, 1, 0x92, 0x07, 0xF0, 0x00, 0x24, 0x00, 0x41, 0x00, 0x01}));
  EXPECT_TRUE(sl_->sessions.empty());
  // A close request for a session that does not exist.
  EXPECT_EQ(deliver(connection, {0x95, 0x02, 0x00, 0x09}, 1), CAM_RETURN_OK);
  // The refusal repeats the number the module asked about, 9, so the module can match it.
  EXPECT_EQ(written().back(), (Bytes{0, 1, 0xA0, 0x06, 1, 0x96, 0x03, 0xF0, 0x00, 0x09}));

  // Sizes are checked exactly: an open request has 6 bytes and a create response 9, so one byte
  // more or less is refused. The other cases are well formed but name sessions 5 and 7, which do
  // not exist.
  struct Case {
    const char *what;
    Bytes spdu;
  } refused[] = {
      {"open request of 7 bytes", {0x91, 0x04, 0x00, 0x01, 0x00, 0x41, 0x00}},
      {"session number of 3 bytes", {0x90, 0x02, 0x00}},
      {"data for an unknown session", {0x90, 0x02, 0x00, 0x05, 0x9F, 0x80, 0x10, 0x00}},
      {"create response of 8 bytes", {0x94, 0x07, 0x00, 0, 0, 0, 0, 0}},
      {"create response for no session", {0x94, 0x07, 0x00, 0, 1, 0, 0x41, 0x00, 0x07}},
      {"close response for no session", {0x96, 0x03, 0x00, 0x00, 0x07}},
  };
  for (const Case &c : refused) {
    // No status is queued, because the host answers none of these. The frames are sound at the
    // transport level, so the expected count needs no clearing as it does in TransportRefusals.
    EXPECT_EQ(deliver(connection, c.spdu, 0), CAM_RETURN_SESSION_ERROR) << c.what;
    written();
  }
  // 0x93 is the request the host itself sends to create a session; coming from the module it is
  // logged as critical and refused.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(deliver(connection, {0x93, 0x00}, 0), CAM_RETURN_SESSION_ERROR));
}

TEST_F(CamStackTest, HostSessionsCloseOnTheModulesResponse) {
  CamTLConnection *connection = open_connection();
  CamSLSession *session = nullptr;
  // No installed application has this resource id. The host may still ask for the session, since
  // the session layer does not look it up before sending.
  ASSERT_EQ(cam_sl_create_session(sl_, connection, 0x00400041, &session), CAM_RETURN_OK);
  feed(status_tpdu(1, false));
  cam_tl_read_all(tl_, FALSE);
  EXPECT_EQ(written().back(),
            (Bytes{0, 1, 0xA0, 0x09, 1, 0x93, 0x06, 0x00, 0x40, 0x00, 0x41, 0x00, 0x01}));
  // No application serves the host's own session: the layer above refuses it, the session
  // layer still counts it active.
  EXPECT_EQ(deliver(connection, {0x94, 0x07, 0x00, 0x00, 0x40, 0x00, 0x41, 0x00, 0x01}, 0),
            CAM_RETURN_APPLICATION_ERROR);
  EXPECT_EQ(session->state, CAM_SL_SESSION_STATE_ACTIVE);
  ASSERT_EQ(cam_sl_session_close(session), CAM_RETURN_OK);
  feed(status_tpdu(1, false));
  cam_tl_read_all(tl_, FALSE);
  EXPECT_EQ(written().back(), (Bytes{0, 1, 0xA0, 0x05, 1, 0x95, 0x02, 0x00, 0x01}));
  // The application layer again finds no one to tell and its error comes back, yet the session is
  // removed all the same. The session pointer must not be used after this.
  EXPECT_EQ(deliver(connection, {0x96, 0x03, 0x00, 0x00, 0x01}, 0), CAM_RETURN_APPLICATION_ERROR);
  EXPECT_TRUE(sl_->sessions.empty());
}

TEST_F(CamStackTest, SessionsEndWithAConnectionTheModuleDeletes) {
  CamTLConnection *connection = open_connection();
  // Sessions for two different applications, so the deletion has to reach both of them and not
  // just the latest.
  open_session(connection, 0x00020041);
  open_session(connection, 0x00030041);
  ASSERT_EQ(cas_->sessions.size(), 1u);
  // The module deletes the connection in answer to a poll, unasked.
  ASSERT_EQ(cam_tl_connection_poll(connection, TRUE), CAM_RETURN_OK);
  feed(tpdu(1, 0x85, {}));
  EXPECT_EQ(cam_tl_read_all(tl_, FALSE), CAM_RETURN_OK);
  // The end of the connection has to travel through all layers: a session left in any of these
  // tables would refer to a connection that is gone. For the same reason the test does not use its
  // connection pointer again.
  EXPECT_TRUE(tl_->connections.empty());
  EXPECT_TRUE(sl_->sessions.empty());
  EXPECT_TRUE(info_->sessions.empty());
  EXPECT_TRUE(cas_->sessions.empty());
  written();
  // A CA PMT finds no session left to go to.
  PmfStructure *pmt = pmf_structure_new("pmt", "program-number", G_TYPE_UINT, 1, "version-number",
                                        G_TYPE_UINT, 0, nullptr);
  // Having no session is not an error: the call succeeds and writes nothing, so a caller need not
  // check for a module first.
  EXPECT_EQ(cam_conditional_access_set_pmt(cas_, pmt, CAM_CONDITIONAL_ACCESS_PMT_FLAG_ONLY),
            CAM_RETURN_OK);
  pmf_structure_free(pmt);
  EXPECT_TRUE(written().empty());
}

TEST_F(CamStackTest, ApplicationData) {
  CamTLConnection *connection = open_connection();
  const guint16 info = open_session(connection, 0x00020041);
  const guint16 cas = open_session(connection, 0x00030041);

  // A menu string whose length byte claims more than was sent is taken as far as it goes.
  Bytes application_info = {0x01, 0x12, 0x34, 0x56, 0x78, 200, 'M', 'e', 'n', 'u'};
  EXPECT_EQ(deliver(connection, apdu_spdu(info, 0x9F8021, application_info), 0), CAM_RETURN_OK);
  // Two bytes end before the menu string's length byte at offset 5, so the fixed part is
  // incomplete and the message is refused, unlike a menu string that is merely short.
  EXPECT_EQ(deliver(connection, apdu_spdu(info, 0x9F8021, {0x01, 0x12}), 0),
            CAM_RETURN_APPLICATION_ERROR);
  // The fixed 6 bytes and a menu of 255 make 261, or 0x0105, hence the length field 0x82 0x01 0x05
  // in the message below. With its 10 header bytes it has 271 bytes, so the transport frame needs
  // the long form too.
  Bytes long_menu = {0x01, 0x12, 0x34, 0x56, 0x78, 255};
  long_menu.resize(6 + 255, 'x');
  Bytes long_info = {0x90, 0x02, 0x00, guint8(info), 0x9F, 0x80, 0x21, 0x82, 0x01, 0x05};
  long_info.insert(long_info.end(), long_menu.begin(), long_menu.end());
  EXPECT_EQ(deliver(connection, long_info, 0), CAM_RETURN_OK);

  // Five bytes of CA information: two ids; the module is ready.
  EXPECT_FALSE(cas_->ready);
  EXPECT_EQ(deliver(connection, apdu_spdu(cas, 0x9F8031, {0x01, 0x00, 0x0B, 0x00, 0x05}), 0),
            CAM_RETURN_OK);
  EXPECT_TRUE(cas_->ready);

  // A length field of 10 with 12 bytes after it, and an APDU of 3 bytes.
  Bytes wrong = {0x90, 0x02, 0x00, guint8(cas), 0x9F, 0x80, 0x31, 10};
  wrong.resize(wrong.size() + 12, 0);
  // A length that disagrees with the bytes present is refused even when there are more bytes than
  // it claims.
  EXPECT_EQ(deliver(connection, wrong, 0), CAM_RETURN_APPLICATION_ERROR);
  EXPECT_EQ(deliver(connection, {0x90, 0x02, 0x00, guint8(cas), 0x9F, 0x80, 0x31}, 0),
            CAM_RETURN_APPLICATION_ERROR);
  // 0x85 announces a length of five bytes, but only two follow, so the length itself cannot be
  // read.
  EXPECT_EQ(deliver(connection, {0x90, 0x02, 0x00, guint8(cas), 0x9F, 0x80, 0x31, 0x85, 0, 0}, 0),
            CAM_RETURN_APPLICATION_ERROR);
  // The CA application does not know this tag. The message is well formed, so the return is the
  // general error and not the application layer's, along with a critical log entry.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(deliver(connection, apdu_spdu(cas, 0x9F8099, {}), 0), CAM_RETURN_ERROR));
}

TEST_F(CamStackTest, ApplicationTable) {
  // A second application with the same resource id as mgr_. The table holds one per id, so the
  // install fails and the test still has to destroy it.
  CamResourceManager *other = cam_resource_manager_new();
  EXPECT_FALSE(cam_al_install(al_, other));
  EXPECT_EQ(cam_al_get(al_, 0x00020041), info_);
  // The lookup matches the whole id: 0x00020042 differs only in its last digit and finds nothing.
  EXPECT_EQ(cam_al_get(al_, 0x00020042), nullptr);
  // Uninstalling removes the table entry but does not destroy the application, which TearDown
  // still does.
  EXPECT_TRUE(cam_al_uninstall(al_, info_));
  EXPECT_FALSE(cam_al_uninstall(al_, info_));
  EXPECT_EQ(cam_al_get_resource_ids(al_), (std::vector<guint32>{0x00010041, 0x00030041}));
  cam_resource_manager_destroy(other);
}

}  // namespace
}  // namespace pmf::dvb::test
