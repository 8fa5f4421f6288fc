// The EN 50221 session layer: SPDUs, sessions and the session-number header.
#include "plugins-teskor/sys/dvb/camsession.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <vector>

// Keeps the table of sessions and translates between SPDUs on transport connections and callbacks
// to the layer above. cam_sl_new hooks it into the transport, after which connection_data_cb
// dispatches incoming SPDUs by tag: session control is handled here, application data is passed up
// without its header. A session leaves the table after a close exchange or when its connection is
// deleted. For outgoing application data the caller sizes the buffer with cam_sl_calc_buffer_size,
// places the body at the offset and then calls cam_sl_session_write.
#define PMF_CAT_DEFAULT pmf_cam_debug_cat

namespace pmf::dvb {

namespace {

constexpr guint8 kTagSessionNumber = 0x90;
constexpr guint8 kTagOpenSessionRequest = 0x91;
constexpr guint8 kTagOpenSessionResponse = 0x92;
constexpr guint8 kTagCreateSession = 0x93;
constexpr guint8 kTagCreateSessionResponse = 0x94;
constexpr guint8 kTagCloseSessionRequest = 0x95;
constexpr guint8 kTagCloseSessionResponse = 0x96;
// The highest number that fits the 16-bit session_nb. The counter only goes up and numbers are not
// reused, so this limits the sessions over the whole life of a CamSL, not those open at once.
constexpr guint kMaxSessionIds = 65535;

// Sends one host SPDU on |connection|.
CamReturn send_spdu(CamSL *sl, CamTLConnection *connection, const std::vector<guint8> &spdu) {
  guint size = 0, offset = 0;
  // The transport header goes in front of the SPDU in the same buffer, so the SPDU is copied to
  // the offset given here and not to the start.
  cam_tl_calc_buffer_size(sl->tl, guint(spdu.size()), &size, &offset);
  std::vector<guint8> buffer(size);
  std::copy(spdu.begin(), spdu.end(), buffer.begin() + offset);
  return cam_tl_connection_write(connection, buffer.data(), size, guint(spdu.size()));
}

void put_u32(std::vector<guint8> &out, guint32 value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(guint8(value >> shift));
}

void put_u16(std::vector<guint8> &out, guint16 value) {
  out.push_back(guint8(value >> 8));
  out.push_back(guint8(value));
}

CamSLSession *lookup(CamSL *sl, guint number) {
  // Uses find because indexing the map with an unknown number would insert a null session.
  auto found = sl->sessions.find(number);
  return found != sl->sessions.end() ? found->second : nullptr;
}

void remove_session(CamSL *sl, CamSLSession *session) {
  // The key is read from the session, so the erase has to come before the delete.
  sl->sessions.erase(session->session_nb);
  delete session;
}

// Until the response has gone out with status OPEN, the session is not in the table and belongs to
// this function, so the early exits before that point delete it. A refused request still uses up a
// session number.
CamReturn handle_open_session_request(CamSL *sl, CamTLConnection *connection, const guint8 *spdu) {
  if (sl->session_ids >= kMaxSessionIds) {
    PMF_ERROR("too many sessions opened");
    return CAM_RETURN_SESSION_TOO_MANY_SESSIONS;
  }
  auto *session = new CamSLSession;
  session->sl = sl;
  session->connection = connection;
  // The id follows the tag and length bytes: 91 04 00 01 00 41 asks for resource 0x00010041.
  session->resource_id = load_be<guint32>(spdu + 2);
  session->session_nb = guint16(++sl->session_ids);
  PMF_INFO("session request: %d %x", session->session_nb, session->resource_id);
  // Stands as the answer when no layer above has set a callback, so the module is then refused.
  CamSLResourceStatus status = CAM_SL_RESOURCE_STATUS_NOT_FOUND;
  if (sl->open_session_request != nullptr) {
    const CamReturn ret = sl->open_session_request(sl, session, &status);
    if (ret < 0) {
      delete session;
      return ret;
    }
  }
  // The seven bytes counted are status, four of id and two of session number. Session 1 granted on
  // resource 0x00010041 gives 92 07 00 00 01 00 41 00 01.
  std::vector<guint8> response = {kTagOpenSessionResponse, 0x07, status};
  put_u32(response, session->resource_id);
  put_u16(response, session->session_nb);
  const CamReturn ret = send_spdu(sl, connection, response);
  if (ret < 0) {
    delete session;
    return ret;
  }
  PMF_INFO("session request response: %d %x", session->session_nb, status);
  // A refusal that reached the module is a finished exchange, not an error.
  if (status != CAM_SL_RESOURCE_STATUS_OPEN) {
    delete session;
    return CAM_RETURN_OK;
  }
  // Set active and entered in the table before the callback runs, because the callback may send on
  // the session at once and the module's answer is found through the table.
  session->state = CAM_SL_SESSION_STATE_ACTIVE;
  sl->sessions[session->session_nb] = session;
  if (sl->session_opened != nullptr) {
    const CamReturn opened = sl->session_opened(sl, session);
    if (opened < 0)
      return opened;
  }
  return CAM_RETURN_OK;
}

// The module gets its response before the session is torn down; if that send fails, the session
// stays in the table. The status also decides what follows: only OPEN leads to removal, so a
// session the host is already closing waits for its own CLOSE_SESSION_RESPONSE.
CamReturn handle_close_session_request(CamSL *sl, CamTLConnection *connection, const guint8 *spdu) {
  const guint16 number = load_be<guint16>(spdu + 2);
  PMF_INFO("close session request %d", number);
  CamSLSession *session = lookup(sl, number);
  guint8 status = CAM_SL_RESOURCE_STATUS_OPEN;
  if (session == nullptr) {
    PMF_WARNING("got CLOSE_SESSION_REQUEST for unknown session: %d", number);
    status = CAM_SL_RESOURCE_STATUS_NOT_FOUND;
  } else if (session->state == CAM_SL_SESSION_STATE_CLOSING) {
    PMF_WARNING("got CLOSE_SESSION_REQUEST for closing session: %d", number);
    status = CAM_SL_RESOURCE_STATUS_NOT_FOUND;
  }
  std::vector<guint8> response = {kTagCloseSessionResponse, 0x03, status};
  put_u16(response, number);
  PMF_INFO("close session response: %d %d", number, status);
  const CamReturn ret = send_spdu(sl, connection, response);
  if (ret < 0)
    return ret;
  if (status != CAM_SL_RESOURCE_STATUS_OPEN)
    return CAM_RETURN_OK;
  PMF_INFO("session closed %d", number);
  CamReturn closed = CAM_RETURN_OK;
  if (sl->session_closed != nullptr)
    closed = sl->session_closed(sl, session);
  // Runs even when the callback failed; its error is kept and returned afterwards.
  remove_session(sl, session);
  return closed < 0 ? closed : CAM_RETURN_OK;
}

// Checks the exact size of a fixed-size SPDU.
bool size_is(guint length, guint expected, const char *what) {
  if (length == expected)
    return true;
  PMF_ERROR("expected %s to be %d bytes, got %d", what, expected, length);
  return false;
}

CamReturn connection_data_cb(CamTL *tl, CamTLConnection *connection, const guint8 *spdu,
                             guint length) {
  auto *sl = static_cast<CamSL *>(tl->user_data);
  switch (spdu[0]) {
    case kTagSessionNumber: {
      if (length < 4) {
        PMF_ERROR("invalid SESSION_NUMBER SPDU length %d", length);
        return CAM_RETURN_SESSION_ERROR;
      }
      // In 90 02 00 05 followed by an APDU, the number is 5 and the data handed up starts at byte
      // 4.
      const guint16 number = load_be<guint16>(spdu + 2);
      CamSLSession *session = lookup(sl, number);
      if (session == nullptr) {
        PMF_ERROR("got SESSION_NUMBER on an unknown connection: %d", number);
        return CAM_RETURN_SESSION_ERROR;
      }
      if (sl->session_data == nullptr)
        return CAM_RETURN_OK;
      return sl->session_data(sl, session, spdu + 4, length - 4);
    }
    case kTagOpenSessionRequest:
      if (!size_is(length, 6, "OPEN_SESSION_REQUEST"))
        return CAM_RETURN_SESSION_ERROR;
      return handle_open_session_request(sl, connection, spdu);
    case kTagCreateSessionResponse: {
      if (!size_is(length, 9, "CREATE_SESSION_RESPONSE"))
        return CAM_RETURN_SESSION_ERROR;
      // The number comes after tag, length, status and the four id bytes, hence offset 7.
      const guint16 number = load_be<guint16>(spdu + 7);
      CamSLSession *session = lookup(sl, number);
      if (session == nullptr) {
        PMF_ERROR("got CREATE_SESSION_RESPONSE for unknown session: %d", number);
        return CAM_RETURN_SESSION_ERROR;
      }
      // The host's close request can cross this response on the way. Going back to ACTIVE would
      // make the CLOSE_SESSION_RESPONSE that follows count as unexpected.
      if (session->state == CAM_SL_SESSION_STATE_CLOSING) {
        PMF_INFO("ignoring CREATE_SESSION_RESPONSE for closing session: %d", number);
        return CAM_RETURN_OK;
      }
      session->state = CAM_SL_SESSION_STATE_ACTIVE;
      PMF_INFO("session opened %d", number);
      return sl->session_opened != nullptr ? sl->session_opened(sl, session) : CAM_RETURN_OK;
    }
    case kTagCloseSessionRequest:
      if (!size_is(length, 4, "CLOSE_SESSION_REQUEST"))
        return CAM_RETURN_SESSION_ERROR;
      return handle_close_session_request(sl, connection, spdu);
    case kTagCloseSessionResponse: {
      if (!size_is(length, 5, "CLOSE_SESSION_RESPONSE"))
        return CAM_RETURN_SESSION_ERROR;
      const guint16 number = load_be<guint16>(spdu + 3);
      CamSLSession *session = lookup(sl, number);
      // Accepted only for a session that cam_sl_session_close has marked as closing.
      if (session == nullptr || session->state != CAM_SL_SESSION_STATE_CLOSING) {
        PMF_ERROR("unexpected CLOSED_SESSION_RESPONSE");
        return CAM_RETURN_SESSION_ERROR;
      }
      PMF_INFO("session closed %d", number);
      CamReturn closed = CAM_RETURN_OK;
      if (sl->session_closed != nullptr)
        closed = sl->session_closed(sl, session);
      remove_session(sl, session);
      return closed;
    }
    default:
      // Open-session responses and create-session requests only ever go from the host.
      g_critical("should not be reached");
      return CAM_RETURN_SESSION_ERROR;
  }
}

// The transport layer dropped |connection| (the module deleted it, whether the host asked or
// not): the sessions on it end with it, and the layer above lets go of them first.
CamReturn connection_deleted_cb(CamTL *tl, CamTLConnection *connection) {
  auto *sl = static_cast<CamSL *>(tl->user_data);
  CamReturn ret = CAM_RETURN_OK;
  // The iterator moves on in one of two ways: by increment past sessions of other connections, or
  // by the result of erase. The session_closed callback must not take the current session out of
  // the table, as the iterator still points at it.
  for (auto it = sl->sessions.begin(); it != sl->sessions.end();) {
    CamSLSession *session = it->second;
    if (session->connection != connection) {
      ++it;
      continue;
    }
    PMF_INFO("session closed %d with its connection %d", session->session_nb, connection->id);
    if (sl->session_closed != nullptr) {
      const CamReturn closed = sl->session_closed(sl, session);
      // A failing callback does not stop the loop, so the remaining sessions still end; the last
      // failure is returned.
      if (closed < 0)
        ret = closed;
    }
    it = sl->sessions.erase(it);
    delete session;
  }
  return ret;
}

}  // namespace

CamSL *cam_sl_new(CamTL *tl) {
  auto *sl = new CamSL;
  sl->tl = tl;
  // Takes over the transport's single user_data and its callbacks, so a CamTL can serve one CamSL
  // at a time.
  tl->user_data = sl;
  tl->connection_deleted = connection_deleted_cb;
  tl->connection_data = connection_data_cb;
  return sl;
}

// Frees the sessions without sending close requests or calling session_closed.
void cam_sl_destroy(CamSL *sl) {
  for (auto &[number, session] : sl->sessions)
    delete session;
  delete sl;
}

// Reserves four bytes for the session-number header: for a body of 10 the transport is asked to
// fit 14, and its offset is moved on by 4.
void cam_sl_calc_buffer_size(CamSL *sl, guint body_length, guint *buffer_size, guint *offset) {
  cam_tl_calc_buffer_size(sl->tl, body_length + 4, buffer_size, offset);
  *offset += 4;
}

CamReturn cam_sl_session_write(CamSLSession *session, guint8 *buffer, guint buffer_size,
                               guint body_length) {
  // Counted back from the end, where the body lies. With a buffer of 30 and a body of 10 the
  // header fills bytes 16 to 19 and the body starts at 20.
  guint8 *header = buffer + buffer_size - body_length - 4;
  header[0] = kTagSessionNumber;
  header[1] = 0x02;
  header[2] = guint8(session->session_nb >> 8);
  header[3] = guint8(session->session_nb);
  return cam_tl_connection_write(session->connection, buffer, buffer_size, body_length + 4);
}

CamReturn cam_sl_create_session(CamSL *sl, CamTLConnection *connection, guint32 resource_id,
                                CamSLSession **session) {
  if (sl->session_ids >= kMaxSessionIds)
    return CAM_RETURN_SESSION_TOO_MANY_SESSIONS;
  auto *created = new CamSLSession;
  created->sl = sl;
  created->connection = connection;
  created->resource_id = resource_id;
  created->session_nb = guint16(++sl->session_ids);
  std::vector<guint8> spdu = {kTagCreateSession, 0x06};
  put_u32(spdu, resource_id);
  put_u16(spdu, created->session_nb);
  const CamReturn ret = send_spdu(sl, connection, spdu);
  if (ret < 0) {
    delete created;
    return ret;
  }
  // Entered now so that the module's CREATE_SESSION_RESPONSE can find it by number. The table owns
  // the session; the pointer given to the caller is only borrowed, and the caller may pass null to
  // go without it.
  sl->sessions[created->session_nb] = created;
  if (session != nullptr)
    *session = created;
  return CAM_RETURN_OK;
}

CamReturn cam_sl_session_close(CamSLSession *session) {
  std::vector<guint8> spdu = {kTagCloseSessionRequest, 0x02};
  put_u16(spdu, session->session_nb);
  const CamReturn ret = send_spdu(session->sl, session->connection, spdu);
  if (ret < 0)
    return ret;
  // Changed only after the request was sent, so a failed send leaves the session as it was. The
  // session itself lives on until the response arrives or its connection is deleted.
  session->state = CAM_SL_SESSION_STATE_CLOSING;
  return CAM_RETURN_OK;
}

}  // namespace pmf::dvb
