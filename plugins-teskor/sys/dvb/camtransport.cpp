// The EN 50221 transport layer: TPDUs and transport connections.
#include "plugins-teskor/sys/dvb/camtransport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Builds, sends and takes apart EN 50221 transport frames on the CA device's file descriptor.
// Writes raise expected_tpdus and accepted answers lower it, so the count tells cam_tl_read_all
// how many frames to wait for before it sends more. read_one finds the connection by the id in the
// frame, records from the trailing status whether the module has more data, and hands bodies to
// the callbacks held in CamTL. A connection lives from cam_tl_create_connection until its delete
// reply arrives or cam_tl_destroy runs.
#define PMF_CAT_DEFAULT pmf_cam_debug_cat

namespace pmf::dvb {

namespace {

constexpr guint8 kTagStatus = 0x80;
constexpr guint8 kTagReceive = 0x81;
constexpr guint8 kTagCreateConnection = 0x82;
constexpr guint8 kTagCreateReply = 0x83;
constexpr guint8 kTagDeleteConnection = 0x84;
constexpr guint8 kTagDeleteReply = 0x85;
constexpr guint8 kTagDataLast = 0xA0;
constexpr guint8 kTagDataMore = 0xA1;

constexpr int kReadTimeoutMs = 2000;
constexpr gdouble kPollInterval = 0.3;
// Compared with <=, so a connection whose module reports data but answers with bare status frames
// gets ten receive requests (empty_data 0 to 9) before they stop.
constexpr guint kMaxEmptyReceives = 9;
// Slot, connection id, tag, a one-byte length field holding 1, and the id again, which is what
// that 1 counts.
constexpr guint kControlTpduSize = 5;

void connection_free(CamTLConnection *connection) {
  if (connection->last_poll != nullptr)
    g_timer_destroy(connection->last_poll);
  delete connection;
}

// Fills the header of the frame in |buffer| (slot, id, tag, length field, id) in front of a
// body of |body_length| bytes and writes the whole frame in one call.
CamReturn write_tpdu(CamTLConnection *connection, guint8 tag, guint8 *buffer, guint buffer_size,
                     guint body_length) {
  // The caller leaves room for the header: the body must already lie at the offset from
  // cam_tl_calc_buffer_size, and buffer_size covers header and body. With 200 body bytes the field
  // encodes 201 and takes two bytes, so the body starts at 6 and the frame is 206 bytes.
  CamTL *tl = connection->tl;
  buffer[0] = connection->slot;
  buffer[1] = guint8(connection->id);
  buffer[2] = tag;
  const guint8 field = cam_write_length_field(buffer + 3, body_length + 1);
  buffer[3 + field] = guint8(connection->id);
  PMF_DEBUG("writing TPDU %x connection %d", tag, connection->id);
  ssize_t written;
  do {
    written = ::write(tl->fd, buffer, buffer_size);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    const int err = errno;
    PMF_ERROR("error witing TPDU (%d): %s", err, g_strerror(err));
    return CAM_RETURN_TRANSPORT_ERROR;
  }
  // Each frame sent obliges the module to answer once; read_one takes this back when it accepts
  // the answer.
  tl->expected_tpdus++;
  return CAM_RETURN_OK;
}

CamReturn write_control_tpdu(CamTLConnection *connection, guint8 tag) {
  guint8 frame[kControlTpduSize];
  return write_tpdu(connection, tag, frame, sizeof frame, 0);
}

// Reads and handles one TPDU (step 1 of cam_tl_read_all).
CamReturn read_one(CamTL *tl) {
  struct pollfd fds = {tl->fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&fds, 1, kReadTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    PMF_DEBUG("read timeout");
    return CAM_RETURN_TRANSPORT_TIMEOUT;
  }
  // A failed poll is turned into a count of -1 so that it shares the error branch of a failed
  // read, with errno still set.
  ssize_t count = ready < 0 ? -1 : 0;
  if (ready > 0) {
    do {
      count = ::read(tl->fd, tl->buffer, sizeof tl->buffer);
    } while (count < 0 && errno == EINTR);
  }
  if (count < 0) {
    PMF_ERROR("error reading tpdu: %s", g_strerror(errno));
    return CAM_RETURN_TRANSPORT_ERROR;
  }
  tl->buffer_size = gsize(count);
  // Four bytes are the least that the code below can index: the id at 1, the tag at 2, a length
  // field from 3 and the status tag at size - 4.
  if (count < 4) {
    PMF_ERROR("invalid TPDU length %d", gint(count));
    return CAM_RETURN_TRANSPORT_ERROR;
  }
  const guint8 *frame = tl->buffer;
  const gsize size = tl->buffer_size;
  auto found = tl->connections.find(frame[1]);
  if (found == tl->connections.end()) {
    PMF_ERROR("CAM sent a TPDU on an unknown connection: %d", frame[1]);
    return CAM_RETURN_TRANSPORT_ERROR;
  }
  CamTLConnection *connection = found->second;

  guint length = 0;
  const guint8 field = cam_read_length_field(frame + 3, size - 3, &length);
  // The length counts the id byte and the body, which must lie within the bytes read.
  if (field == 0 || length == 0 || gsize(length) > size - 3 - field) {
    PMF_ERROR("invalid TPDU length_field (%d) exceeds the size of the buffer (%d)", length,
              gint(size));
    return CAM_RETURN_TRANSPORT_ERROR;
  }
  // Body points into tl->buffer, so a data callback must copy what it wants to keep: the next read
  // overwrites it.
  tl->body = frame + 3 + field + 1;
  tl->body_length = length - 1;

  // The module ends its frames with four status bytes: tag, length, id and value. A bare status
  // frame of 6 bytes passes too, since its own tag at index 2 is also at size - 4.
  if (frame[size - 4] != kTagStatus) {
    PMF_ERROR("no TAG_SB appended to TPDU");
    return CAM_RETURN_TRANSPORT_ERROR;
  }
  connection->has_data = (frame[size - 1] & 0x80) != 0;
  const guint8 tag = frame[2];
  PMF_LOG("received TPDU %x more data %d", tag, connection->has_data);
  // Lowered before the callbacks run, so that a frame written from inside a callback adds its own
  // expected answer to a count that is already settled.
  tl->expected_tpdus--;

  switch (tag) {
    case kTagCreateReply:
    case kTagDeleteReply:
      connection->empty_data = 0;
      if (tl->body_length != 0) {
        PMF_ERROR("got control tpdu of invalid length: %d", tl->body_length);
        return CAM_RETURN_TRANSPORT_ERROR;
      }
      if (tag == kTagCreateReply) {
        // A create reply that arrives after deletion was requested must not reopen the connection.
        if (connection->state != CAM_TL_CONNECTION_STATE_IN_DELETION) {
          PMF_INFO("connection created %d", connection->id);
          connection->state = CAM_TL_CONNECTION_STATE_OPEN;
          if (tl->connection_created != nullptr)
            tl->connection_created(tl, connection);
        }
      } else {
        connection->state = CAM_TL_CONNECTION_STATE_CLOSED;
        PMF_INFO("connection closed %d", connection->id);
        if (tl->connection_deleted != nullptr)
          tl->connection_deleted(tl, connection);
        // The callback above still sees a live connection. The erase needs its id, so it comes
        // before the free, and pointers held by callers are dead from here on.
        tl->connections.erase(connection->id);
        connection_free(connection);
      }
      break;
    case kTagDataLast:
    case kTagDataMore:
      connection->empty_data = 0;
      if (tl->body_length > 0) {
        if (tl->connection_data != nullptr) {
          const CamReturn ret = tl->connection_data(tl, connection, tl->body, tl->body_length);
          if (ret < 0)
            return ret;
        }
      } else {
        PMF_WARNING("Empty data TPDU received");
      }
      break;
    default:
      break;
  }
  return CAM_RETURN_OK;
}

}  // namespace

CamTL *cam_tl_new(int fd) {
  auto *tl = new CamTL;
  tl->fd = fd;
  return tl;
}

// Frees the connections without telling the module and leaves the descriptor open, as it belongs
// to the caller.
void cam_tl_destroy(CamTL *tl) {
  for (auto &[id, connection] : tl->connections)
    connection_free(connection);
  delete tl;
}

CamReturn cam_tl_create_connection(CamTL *tl, guint8 slot, CamTLConnection **connection) {
  // The id travels in one byte and the counter never goes back, so a CamTL can hand out ids 1 to
  // 255 once each, whether or not earlier connections were deleted.
  if (tl->connection_ids == 255)
    return CAM_RETURN_TRANSPORT_TOO_MANY_CONNECTIONS;
  auto *created = new CamTLConnection;
  created->tl = tl;
  created->slot = slot;
  created->id = ++tl->connection_ids;
  const CamReturn ret = write_control_tpdu(created, kTagCreateConnection);
  if (ret < 0) {
    connection_free(created);
    return ret;
  }
  // Entered only after the frame went out, so a failed write leaves nothing in the table; the
  // answer is looked up here by id.
  tl->connections[created->id] = created;
  if (connection != nullptr)
    *connection = created;
  return CAM_RETURN_OK;
}

CamReturn cam_tl_connection_delete(CamTLConnection *connection) {
  // Only asks for deletion. The object stays in the table until read_one gets the delete reply and
  // frees it.
  const CamReturn ret = write_control_tpdu(connection, kTagDeleteConnection);
  if (ret < 0)
    return ret;
  connection->state = CAM_TL_CONNECTION_STATE_IN_DELETION;
  return CAM_RETURN_OK;
}

CamReturn cam_tl_connection_poll(CamTLConnection *connection, gboolean force) {
  // The first poll has no timer yet and goes out at once; later ones wait 0.3 s unless forced. The
  // timer restarts only after a successful write.
  if (connection->last_poll == nullptr) {
    connection->last_poll = g_timer_new();
  } else if (!force && g_timer_elapsed(connection->last_poll, nullptr) < kPollInterval) {
    return CAM_RETURN_TRANSPORT_POLL;
  }
  PMF_DEBUG("polling connection %d", connection->id);
  const CamReturn ret = write_control_tpdu(connection, kTagDataLast);
  if (ret < 0)
    return ret;
  g_timer_start(connection->last_poll);
  return CAM_RETURN_OK;
}

void cam_tl_calc_buffer_size(CamTL * /*tl*/, guint body_length, guint *buffer_size, guint *offset) {
  const guint8 field = cam_calc_length_field_size(body_length + 1);
  *offset = field + 4;
  *buffer_size = body_length + field + 4;
}

CamReturn cam_tl_connection_write(CamTLConnection *connection, guint8 *buffer, guint buffer_size,
                                  guint body_length) {
  return write_tpdu(connection, kTagDataLast, buffer, buffer_size, body_length);
}

CamReturn cam_tl_read_all(CamTL *tl, gboolean poll) {
  CamReturn ret = CAM_RETURN_OK;
  for (;;) {
    // Owed answers are taken first, since they set has_data and empty_data, on which the choice
    // below depends.
    while (tl->expected_tpdus > 0) {
      ret = read_one(tl);
      if (ret < 0) {
        PMF_ERROR("error reading TPDU from module: %d", ret);
        return ret;
      }
    }
    gboolean sent = FALSE;
    // A callback may not change the table here, but a copy keeps the walk safe regardless.
    std::vector<CamTLConnection *> connections;
    for (auto &[id, connection] : tl->connections)
      connections.push_back(connection);
    for (CamTLConnection *connection : connections) {
      // Fetching waiting data goes before polling. Once the request limit is reached, the
      // connection falls back to polls, if those are wanted.
      if (connection->has_data && connection->empty_data <= kMaxEmptyReceives) {
        ret = write_control_tpdu(connection, kTagReceive);
        if (ret < 0)
          return ret;
        connection->empty_data++;
        sent = TRUE;
      } else if (poll) {
        ret = cam_tl_connection_poll(connection, FALSE);
        if (ret == CAM_RETURN_TRANSPORT_POLL)
          continue;
        if (ret < 0)
          return ret;
        sent = TRUE;
      }
    }
    // Anything sent means a new answer is owed, so another round follows; a round that sends
    // nothing ends the loop.
    if (!sent)
      return ret;
  }
}

}  // namespace pmf::dvb
