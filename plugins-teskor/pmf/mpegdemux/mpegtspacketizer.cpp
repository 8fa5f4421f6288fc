// The packet layer: packet-size discovery, resynchronisation and header decoding.
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

#include <cstring>

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"

PMF_DEBUG_CATEGORY(mpegts_packetizer_debug);
#define PMF_CAT_DEFAULT mpegts_packetizer_debug

namespace {

constexpr guint8 kSyncByte = 0x47;
// Discovery looks at this many bytes: four packets of the largest size and a first packet's
// worth of offsets to find the first sync byte in.
constexpr guint kDiscoveryBytes = 832;
constexpr guint kMaxSyncOffset = 208;
constexpr guint16 kPacketSizes[] = {188, 192, 204, 208};

// Frees the section streams and the blocks that held them.
void free_streams(MpegTSPacketizer *packetizer) {
  for (MpegTSPacketizerStream **&block : packetizer->streams) {
    if (block == nullptr)
      continue;
    for (guint i = 0; i < MPEGTS_PID_BLOCK; i++)
      pmf::mpegdemux::mpegts_stream_free(block[i]);
    g_free(block);
    block = nullptr;
  }
}

void discover_packet_size(MpegTSPacketizer *packetizer) {
  if (pmf_adapter_available(packetizer->adapter) < kDiscoveryBytes)
    return;

  guint8 dest[kDiscoveryBytes];
  pmf_adapter_copy(packetizer->adapter, dest, 0, kDiscoveryBytes);

  const auto *first = static_cast<const guint8 *>(memchr(dest, kSyncByte, kMaxSyncOffset));
  guint offset = 0;
  if (first != nullptr) {
    offset = static_cast<guint>(first - dest);
    for (guint16 size : kPacketSizes) {
      if (dest[offset + size] == kSyncByte && dest[offset + 2 * size] == kSyncByte &&
          dest[offset + 3 * size] == kSyncByte) {
        packetizer->know_packet_size = TRUE;
        packetizer->packet_size = size;
        packetizer->caps = pmf_caps_new_simple("video/mpegts", "systemstream", G_TYPE_BOOLEAN, TRUE,
                                               "packetsize", G_TYPE_INT, size, NULL);
        break;
      }
    }
  }

  if (packetizer->know_packet_size) {
    if (offset > 0)
      pmf_adapter_flush(packetizer->adapter, offset);
  } else {
    pmf_adapter_flush(packetizer->adapter, kMaxSyncOffset);
  }
  PMF_DEBUG("have packetsize detected: %d of %u bytes", packetizer->know_packet_size,
            packetizer->packet_size);
}

// Drops the bytes before the next sync byte within a packet's worth from the queue, which
// holds at least a packet's worth and does not start with one. Bytes are dropped only while a
// packet's worth stays queued behind them: the last ones wait for more data to tell. Only the
// droppable bytes are looked at, so that a stream trickling in while out of sync is not
// copied out a whole packet at a time for every byte it gains.
void skip_to_sync(MpegTSPacketizer *packetizer) {
  const guint size = packetizer->packet_size;
  const guint droppable = pmf_adapter_available(packetizer->adapter) - size + 1;
  const guint window = MIN(size, droppable);
  const guint8 *head = pmf_adapter_peek(packetizer->adapter, window);
  const auto *sync = static_cast<const guint8 *>(memchr(head + 1, kSyncByte, window - 1));
  PMF_DEBUG("lost sync %02x", head[0]);
  pmf_adapter_flush(packetizer->adapter,
                    sync != nullptr ? static_cast<guint>(sync - head) : window);
}

MpegTSPacketizerPacketReturn parse_adaptation_field(MpegTSPacketizerPacket *packet) {
  guint8 length = packet->data_start[4];
  packet->data = packet->data_start + 5;
  if (packet->adaptation_field_control == 0x02 && length != 183) {
    PMF_DEBUG("PID %d afc == 0x%x and length %d != 183", packet->pid,
              packet->adaptation_field_control, length);
  } else if (packet->adaptation_field_control == 0x03 && length > 182) {
    PMF_DEBUG("PID %d afc == 0x%01x and length %d > 182", packet->pid,
              packet->adaptation_field_control, length);
  }
  if (packet->data + length > packet->data_end) {
    PMF_DEBUG("PID %d afc length %d overflows the buffer current %d max %d", packet->pid, length,
              static_cast<gint>(packet->data - packet->data_start),
              static_cast<gint>(packet->data_end - packet->data_start));
    return PACKET_BAD;
  }
  packet->data += length;
  return PACKET_OK;
}

}  // namespace

G_DEFINE_TYPE(MpegTSPacketizer, mpegts_packetizer, G_TYPE_OBJECT)

static void mpegts_packetizer_dispose(GObject *object) {
  auto *packetizer = MPEGTS_PACKETIZER(object);
  if (!packetizer->disposed) {
    if (packetizer->know_packet_size && packetizer->caps != nullptr) {
      pmf_caps_unref(packetizer->caps);
      packetizer->caps = nullptr;
      packetizer->know_packet_size = FALSE;
    }
    free_streams(packetizer);
    pmf_adapter_clear(packetizer->adapter);
    g_object_unref(packetizer->adapter);
    packetizer->adapter = nullptr;
    packetizer->disposed = TRUE;
  }
  G_OBJECT_CLASS(mpegts_packetizer_parent_class)->dispose(object);
}

static void mpegts_packetizer_class_init(MpegTSPacketizerClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = mpegts_packetizer_dispose;
  PMF_DEBUG_CATEGORY_INIT(mpegts_packetizer_debug, "mpegtspacketizer", 0,
                          "MPEG transport stream parser");
}

static void mpegts_packetizer_init(MpegTSPacketizer *packetizer) {
  packetizer->adapter = pmf_adapter_new();
}

MpegTSPacketizer *mpegts_packetizer_new(void) {
  return MPEGTS_PACKETIZER(g_object_new(MPEGTS_TYPE_PACKETIZER, nullptr));
}

void mpegts_packetizer_push(MpegTSPacketizer *packetizer, PmfBuffer *buffer) {
  g_return_if_fail(MPEGTS_IS_PACKETIZER(packetizer));
  g_return_if_fail(buffer != nullptr);
  pmf_adapter_push(packetizer->adapter, buffer);
}

gboolean mpegts_packetizer_has_packets(MpegTSPacketizer *packetizer) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), FALSE);
  if (!packetizer->know_packet_size) {
    discover_packet_size(packetizer);
    if (!packetizer->know_packet_size)
      return FALSE;
  }
  return pmf_adapter_available(packetizer->adapter) >= packetizer->packet_size;
}

MpegTSPacketizerPacketReturn mpegts_packetizer_next_packet(MpegTSPacketizer *packetizer,
                                                           MpegTSPacketizerPacket *packet) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), PACKET_BAD);
  g_return_val_if_fail(packet != nullptr, PACKET_BAD);
  packet->buffer = nullptr;

  if (!packetizer->know_packet_size) {
    discover_packet_size(packetizer);
    if (!packetizer->know_packet_size)
      return PACKET_NEED_MORE;
  }

  for (;;) {
    if (pmf_adapter_available(packetizer->adapter) < packetizer->packet_size)
      return PACKET_NEED_MORE;
    if (*pmf_adapter_peek(packetizer->adapter, 1) == kSyncByte)
      break;
    skip_to_sync(packetizer);
  }

  packet->buffer = pmf_adapter_take_buffer(packetizer->adapter, packetizer->packet_size);
  packet->data_start = PMF_BUFFER_DATA(packet->buffer);
  packet->data_end = packet->data_start + packetizer->packet_size;

  const guint8 *header = packet->data_start;
  packet->payload_unit_start_indicator = (header[1] >> 6) & 0x01;
  packet->pid = static_cast<gint16>(((header[1] & 0x1F) << 8) | header[2]);
  packet->adaptation_field_control = (header[3] >> 4) & 0x03;
  packet->continuity_counter = header[3] & 0x0F;
  packet->data = packet->data_start + 4;

  if ((packet->adaptation_field_control & 0x02) != 0 &&
      parse_adaptation_field(packet) == PACKET_BAD) {
    return PACKET_BAD;
  }
  packet->payload = (packet->adaptation_field_control & 0x01) != 0 ? packet->data : nullptr;
  return PACKET_OK;
}

void mpegts_packetizer_clear_packet(MpegTSPacketizer *packetizer, MpegTSPacketizerPacket *packet) {
  g_return_if_fail(MPEGTS_IS_PACKETIZER(packetizer));
  g_return_if_fail(packet != nullptr);
  if (packet->buffer != nullptr)
    pmf_buffer_unref(packet->buffer);
  memset(packet, 0, sizeof(*packet));
}

void mpegts_packetizer_clear(MpegTSPacketizer *packetizer) {
  g_return_if_fail(MPEGTS_IS_PACKETIZER(packetizer));
  if (packetizer->know_packet_size) {
    packetizer->know_packet_size = FALSE;
    packetizer->packet_size = 0;
    if (packetizer->caps != nullptr)
      pmf_caps_unref(packetizer->caps);
    packetizer->caps = nullptr;
  }
  free_streams(packetizer);
  pmf_adapter_clear(packetizer->adapter);
}
