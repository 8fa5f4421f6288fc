// The NSF player against libgme on the same busy tune, in one run: the VRC7 with six channels
// and every APU channel (the DMC looping), and a PLAY routine that spends most of its frame's
// cycles. Prints each side's real-time factor (seconds of audio per second of work, 44100 Hz)
// and the 6502 core's instructions per second. The libgme of the distribution leaves the VRC7
// silent: its side runs the 6502 and renders the APU channels only. The player runs twice, with
// the VRC7's FM synthesis and with the chip muted (its registers still written, nothing
// synthesised): the second is the work libgme does, and its ratio comes last.
//
//   nsf_bench [SECONDS]   (seconds of audio each run renders in all, default 120)
#include <gme/gme.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "plugins-teskor/pmf/nsf/nsf.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The player's mixer channel of the expansion chip (after the five APU channels).
constexpr int kChipChannel = 5;
constexpr int kRounds = 3;

void store(Bytes &code, std::uint8_t value, std::uint16_t address) {
  code.insert(code.end(), {0xA9, value, 0x8D, std::uint8_t(address), std::uint8_t(address >> 8)});
}

void vrc7(Bytes &code, std::uint8_t reg, std::uint8_t value) {
  store(code, reg, 0x9010);
  store(code, value, 0x9030);
}

// The tune: data at 0x8000, INIT first, PLAY at 0x8400, a DMC sample at 0xC000.
Bytes busy_tune() {
  Bytes data(0x4000 + 0x100, 0);
  Bytes init;
  for (auto [value, address] : std::vector<std::pair<std::uint8_t, std::uint16_t>>{
           {0x1F, 0x4015}, {0xBF, 0x4000}, {0x08, 0x4001}, {0xFD, 0x4002}, {0x08, 0x4003},
           {0x7F, 0x4004}, {0x08, 0x4005}, {0x7F, 0x4006}, {0x09, 0x4007}, {0xFF, 0x4008},
           {0xA0, 0x400A}, {0x08, 0x400B}, {0x3F, 0x400C}, {0x04, 0x400E}, {0x08, 0x400F},
           {0x4F, 0x4010}, {0x40, 0x4011}, {0x00, 0x4012}, {0x10, 0x4013}, {0x1F, 0x4015}})
    store(init, value, address);
  for (std::uint8_t ch = 0; ch < 6; ++ch) {
    vrc7(init, std::uint8_t(0x30 + ch), std::uint8_t((ch + 1) << 4));
    vrc7(init, std::uint8_t(0x10 + ch), std::uint8_t(0x40 + 0x20 * ch));
    vrc7(init, std::uint8_t(0x20 + ch), 0x19);
  }
  init.push_back(0x60);
  std::copy(init.begin(), init.end(), data.begin());
  // PLAY: 20 x 256 turns of DEX/BNE (about 25700 cycles), then new periods from a counter.
  Bytes play = {0xA0, 20,   0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x88, 0xD0, 0xF8,
                0xE6, 0x00, 0xA5, 0x00, 0x8D, 0x02, 0x40, 0x8D, 0x0A, 0x40};
  vrc7(play, 0x10, 0x80);
  play.insert(play.end(), {0xA5, 0x00, 0x8D, 0x30, 0x90, 0x60});
  std::copy(play.begin(), play.end(), data.begin() + 0x400);
  for (int i = 0; i < 0x101; ++i)
    data[0x4000 + i] = std::uint8_t(i * 37);

  Bytes file(128, 0);
  const std::uint8_t magic[5] = {'N', 'E', 'S', 'M', 0x1A};
  std::copy(magic, magic + 5, file.begin());
  file[5] = 1;
  file[6] = 1;
  file[7] = 1;
  file[8] = 0x00, file[9] = 0x80;
  file[10] = 0x00, file[11] = 0x80;
  file[12] = 0x00, file[13] = 0x84;
  file[110] = 0x1A, file[111] = 0x41;  // 16666 us
  file[123] = 2;                       // VRC7
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Real-time factor of the player on |file| for |frames| frames at 44100 Hz, 16 bits: one
// frame of CPU, then its samples. Without |chip| the expansion chip is muted. 0 when the tune
// does not load.
double play(const Bytes &file, int frames, bool chip, long long *checksum) {
  const int spf = 44100 / 60;
  pmf::nsf::nsf_init();
  pmf::nsf::nsf_t *nsf = pmf::nsf::nsf_load(nullptr, file.data(), int(file.size()));
  if (!nsf || pmf::nsf::nsf_playtrack(nsf, 1, 44100, 16, false) != 1)
    return 0;
  if (!chip)
    pmf::nsf::nsf_setchan(nsf, kChipChannel, false);
  std::vector<std::int16_t> block(spf);
  for (int f = 0; f < 60; ++f) {  // warm-up
    pmf::nsf::nsf_frame(nsf);
    nsf->process(block.data(), spf);
  }
  const auto start = pmf::bench::Clock::now();
  for (int f = 0; f < frames; ++f) {
    pmf::nsf::nsf_frame(nsf);
    nsf->process(block.data(), spf);
    *checksum += block[f % spf];
  }
  const double factor = double(frames) / 60 / pmf::bench::seconds_since(start);
  pmf::nsf::nsf_free(&nsf);
  return factor;
}

// Real-time factor of libgme on |file| for |frames| frames, stereo at 44100 Hz. 0 when it
// does not open the tune.
double play_libgme(const Bytes &file, int frames, long long *checksum) {
  Music_Emu *emu = nullptr;
  if (gme_open_data(file.data(), long(file.size()), &emu, 44100) || gme_start_track(emu, 0))
    return 0;
  std::vector<short> stereo(std::size_t(44100 / 60) * 2);
  for (int f = 0; f < 60; ++f)  // warm-up
    gme_play(emu, int(stereo.size()), stereo.data());
  const auto start = pmf::bench::Clock::now();
  for (int f = 0; f < frames; ++f) {
    gme_play(emu, int(stereo.size()), stereo.data());
    *checksum += stereo[std::size_t(f) % stereo.size()];
  }
  const double factor = double(frames) / 60 / pmf::bench::seconds_since(start);
  gme_delete(emu);
  return factor;
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120;
  const Bytes file = busy_tune();
  // The three runs take turns, the best of each counting, so that a busy moment of the
  // machine does not fall on one side only.
  const int frames = std::max(1, int(seconds * 60) / kRounds);

  long long checksum = 0;
  double ours = 0, ours_apu = 0, theirs = 0;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::max(ours, play(file, frames, true, &checksum));
    ours_apu = std::max(ours_apu, play(file, frames, false, &checksum));
    theirs = std::max(theirs, play_libgme(file, frames, &checksum));
  }
  if (ours <= 0 || ours_apu <= 0 || theirs <= 0) {
    std::fprintf(stderr, "nsf_bench: the tune does not load\n");
    return 1;
  }

  // The 6502 core alone: INX; JMP back (two instructions, 5 cycles) over 200 million cycles.
  std::vector<std::uint8_t> memory(65536, 0);
  pmf::nsf::nes6502_context context{};
  for (int i = 0; i < 16; ++i)
    context.mem_page[i] = memory.data() + i * 4096;
  memory[0x8000] = 0xE8;
  memory[0x8001] = 0x4C, memory[0x8002] = 0x00, memory[0x8003] = 0x80;
  context.pc_reg = 0x8000;
  context.s_reg = 0xFF;
  pmf::nsf::nes6502_setcontext(&context);
  const int cycles = 200000000;
  const auto start = pmf::bench::Clock::now();
  const int ran = pmf::nsf::nes6502_execute(cycles);
  const double ips = (ran / 5.0 * 2) / pmf::bench::seconds_since(start);

  std::printf("tune: VRC7 (6 channels) + APU (5 channels), PLAY busy for ~25700 of 29829 cycles\n");
  std::printf("6502 core: %.1f million instructions/s\n", ips / 1e6);
  std::printf("nsf player: %.1fx real time\n", ours);
  std::printf("nsf player, VRC7 muted: %.1fx real time\n", ours_apu);
  std::printf(
      "libgme: %.1fx real time, APU only: this libgme does not synthesise the VRC7 "
      "(checksum %lld)\n",
      theirs, checksum);
  std::printf("ratio with the VRC7 synthesised (nsf player / libgme): %.2f\n", ours / theirs);
  std::printf("ratio on the same work, VRC7 muted (nsf player / libgme): %.2f\n",
              ours_apu / theirs);
  return 0;
}
