// The voice-activity detector.
#include "plugins-teskor/pmf/removesilence/vad.h"

namespace pmf::removesilence {
namespace {

// Decay of the smoothed power per sample, in 1/65536.
constexpr guint64 kPowerDecay = 63487;

// Appends a sample, giving up the oldest when the ring is full. Equal head and tail mean empty, so
// a ring of 256 holds at most 255 samples.
void push(cqueue_t *queue, gint16 sample) {
  const int mask = queue->size - 1;
  queue->base[queue->head] = sample;
  queue->head = (queue->head + 1) & mask;
  if (queue->head == queue->tail)
    queue->tail = (queue->tail + 1) & mask;
}

// +1 for each pair of neighbouring queued samples whose signs differ, -1 for each whose signs
// are equal.
gint64 zero_crossing_balance(const cqueue_t *queue) {
  const int mask = queue->size - 1;
  // The mask undoes the wraparound: head 3 and tail 4 give -1 & 255 = 255 queued samples.
  const int queued = (queue->head - queue->tail) & mask;
  gint64 balance = 0;
  for (int k = 0; k + 1 < queued; ++k) {
    const int at = (queue->tail + k) & mask;
    const bool differ = ((queue->base[at] ^ queue->base[(at + 1) & mask]) & 0x8000) != 0;
    balance += differ ? 1 : -1;
  }
  return balance;
}

}  // namespace

VADFilter *vad_new(guint64 hysteresis) {
  // The zeroed memory matters, since vad_reset leaves the power and the silence count alone.
  VADFilter *vad = g_new0(VADFilter, 1);
  vad_reset(vad);
  vad->hysteresis = hysteresis;
  return vad;
}

void vad_reset(VADFilter *vad) {
  vad->cqueue.base = vad->vad_buffer;
  vad->cqueue.head = 0;
  vad->cqueue.tail = 0;
  vad->cqueue.size = kVadRingSize;
  vad->vad_state = 0;
}

void vad_destroy(VADFilter *vad) {
  g_free(vad);
}

void vad_set_hysteresis(VADFilter *vad, guint64 hysteresis) {
  vad->hysteresis = hysteresis;
}

guint64 vad_get_hysteresis(VADFilter *vad) {
  return vad->hysteresis;
}

int vad_update(VADFilter *vad, const gint16 *samples, int len) {
  for (int i = 0; i < len; ++i) {
    const guint32 square = static_cast<guint32>(samples[i] * samples[i]);
    const guint64 power = vad->vad_power;
    // Scales the old power by kPowerDecay / 65536 in two halves, which keeps the product within 64
    // bits. The mask clears the low 11 bits of the new term: a sample of 127 gives 16129 >> 3 =
    // 2016 and adds 0, one of 128 adds 2048.
    vad->vad_power = (power >> 16) * kPowerDecay + ((square >> 3) & 0x7FFF800) +
                     (((power & 0xFFFF) * kPowerDecay) >> 16);
    push(&vad->cqueue, samples[i]);
  }
  vad->vad_zcr = zero_crossing_balance(&vad->cqueue);
  const int decision = vad->vad_power >= kVadPowerThreshold && vad->vad_zcr < 0 ? 1 : 0;
  if (decision == vad->vad_state) {
    vad->vad_samples = 0;
    return vad->vad_state;
  }
  if (decision == 1) {
    vad->vad_state = 1;
    vad->vad_samples = 0;
    return 1;
  }
  vad->vad_samples += static_cast<guint64>(len);
  // Whole buffers are counted: with a hysteresis of 480 and buffers of 160 samples, the first two
  // silent ones still return 1 and the third returns 0.
  if (vad->vad_samples < vad->hysteresis)
    return 1;
  vad->vad_state = 0;
  vad->vad_samples = 0;
  return 0;
}

}  // namespace pmf::removesilence
