// The console's audio processing unit: channel timers in 16.16 CPU cycles per sample, register
// writes replayed from a queue at their cycle times.
#include "plugins-teskor/pmf/nsf/nes_apu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugins-teskor/pmf/nsf/nsf_log.h"

namespace pmf::nsf {
namespace {

// 1789772.7272 Hz x 65536: CPU cycles per second in 16.16 fixed point.
constexpr double kCyclesPerSecond16 = 117294545454.14827;

}  // namespace

const std::uint8_t apu_vbl_length[32] = {5,  127, 10, 1,  19, 2,  40, 3,  80, 4,  30,
                                         5,  7,   6,  13, 7,  6,  8,  12, 9,  24, 10,
                                         48, 11,  96, 12, 36, 13, 8,  14, 16, 15};
const int apu_duty_lut[4] = {2, 4, 8, 12};

namespace {

constexpr const std::uint8_t *vbl_length = apu_vbl_length;
constexpr const int *duty_lut = apu_duty_lut;
constexpr int freq_limit[8] = {1023, 1365, 1638, 1820, 1927, 1985, 2016, 2032};
constexpr int noise_freq[16] = {4,   8,   16,  32,  64,  96,   128,  160,
                                202, 254, 380, 508, 762, 1016, 2034, 4068};
constexpr int dmc_clocks[16] = {428, 380, 340, 320, 286, 254, 226, 214,
                                190, 160, 142, 128, 106, 85,  72,  54};

apu_t *g_apu;
apu_shared_state g_shared;

inline void decay(std::int32_t &output) {
  output -= output >> 7;
}

std::int32_t rectangle(rectangle_t *chan, std::int32_t cycle_rate) {
  decay(chan->output_vol);
  if (!chan->enabled || chan->vbl_length <= 0)
    return chan->output_vol;
  if (!chan->holdnote)
    chan->vbl_length--;
  apu_envelope_step(chan->env_phase, chan->env_delay, chan->env_vol, chan->holdnote);
  if ((!chan->sweep_inc && chan->freq > chan->freq_limit) || chan->freq <= 0x3FFFF)
    return chan->output_vol;
  if (chan->sweep_on && chan->sweep_shifts) {
    chan->sweep_phase -= 2;
    while (chan->sweep_phase < 0) {
      chan->sweep_phase += chan->sweep_delay;
      if (chan->sweep_inc)
        chan->freq -= chan->freq >> chan->sweep_shifts;
      else
        chan->freq += chan->freq >> chan->sweep_shifts;
    }
  }
  chan->phaseacc -= cycle_rate;
  if (chan->phaseacc >= 0)
    return chan->output_vol;
  const std::int32_t amplitude = apu_amplitude(chan->fixed_envelope, chan->volume, chan->env_vol);
  chan->output_vol =
      apu_pulse_steps(chan->phaseacc, chan->freq, chan->adder, chan->duty_flip, amplitude);
  return chan->output_vol;
}

std::int32_t triangle(triangle_t *chan, std::int32_t cycle_rate) {
  decay(chan->output_vol);
  if (!chan->enabled || chan->vbl_length <= 0)
    return chan->output_vol;
  if (!chan->counter_started && !chan->holdnote) {
    if (chan->write_latency)
      chan->write_latency--;
    if (chan->write_latency == 0)
      chan->counter_started = true;
  }
  if (chan->counter_started) {
    if (chan->linear_length > 0)
      chan->linear_length--;
    if (chan->vbl_length && !chan->holdnote)
      chan->vbl_length--;
  }
  if (chan->linear_length == 0 || chan->freq <= 0x3FFFF)
    return chan->output_vol;
  chan->phaseacc -= cycle_rate;
  while (chan->phaseacc < 0) {
    chan->phaseacc += chan->freq;
    chan->adder = (chan->adder + 1) & 31;
    if (chan->adder & 0x10)
      chan->output_vol -= 512;
    else
      chan->output_vol += 512;
  }
  return chan->output_vol;
}

// One step of the 15-bit shift register |reg|; returns the bit shifted out.
inline int shift_register15(std::uint32_t &reg, std::uint8_t xor_tap) {
  const int bit0 = reg & 1;
  const int tap = (reg & xor_tap) ? 1 : 0;
  reg = (reg >> 1) | (std::uint32_t(bit0 ^ tap) << 14);
  return bit0;
}

std::int32_t noise(noise_t *chan, std::int32_t cycle_rate, std::uint32_t &shift) {
  decay(chan->output_vol);
  if (!chan->enabled || chan->vbl_length <= 0)
    return chan->output_vol;
  if (!chan->holdnote)
    chan->vbl_length--;
  apu_envelope_step(chan->env_phase, chan->env_delay, chan->env_vol, chan->holdnote);
  chan->phaseacc -= cycle_rate;
  if (chan->phaseacc >= 0)
    return chan->output_vol;
  const std::int32_t amplitude = apu_amplitude(chan->fixed_envelope, chan->volume, chan->env_vol);
  chan->output_vol = apu_average_steps(chan->phaseacc, chan->freq, [&] {
    return shift_register15(shift, chan->xor_tap) ? -amplitude : amplitude;
  });
  return chan->output_vol;
}

std::int32_t dmc(dmc_t *chan, std::int32_t cycle_rate) {
  decay(chan->output_vol);
  if (chan->dma_length == 0)
    return chan->output_vol;
  chan->phaseacc -= cycle_rate;
  while (chan->phaseacc < 0) {
    chan->phaseacc += chan->freq;
    const int bit_index = (~chan->dma_length) & 7;
    if ((chan->dma_length & 7) == 0) {
      chan->cur_byte = nes6502_getbyte(chan->address);
      nes6502_setdma(1);
      chan->address = chan->address >= 0xFFFF ? 0x8000 : chan->address + 1;
    }
    if (--chan->dma_length == 0) {
      if (chan->looping) {
        chan->address = chan->cached_addr;
        chan->dma_length = chan->cached_dmalength;
        chan->irq_occurred = false;
      } else {
        if (chan->irq_gen) {
          chan->irq_occurred = true;
          nes6502_irq();
        }
        chan->enabled = false;
        break;
      }
    }
    // The level moves 2 towards the bit where there is room (up from below 0x7D, down from
    // above 1), worked out without a branch on the sample's bits, which nothing predicts.
    const int level = chan->regs[1];
    const int up = level < 0x7D ? 2 : 0, down = level > 1 ? -2 : 0;
    const int bit = (chan->cur_byte >> bit_index) & 1;
    const int step = down + ((up - down) & -bit);
    chan->regs[1] = std::uint8_t(level + step);
    chan->output_vol += step * 256;
  }
  return chan->output_vol;
}

inline std::int32_t timer_freq(std::uint8_t high, std::uint8_t low) {
  return std::int32_t(((high & 7) << 8) + low + 1) << 16;
}

void apu_regwrite(std::uint32_t address, std::uint8_t value) {
  apu_t *apu = g_apu;
  switch (address) {
    case 0x4000:
    case 0x4004: {
      rectangle_t &c = apu->rectangle[(address >> 2) & 1];
      c.regs[0] = value;
      c.volume = value & 0x0F;
      c.fixed_envelope = value & 0x10;
      c.holdnote = value & 0x20;
      c.env_delay = apu->decay_lut[value & 0x0F];
      c.duty_flip = duty_lut[value >> 6];
      break;
    }
    case 0x4001:
    case 0x4005: {
      rectangle_t &c = apu->rectangle[(address >> 2) & 1];
      c.regs[1] = value;
      c.sweep_on = value & 0x80;
      c.sweep_delay = apu->decay_lut[(value >> 4) & 7];
      c.sweep_inc = value & 0x08;
      c.sweep_shifts = value & 7;
      c.freq_limit = freq_limit[value & 7] << 16;
      break;
    }
    case 0x4002:
    case 0x4006: {
      rectangle_t &c = apu->rectangle[(address >> 2) & 1];
      c.regs[2] = value;
      c.freq = timer_freq(c.regs[3], value);
      break;
    }
    case 0x4003:
    case 0x4007: {
      rectangle_t &c = apu->rectangle[(address >> 2) & 1];
      c.regs[3] = value;
      c.vbl_length = apu->vbl_lut[value >> 3];
      c.env_vol = 0;
      c.adder = 0;
      c.freq = timer_freq(value, c.regs[2]);
      break;
    }
    case 0x4008: {
      triangle_t &c = apu->triangle;
      c.regs[0] = value;
      c.holdnote = value & 0x80;
      if (!c.counter_started && c.vbl_length > 0)
        c.linear_length = apu->trilength_lut[value & 0x7F];
      break;
    }
    case 0x400A: {
      triangle_t &c = apu->triangle;
      c.regs[1] = value;
      c.freq = timer_freq(c.regs[2], value);
      break;
    }
    case 0x400B: {
      triangle_t &c = apu->triangle;
      c.regs[2] = value;
      const std::int32_t whole = apu->cycle_rate >> 16;
      c.write_latency = whole > 0 ? std::int32_t(227.70645385072095 / whole) : 0;
      c.freq = timer_freq(value, c.regs[1]);
      c.vbl_length = apu->vbl_lut[value >> 3];
      c.counter_started = false;
      c.linear_length = apu->trilength_lut[c.regs[0] & 0x7F];
      break;
    }
    case 0x400C: {
      noise_t &c = apu->noise;
      c.regs[0] = value;
      c.env_delay = apu->decay_lut[value & 0x0F];
      c.holdnote = value & 0x20;
      c.fixed_envelope = value & 0x10;
      c.volume = value & 0x0F;
      break;
    }
    case 0x400E: {
      noise_t &c = apu->noise;
      c.regs[1] = value;
      c.freq = noise_freq[value & 0x0F] << 16;
      c.xor_tap = (value & 0x80) ? 0x40 : 0x02;
      break;
    }
    case 0x400F: {
      noise_t &c = apu->noise;
      c.regs[2] = value;
      c.vbl_length = apu->vbl_lut[value >> 3];
      c.env_vol = 0;
      break;
    }
    case 0x4010: {
      dmc_t &c = apu->dmc;
      c.regs[0] = value;
      c.looping = value & 0x40;
      c.freq = dmc_clocks[value & 0x0F] << 16;
      if (value & 0x80) {
        c.irq_gen = true;
      } else {
        c.irq_gen = false;
        c.irq_occurred = false;
      }
      break;
    }
    case 0x4011: {
      dmc_t &c = apu->dmc;
      const std::uint8_t v = value & 0x7F;
      c.output_vol += (int(v) - int(c.regs[1])) << 8;
      c.regs[1] = v;
      break;
    }
    case 0x4012:
      apu->dmc.regs[2] = value;
      apu->dmc.cached_addr = 0xC000 + value * 64u;
      break;
    case 0x4013:
      apu->dmc.regs[3] = value;
      apu->dmc.cached_dmalength = ((value << 4) + 1) << 3;
      break;
    case 0x4015: {
      apu->enable_reg = value;
      for (int i = 0; i < 2; ++i) {
        apu->rectangle[i].enabled = value & (1 << i);
        if (!apu->rectangle[i].enabled)
          apu->rectangle[i].vbl_length = 0;
      }
      triangle_t &t = apu->triangle;
      t.enabled = value & 0x04;
      if (!t.enabled) {
        t.vbl_length = 0;
        t.linear_length = 0;
        t.counter_started = false;
        t.write_latency = 0;
      }
      apu->noise.enabled = value & 0x08;
      if (!apu->noise.enabled)
        apu->noise.vbl_length = 0;
      dmc_t &d = apu->dmc;
      d.enabled = value & 0x10;
      if (value & 0x10) {
        if (d.dma_length == 0) {
          d.address = d.cached_addr;
          d.dma_length = d.cached_dmalength;
        }
      } else {
        d.dma_length = 0;
      }
      d.irq_occurred = false;
      break;
    }
    default:
      break;
  }
}

void build_luts(apu_t *apu) {
  const int spf = apu->num_samples;
  for (int i = 0; i < 16; ++i)
    apu->decay_lut[i] = (i + 1) * spf;
  for (int i = 0; i < 32; ++i)
    apu->vbl_lut[i] = vbl_length[i] * spf;
  for (int i = 0; i < 128; ++i)
    apu->trilength_lut[i] = (i * spf) / 4;
}

// Samples rendered as one run: each channel over the run in turn, then the mix of each sample.
constexpr int kRun = 256;

// Replays the queued writes that are due: their time is not after the elapsed time. The signed
// difference keeps this true across the wrap of the 32-bit cycle count.
void replay_due_writes(apu_t *apu) {
  while (apu->q_head != apu->q_tail &&
         std::int32_t(apu->queue[apu->q_tail].timestamp - apu->elapsed_cycles) <= 0) {
    const apudata_t &entry = apu->queue[apu->q_tail];
    apu_regwrite(entry.address, entry.value);
    apu->q_tail = (apu->q_tail + 1) & (APU_QUEUE_SIZE - 1);
  }
}

// The samples before the next queued write falls due (at the first sample whose elapsed time
// reaches its time), at most |limit|; called with no write due.
int run_length(const apu_t *apu, std::uint32_t whole_cycles, int limit) {
  if (apu->q_head == apu->q_tail || whole_cycles == 0)
    return limit;
  // Positive as a signed difference too: the write is not due.
  const std::uint32_t wait = apu->queue[apu->q_tail].timestamp - apu->elapsed_cycles;
  const std::uint32_t samples = (wait + whole_cycles - 1) / whole_cycles;
  return samples < std::uint32_t(limit) ? int(samples) : limit;
}

// A channel that only decays for the run adds its fading output: nothing from the sample its
// output reaches 0 on.
template <typename Weight>
void decay_run(std::int32_t &output, std::int32_t *mix, int count, Weight weight) {
  for (int i = 0; i < count && output != 0; ++i) {
    decay(output);
    mix[i] += weight(output);
  }
}

// Adds a channel's weighted output over a run of samples: its fading output when it only
// decays, else its steps. The channel is stepped as a local copy, so its state stays in
// registers, and is stored back after the run.
template <typename Channel, typename Step, typename Weight>
void channel_run(Channel &channel, bool only_decays, std::int32_t *mix, int count, Step step,
                 Weight weight) {
  if (only_decays) {
    decay_run(channel.output_vol, mix, count, weight);
    return;
  }
  Channel local = channel;
  for (int i = 0; i < count; ++i)
    mix[i] += weight(step(&local));
  channel = local;
}

// The samples from now on, at most |limit|, whose step of a timer that counts |phase| down by
// |step| a sample does not wrap (phase - step * n stays non-negative).
inline int samples_before_wrap(std::int32_t phase, int step, int limit) {
  return phase < 0 ? 0 : std::min(limit, int(phase / step));
}

// The samples from now on, at most |limit|, with a length counter that is not held still
// above zero at the start of each.
inline int samples_with_length(std::int32_t length, bool held, int limit) {
  return held ? limit : std::min(limit, int(length));
}

// The channels over a run, the same sample for sample as their one-sample steps above: runs
// of samples in which nothing but the timer and the fading output moves (no envelope or sweep
// step wraps, no length or linear counter ends, the channel stays on) take a short loop, and
// the sample where something else happens takes the one-sample step.

// Steps |channel| over |count| samples: while it is off its output only fades; else
// |segment|(c, mix, limit) adds the samples, at most |limit|, in which only its timer moves
// and returns how many (maybe none), and the sample after them takes the one-sample |step|.
template <typename Channel, typename Segment, typename Step, typename Weight>
void run_in_segments(Channel &channel, std::int32_t *mix, int count, Segment segment, Step step,
                     Weight weight) {
  Channel c = channel;
  for (int i = 0; i < count;) {
    if (!c.enabled || c.vbl_length <= 0) {
      decay_run(c.output_vol, mix + i, count - i, weight);
      break;
    }
    i += segment(c, mix + i, count - i);
    if (i < count)
      mix[i++] += weight(step(&c));
  }
  channel = c;
}

// Adds |n| samples of a channel whose timer alone moves: the output fades each sample and
// |steps|(phaseacc, output) runs when the timer passes below 0.
template <typename Channel, typename Steps, typename Weight>
void timer_run(Channel &c, std::int32_t rate, std::int32_t *mix, int n, Steps steps,
               Weight weight) {
  std::int32_t output = c.output_vol, phaseacc = c.phaseacc;
  for (int k = 0; k < n; ++k) {
    decay(output);
    phaseacc -= rate;
    if (phaseacc < 0)
      steps(phaseacc, output);
    mix[k] += weight(output);
  }
  c.output_vol = output;
  c.phaseacc = phaseacc;
}

template <typename Weight>
void rectangle_run(rectangle_t &channel, std::int32_t rate, std::int32_t *mix, int count,
                   Weight weight) {
  const auto segment = [&](rectangle_t &c, std::int32_t *at, int limit) {
    const bool sweeping = c.sweep_on && c.sweep_shifts;
    const bool silent = (!c.sweep_inc && c.freq > c.freq_limit) || c.freq <= 0x3FFFF;
    int n = samples_with_length(c.vbl_length, c.holdnote, limit);
    n = samples_before_wrap(c.env_phase, 4, n);
    if (!silent && sweeping)
      n = samples_before_wrap(c.sweep_phase, 2, n);
    if (!c.holdnote)
      c.vbl_length -= n;
    c.env_phase -= 4 * n;
    if (silent) {
      decay_run(c.output_vol, at, n, weight);
      return n;
    }
    if (sweeping)
      c.sweep_phase -= 2 * n;
    const std::int32_t amplitude = apu_amplitude(c.fixed_envelope, c.volume, c.env_vol);
    timer_run(
        c, rate, at, n,
        [&](std::int32_t &phaseacc, std::int32_t &output) {
          output = apu_pulse_steps(phaseacc, c.freq, c.adder, c.duty_flip, amplitude);
        },
        weight);
    return n;
  };
  run_in_segments(
      channel, mix, count, segment, [rate](rectangle_t *c) { return rectangle(c, rate); }, weight);
}

template <typename Weight>
void triangle_run(triangle_t &channel, std::int32_t rate, std::int32_t *mix, int count,
                  Weight weight) {
  const auto segment = [&](triangle_t &c, std::int32_t *at, int limit) {
    // Before the counters start (the write latency counting down) every sample steps alone;
    // held before the start, nothing counts.
    int n = 0;
    bool silent = c.freq <= 0x3FFFF;
    if (c.counter_started) {
      n = samples_with_length(c.vbl_length, c.holdnote, limit);
      // The linear counter stays above 0 after its step, or is 0 throughout.
      if (c.linear_length > 0)
        n = std::min(n, int(c.linear_length) - 1);
      else
        silent = true;
      if (!c.holdnote)
        c.vbl_length -= n;
      if (c.linear_length > 0)
        c.linear_length -= n;
    } else if (c.holdnote) {
      n = limit;
      silent = silent || c.linear_length == 0;
    }
    if (silent) {
      decay_run(c.output_vol, at, n, weight);
      return n;
    }
    timer_run(
        c, rate, at, n,
        [&](std::int32_t &phaseacc, std::int32_t &output) {
          do {
            phaseacc += c.freq;
            c.adder = (c.adder + 1) & 31;
            output += (c.adder & 0x10) ? -512 : 512;
          } while (phaseacc < 0);
        },
        weight);
    return n;
  };
  run_in_segments(
      channel, mix, count, segment, [rate](triangle_t *c) { return triangle(c, rate); }, weight);
}

template <typename Weight>
void noise_run(noise_t &channel, std::int32_t rate, std::uint32_t &shift, std::int32_t *mix,
               int count, Weight weight) {
  const auto segment = [&](noise_t &c, std::int32_t *at, int limit) {
    int n = samples_with_length(c.vbl_length, c.holdnote, limit);
    n = samples_before_wrap(c.env_phase, 4, n);
    if (!c.holdnote)
      c.vbl_length -= n;
    c.env_phase -= 4 * n;
    const std::int32_t amplitude = apu_amplitude(c.fixed_envelope, c.volume, c.env_vol);
    timer_run(
        c, rate, at, n,
        [&](std::int32_t &phaseacc, std::int32_t &output) {
          output = apu_average_steps(phaseacc, c.freq, [&] {
            return shift_register15(shift, c.xor_tap) ? -amplitude : amplitude;
          });
        },
        weight);
    return n;
  };
  run_in_segments(
      channel, mix, count, segment, [rate, &shift](noise_t *c) { return noise(c, rate, shift); },
      weight);
}

// Adds the enabled channels' outputs over a run of samples to |mix|.
void mix_channels(apu_t *apu, std::int32_t *mix, int count) {
  const std::int32_t rate = apu->cycle_rate;
  const auto plain = [](std::int32_t v) { return v; };
  const auto five_quarters = [](std::int32_t v) { return v + (v >> 2); };
  const auto three_quarters = [](std::int32_t v) { return (3 * v) >> 2; };
  for (int i = 0; i < 2; ++i) {
    if (apu->mix_enable & (1 << i))
      rectangle_run(apu->rectangle[i], rate, mix, count, plain);
  }
  if (apu->mix_enable & 0x04)
    triangle_run(apu->triangle, rate, mix, count, five_quarters);
  if (apu->mix_enable & 0x08) {
    std::uint32_t shift = g_shared.noise_shift;
    noise_run(apu->noise, rate, shift, mix, count, three_quarters);
    g_shared.noise_shift = shift;
  }
  dmc_t &d = apu->dmc;
  if (apu->mix_enable & 0x10)
    channel_run(
        d, d.dma_length == 0, mix, count, [rate](dmc_t *c) { return dmc(c, rate); },
        three_quarters);
}

}  // namespace

void apu_save_shared(apu_shared_state *state) {
  *state = g_shared;
}
void apu_load_shared(const apu_shared_state *state) {
  g_shared = *state;
}

apu_t *apu_create(int sample_rate, int refresh_rate, int sample_bits, bool) {
  if (sample_rate <= 0 || refresh_rate <= 0 || sample_rate / refresh_rate == 0)
    return nullptr;
  auto *apu = static_cast<apu_t *>(std::calloc(1, sizeof(apu_t)));
  if (!apu)
    return nullptr;
  apu->errstr = "apu: no error";
  apu->sample_rate = sample_rate;
  apu->refresh_rate = refresh_rate;
  apu->sample_bits = sample_bits;
  apu->num_samples = sample_rate / refresh_rate;
  apu->cycle_rate = std::int32_t(kCyclesPerSecond16 / double(float(sample_rate)));
  build_luts(apu);
  apu->ext = nullptr;
  apu_setcontext(apu);
  apu->process = apu_process;
  apu_reset();
  apu->mix_enable = 0x3F;
  apu->filter_type = APU_FILTER_LOWPASS;
  return apu;
}

void apu_destroy(apu_t *apu) {
  if (!apu)
    return;
  if (apu->ext && apu->ext->shutdown)
    apu->ext->shutdown();
  if (g_apu == apu)
    g_apu = nullptr;
  std::free(apu);
}

void apu_setcontext(apu_t *apu) {
  g_apu = apu;
  if (apu)
    apu->errstr = "apu: no error";
}

apu_t *apu_getcontext() {
  return g_apu;
}

int apu_setext(apu_t *apu, const apuext_t *ext) {
  if (apu->ext && apu->ext->shutdown)
    apu->ext->shutdown();
  apu->ext = ext;
  if (ext && ext->init)
    ext->init();
  return 0;
}

void apu_reset() {
  apu_t *apu = g_apu;
  if (!apu)
    return;
  apu->elapsed_cycles = 0;
  std::memset(apu->queue, 0, sizeof apu->queue);
  apu->q_head = apu->q_tail = 0;
  for (std::uint32_t address = 0x4000; address <= 0x4013; ++address)
    apu_regwrite(address, 0);
  apu_regwrite(0x400C, 0x10);
  apu_regwrite(0x4015, 0x0F);
  if (apu->ext && apu->ext->reset)
    apu->ext->reset();
}

int apu_setfilter(int filter_type) {
  const int old = g_apu->filter_type;
  if (filter_type != -1)
    g_apu->filter_type = filter_type;
  return old;
}

int apu_setchan(int chan, std::uint8_t enabled) {
  if (chan < 0 || chan > 5) {
    g_apu->errstr = "apu: channel out of range";
    return -1;
  }
  const int old = (g_apu->mix_enable >> chan) & 1;
  if (enabled != 0xFF) {
    if (enabled)
      g_apu->mix_enable |= std::uint8_t(1 << chan);
    else
      g_apu->mix_enable &= std::uint8_t(~(1 << chan));
  }
  return old;
}

std::int32_t apu_getcyclerate() {
  return g_apu ? g_apu->cycle_rate : 0;
}

void apu_getpcmdata(void **data, int *num_samples, int *sample_bits) {
  *data = g_apu->buffer;
  *num_samples = g_apu->num_samples;
  *sample_bits = g_apu->sample_bits;
}

std::uint8_t apu_read(std::uint32_t address) {
  if (address != 0x4015)
    return std::uint8_t(address >> 8);
  const apu_t *apu = g_apu;
  std::uint8_t value = 0x40;
  if (apu->rectangle[0].enabled && apu->rectangle[0].vbl_length > 0)
    value |= 0x01;
  if (apu->rectangle[1].enabled && apu->rectangle[1].vbl_length > 0)
    value |= 0x02;
  if (apu->triangle.enabled && apu->triangle.vbl_length > 0)
    value |= 0x04;
  if (apu->noise.enabled && apu->noise.vbl_length > 0)
    value |= 0x08;
  if (apu->dmc.enabled)
    value |= 0x10;
  if (apu->dmc.irq_occurred)
    value |= 0x80;
  return value;
}

void apu_write(std::uint32_t address, std::uint8_t value) {
  if (!((address >= 0x4000 && address <= 0x4013) || address == 0x4015))
    return;
  apu_t *apu = g_apu;
  if (address == 0x4015)
    apu->dmc.enabled = value & 0x10;
  apudata_t &entry = apu->queue[apu->q_head];
  entry.timestamp = nes6502_getcycles(false);
  entry.address = address;
  entry.value = value;
  apu->q_head = (apu->q_head + 1) & (APU_QUEUE_SIZE - 1);
  if (apu->q_head == apu->q_tail) {
    log_printf("apu: queue overflow\n");
    apu->errstr = "apu: queue overflow";
  }
}

void apu_process(void *buffer, int num_samples) {
  apu_t *apu = g_apu;
  apu->buffer = buffer;
  auto *out16 = static_cast<std::int16_t *>(buffer);
  auto *out8 = static_cast<std::uint8_t *>(buffer);
  const std::uint32_t whole_cycles = std::uint32_t(apu->cycle_rate >> 16);
  // What stays the same through the call, and the filter memory, in locals.
  std::int32_t (*const ext_process)() =
      apu->ext && (apu->mix_enable & 0x20) ? apu->ext->process : nullptr;
  const int filter_type = apu->filter_type;
  const bool bits16 = apu->sample_bits == 16;
  std::int32_t prev_sample = g_shared.prev_sample;
  std::int32_t mix[kRun];
  for (int start = 0; start < num_samples;) {
    replay_due_writes(apu);
    const int count = run_length(apu, whole_cycles, std::min(kRun, num_samples - start));
    apu->elapsed_cycles += whole_cycles * std::uint32_t(count);
    std::fill_n(mix, count, 0);
    mix_channels(apu, mix, count);
    for (int i = 0; i < count; ++i) {
      std::int32_t accum = mix[i];
      if (ext_process)
        accum += ext_process();
      const std::int32_t unfiltered = accum;
      if (filter_type == APU_FILTER_LOWPASS)
        accum = (accum + prev_sample) >> 1;
      else if (filter_type != APU_FILTER_NONE)
        accum = (accum * 3 + prev_sample) >> 2;
      prev_sample = unfiltered;

      accum *= 2;
      if (accum > 32767)
        accum = 32767;
      if (accum < -32768)
        accum = -32768;
      if (bits16)
        out16[start + i] = std::int16_t(accum);
      else
        out8[start + i] = std::uint8_t((accum >> 8) + 128);
    }
    start += count;
  }
  g_shared.prev_sample = prev_sample;
  apu->elapsed_cycles = nes6502_getcycles(false);
}

}  // namespace pmf::nsf
