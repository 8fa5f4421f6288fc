// The packet layer: packet-size discovery, resynchronisation and header decoding.
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

#include <cstring>
#include <utility>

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

// The packet size whose sync bytes repeat three times from |offset| of |dest|, or 0.
guint16 size_at(const guint8 *dest, guint offset) {
  for (guint16 size : kPacketSizes) {
    if (dest[offset + size] == kSyncByte && dest[offset + 2 * size] == kSyncByte &&
        dest[offset + 3 * size] == kSyncByte)
      return size;
  }
  return 0;
}

// Finds the packet size and the first packet: at the first sync byte within a packet's worth
// of offsets that three more follow at one of the sizes; bytes before it (a capture's start,
// or other data in front) are dropped a packet's worth at a time until one is found.
void discover_packet_size(MpegTSPacketizer *packetizer) {
  guint8 dest[kDiscoveryBytes];
  while (!packetizer->know_packet_size &&
         pmf_adapter_available(packetizer->adapter) >= kDiscoveryBytes) {
    pmf_adapter_copy(packetizer->adapter, dest, 0, kDiscoveryBytes);
    guint offset = 0;
    guint16 size = 0;
    for (; offset < kMaxSyncOffset && size == 0; offset += size == 0 ? 1 : 0) {
      if (dest[offset] == kSyncByte)
        size = size_at(dest, offset);
    }
    if (size == 0) {
      pmf_adapter_flush(packetizer->adapter, kMaxSyncOffset);
      continue;
    }
    packetizer->know_packet_size = TRUE;
    packetizer->packet_size = size;
    packetizer->caps = pmf_caps_new_simple("video/mpegts", "systemstream", G_TYPE_BOOLEAN, TRUE,
                                           "packetsize", G_TYPE_INT, size, NULL);
    if (offset > 0)
      pmf_adapter_flush(packetizer->adapter, offset);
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

// Counts a peeked packet that was not taken as read.
void drop_peeked(MpegTSPacketizer *packetizer) {
  if (packetizer->input != nullptr)
    packetizer->input_offset += packetizer->peeked;
  else
    packetizer->window_used += packetizer->peeked;
  packetizer->peeked = 0;
}

// Hands the unread bytes of the input buffer (a peeked packet's among them) back to the
// adapter, which is empty while there is one, and makes them the window.
void spill_input(MpegTSPacketizer *packetizer) {
  PmfBuffer *input = std::exchange(packetizer->input, nullptr);
  const guint rest = PMF_BUFFER_SIZE(input) - packetizer->input_offset;
  packetizer->window = PMF_BUFFER_DATA(input) + packetizer->input_offset;
  packetizer->window_size = rest;
  packetizer->window_used = 0;
  if (rest > 0)
    pmf_adapter_push(packetizer->adapter,
                     pmf_buffer_create_sub(input, packetizer->input_offset, rest));
  packetizer->input_offset = 0;
  pmf_buffer_unref(input);
}

// Makes the adapter's bytes, which lie in its head buffer and start in sync, the input buffer.
const guint8 *read_head_as_input(MpegTSPacketizer *packetizer, guint available) {
  packetizer->input = pmf_adapter_take_buffer(packetizer->adapter, available);
  packetizer->input_offset = 0;
  packetizer->window = nullptr;
  packetizer->window_size = 0;
  return PMF_BUFFER_DATA(packetizer->input);
}

// Flushes the bytes read in place from the adapter and forgets the window.
void flush_read(MpegTSPacketizer *packetizer) {
  if (packetizer->window_used > 0)
    pmf_adapter_flush(packetizer->adapter, packetizer->window_used);
  packetizer->window = nullptr;
  packetizer->window_size = 0;
  packetizer->window_used = 0;
}

// The next packet's worth of queued bytes, read in place, starting with a sync byte: the bytes
// before one are dropped first. NULL when fewer are queued. Packets come from the input
// buffer while it has them in sync; else from the adapter, whose window spans the whole head
// buffer, so that few packets cost a call into it, and whose bytes become the input buffer
// again once they lie in one buffer and start in sync. Out of sync, only the first byte is
// looked at before the window is built.
const guint8 *next_bytes(MpegTSPacketizer *packetizer) {
  const guint size = packetizer->packet_size;
  if (PmfBuffer *input = packetizer->input) {
    if (PMF_BUFFER_SIZE(input) - packetizer->input_offset >= size) {
      const guint8 *head = PMF_BUFFER_DATA(input) + packetizer->input_offset;
      if (head[0] == kSyncByte)
        return head;
    }
    spill_input(packetizer);
  }
  if (packetizer->window_size - packetizer->window_used >= size) {
    const guint8 *head = packetizer->window + packetizer->window_used;
    if (head[0] == kSyncByte)
      return head;
  }
  flush_read(packetizer);
  for (;;) {
    if (pmf_adapter_available(packetizer->adapter) < size)
      return nullptr;
    if (*pmf_adapter_peek(packetizer->adapter, 1) == kSyncByte)
      break;
    skip_to_sync(packetizer);
  }
  const guint available = pmf_adapter_available(packetizer->adapter);
  const guint in_head = pmf_adapter_available_fast(packetizer->adapter);
  if (in_head == available)
    return read_head_as_input(packetizer, available);
  // Fewer in the head buffer: the packet straddles two, and peek copies it together.
  const guint run = MAX(in_head, size);
  packetizer->window = pmf_adapter_peek(packetizer->adapter, run);
  packetizer->window_size = run;
  return packetizer->window;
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
    if (packetizer->input != nullptr)
      pmf_buffer_unref(std::exchange(packetizer->input, nullptr));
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
  // The bytes queued before come first.
  if (packetizer->input != nullptr)
    spill_input(packetizer);
  pmf_adapter_push(packetizer->adapter, buffer);
}

gboolean mpegts_packetizer_has_packets(MpegTSPacketizer *packetizer) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), FALSE);
  if (!packetizer->know_packet_size) {
    discover_packet_size(packetizer);
    if (!packetizer->know_packet_size)
      return FALSE;
  }
  // Beyond what was read in place and the packet being looked at.
  const guint queued = packetizer->input != nullptr
                           ? PMF_BUFFER_SIZE(packetizer->input) - packetizer->input_offset
                           : pmf_adapter_available(packetizer->adapter) - packetizer->window_used;
  return queued - packetizer->peeked >= packetizer->packet_size;
}

// The per-packet functions check their arguments for NULL only: the type was checked where the
// packetizer was made, and they run for every packet.
MpegTSPacketizerPacketReturn mpegts_packetizer_peek_packet(MpegTSPacketizer *packetizer,
                                                           MpegTSPacketizerPacket *packet) {
  g_return_val_if_fail(packetizer != nullptr, PACKET_BAD);
  g_return_val_if_fail(packet != nullptr, PACKET_BAD);
  drop_peeked(packetizer);
  packet->buffer = nullptr;

  if (!packetizer->know_packet_size) {
    discover_packet_size(packetizer);
    if (!packetizer->know_packet_size)
      return PACKET_NEED_MORE;
  }

  const guint8 *head = next_bytes(packetizer);
  if (head == nullptr)
    return PACKET_NEED_MORE;

  packetizer->peeked = packetizer->packet_size;
  // The bytes are only read through these pointers; they are the queue's until taken.
  packet->data_start = const_cast<guint8 *>(head);
  packet->data_end = packet->data_start + packetizer->packet_size;
  packet->payload_unit_start_indicator = (head[1] >> 6) & 0x01;
  packet->pid = static_cast<gint16>(((head[1] & 0x1F) << 8) | head[2]);
  packet->adaptation_field_control = (head[3] >> 4) & 0x03;
  packet->continuity_counter = head[3] & 0x0F;
  packet->data = packet->data_start + 4;

  if ((packet->adaptation_field_control & 0x02) != 0 &&
      parse_adaptation_field(packet) == PACKET_BAD) {
    return PACKET_BAD;
  }
  packet->payload = (packet->adaptation_field_control & 0x01) != 0 ? packet->data : nullptr;
  return PACKET_OK;
}

gboolean mpegts_packetizer_take_packet_buffer(MpegTSPacketizer *packetizer,
                                              MpegTSPacketizerPacket *packet) {
  g_return_val_if_fail(packetizer != nullptr, FALSE);
  g_return_val_if_fail(packet != nullptr, FALSE);
  if (packet->buffer != nullptr)
    return TRUE;
  const guint size = packetizer->peeked;
  if (size == 0)
    return FALSE;
  packetizer->peeked = 0;
  if (packetizer->input != nullptr) {
    // The packet's pointers already point into the input buffer's memory.
    packet->buffer = pmf_buffer_create_sub(packetizer->input, packetizer->input_offset, size);
    packetizer->input_offset += size;
    return TRUE;
  }
  if (packetizer->window_used > 0)
    pmf_adapter_flush(packetizer->adapter, packetizer->window_used);
  packet->buffer = pmf_adapter_take_buffer(packetizer->adapter, size);
  // The adapter moved on by what the window read: the rest of the window still lies at its
  // head, in the memory it was read from.
  packetizer->window += packetizer->window_used + size;
  packetizer->window_size -= packetizer->window_used + size;
  packetizer->window_used = 0;
  // A packet that straddled two input buffers was peeked from a copy: point into the buffer.
  guint8 *start = PMF_BUFFER_DATA(packet->buffer);
  if (start != packet->data_start) {
    auto moved = [&](guint8 *p) { return p != nullptr ? start + (p - packet->data_start) : p; };
    packet->payload = moved(packet->payload);
    packet->data = moved(packet->data);
    packet->data_end = moved(packet->data_end);
    packet->data_start = start;
  }
  return TRUE;
}

MpegTSPacketizerPacketReturn mpegts_packetizer_next_packet(MpegTSPacketizer *packetizer,
                                                           MpegTSPacketizerPacket *packet) {
  const MpegTSPacketizerPacketReturn ret = mpegts_packetizer_peek_packet(packetizer, packet);
  if (ret != PACKET_NEED_MORE)
    mpegts_packetizer_take_packet_buffer(packetizer, packet);
  return ret;
}

void mpegts_packetizer_clear_packet(MpegTSPacketizer *packetizer, MpegTSPacketizerPacket *packet) {
  g_return_if_fail(packetizer != nullptr);
  g_return_if_fail(packet != nullptr);
  drop_peeked(packetizer);
  if (packet->buffer != nullptr)
    pmf_buffer_unref(packet->buffer);
  memset(packet, 0, sizeof(*packet));
}

guint mpegts_packetizer_skip_packets(MpegTSPacketizer *packetizer, const guint8 *pids) {
  g_return_val_if_fail(packetizer != nullptr, 0);
  g_return_val_if_fail(pids != nullptr, 0);
  drop_peeked(packetizer);
  PmfBuffer *input = packetizer->input;
  if (input == nullptr)
    return 0;
  const guint8 *data = PMF_BUFFER_DATA(input);
  const guint size = packetizer->packet_size;
  const guint first = packetizer->input_offset;
  guint at = first;
  for (const guint end = PMF_BUFFER_SIZE(input); end - at >= size; at += size) {
    const guint8 *head = data + at;
    if (head[0] != kSyncByte || pids[((head[1] & 0x1F) << 8) | head[2]] == 0)
      break;
  }
  packetizer->input_offset = at;
  return (at - first) / size;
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
  if (packetizer->input != nullptr)
    pmf_buffer_unref(std::exchange(packetizer->input, nullptr));
  packetizer->input_offset = 0;
  packetizer->window = nullptr;
  packetizer->window_size = packetizer->window_used = packetizer->peeked = 0;
  pmf_adapter_clear(packetizer->adapter);
}
