/* The console's audio processing unit for the NSF player: two pulse channels, a triangle, a
 * noise channel and the delta-modulation sample channel, mixed with an optional expansion chip
 * into 16-bit or 8-bit mono PCM. Register writes from the CPU are queued with their cycle times
 * and replayed at the matching sample. Timing is in NTSC CPU cycles, 16.16 fixed point. The
 * current APU, the noise shift register and the filter memory are process-wide. Plain C++. */
#pragma once

#include <cstdint>

#include "plugins-teskor/pmf/nsf/nes6502.h"

namespace pmf::nsf {

inline constexpr int APU_QUEUE_SIZE = 4096;
inline constexpr int APU_FILTER_NONE = 0, APU_FILTER_LOWPASS = 1, APU_FILTER_WEIGHTED = 2;

struct rectangle_t {
  std::uint8_t regs[4];
  bool enabled;
  std::int32_t phaseacc;
  std::int32_t freq;
  std::int32_t output_vol;
  bool fixed_envelope;
  bool holdnote;
  std::uint8_t volume;
  std::int32_t sweep_phase;
  std::int32_t sweep_delay;
  bool sweep_on;
  std::uint8_t sweep_shifts;
  std::uint8_t sweep_length;
  bool sweep_inc;
  std::int32_t freq_limit;
  std::int32_t env_phase;
  std::int32_t env_delay;
  std::uint8_t env_vol;
  std::int32_t vbl_length;
  std::uint8_t adder;
  std::int32_t duty_flip;
};

struct triangle_t {
  std::uint8_t regs[3];
  bool enabled;
  std::int32_t freq;
  std::int32_t phaseacc;
  std::int32_t output_vol;
  std::uint8_t adder;
  bool holdnote;
  bool counter_started;
  std::int32_t write_latency;
  std::int32_t vbl_length;
  std::int32_t linear_length;
};

struct noise_t {
  std::uint8_t regs[3];
  bool enabled;
  std::int32_t freq;
  std::int32_t phaseacc;
  std::int32_t output_vol;
  std::int32_t env_phase;
  std::int32_t env_delay;
  std::uint8_t env_vol;
  bool fixed_envelope;
  bool holdnote;
  std::uint8_t volume;
  std::int32_t vbl_length;
  std::uint8_t xor_tap;
};

struct dmc_t {
  std::uint8_t regs[4];
  bool enabled;
  std::int32_t freq;
  std::int32_t phaseacc;
  std::int32_t output_vol;
  std::uint32_t address;
  std::uint32_t cached_addr;
  std::int32_t dma_length;
  std::int32_t cached_dmalength;
  std::uint8_t cur_byte;
  bool looping;
  bool irq_gen;
  bool irq_occurred;
};

struct apudata_t {
  std::uint32_t timestamp;
  std::uint32_t address;
  std::uint8_t value;
};

// An expansion chip: its life-cycle hooks, its sample for each output sample, and its handler
// tables in the CPU core's format (or none).
struct apuext_t {
  void (*init)();
  void (*shutdown)();
  void (*reset)();
  std::int32_t (*process)();
  const nes6502_memread *mem_read;
  const nes6502_memwrite *mem_write;
};

struct apu_t {
  rectangle_t rectangle[2];
  triangle_t triangle;
  noise_t noise;
  dmc_t dmc;
  std::uint8_t enable_reg;
  apudata_t queue[APU_QUEUE_SIZE];
  std::int32_t q_head, q_tail;
  std::uint32_t elapsed_cycles;
  void *buffer;
  int num_samples;
  std::uint8_t mix_enable;
  int filter_type;
  std::int32_t cycle_rate;
  int sample_rate;
  int sample_bits;
  int refresh_rate;
  void (*process)(void *buffer, int num_samples);
  const char *errstr;
  const apuext_t *ext;
  // The look-up tables from the samples per frame, built at creation.
  std::int32_t decay_lut[16];
  std::int32_t vbl_lut[32];
  std::int32_t trilength_lut[128];
};

// The process-wide state that is not part of an APU record: the noise shift register and the
// filter memory. A player that drives several tunes in turn keeps one of these per tune.
struct apu_shared_state {
  std::uint32_t noise_shift = 0x4000;
  std::int32_t prev_sample = 0;
};
void apu_save_shared(apu_shared_state *state);
void apu_load_shared(const apu_shared_state *state);

// The length table (frames, by register bits 3 to 7) and the duty table (high steps of 16),
// shared with the MMC5's pulse channels.
extern const std::uint8_t apu_vbl_length[32];
extern const int apu_duty_lut[4];

// Steps shared by the APU's channels and the MMC5's pulse channels.
// One envelope step: the timer counts down by 4 and reloads; the step counts up to 15, or
// round with holdnote.
inline void apu_envelope_step(std::int32_t &env_phase, std::int32_t env_delay,
                              std::uint8_t &env_vol, bool holdnote) {
  env_phase -= 4;
  while (env_phase < 0) {
    env_phase += env_delay;
    if (holdnote)
      env_vol = (env_vol + 1) & 15;
    else if (env_vol < 15)
      env_vol++;
  }
}

// The loudness of a step: the constant volume, or 15 minus the envelope step, scaled by 256.
inline std::int32_t apu_amplitude(bool fixed_envelope, std::uint8_t volume, std::uint8_t env_vol) {
  return fixed_envelope ? volume << 8 : (15 - env_vol) << 8;
}

// The average of the steps a channel passes in one sample, |step()| giving the value of each;
// |phaseacc| is negative on entry and non-negative on return. One step, the usual case, needs
// no division.
template <typename Step>
inline std::int32_t apu_average_steps(std::int32_t &phaseacc, std::int32_t freq, Step step) {
  phaseacc += freq;
  std::int32_t total = step();
  if (phaseacc >= 0)
    return total;
  std::int32_t count = 1;
  do {
    phaseacc += freq;
    total += step();
    count++;
  } while (phaseacc < 0);
  return total / count;
}

// The average of the duty steps a pulse channel passes in one sample.
inline std::int32_t apu_pulse_steps(std::int32_t &phaseacc, std::int32_t freq, std::uint8_t &adder,
                                    std::int32_t duty_flip, std::int32_t amplitude) {
  return apu_average_steps(phaseacc, freq, [&] {
    adder = (adder + 1) & 15;
    return adder < duty_flip ? amplitude : -amplitude;
  });
}

// Returns none when memory runs out or when the frame rate leaves less than one sample per
// frame (the envelope, sweep and length tables would all be 0).
apu_t *apu_create(int sample_rate, int refresh_rate, int sample_bits, bool stereo);
void apu_destroy(apu_t *apu);
void apu_setcontext(apu_t *apu);
apu_t *apu_getcontext();
int apu_setext(apu_t *apu, const apuext_t *ext);
void apu_reset();
int apu_setfilter(int filter_type);
int apu_setchan(int chan, std::uint8_t enabled);
std::int32_t apu_getcyclerate();
void apu_getpcmdata(void **data, int *num_samples, int *sample_bits);
std::uint8_t apu_read(std::uint32_t address);
void apu_write(std::uint32_t address, std::uint8_t value);
void apu_process(void *buffer, int num_samples);

}  // namespace pmf::nsf
