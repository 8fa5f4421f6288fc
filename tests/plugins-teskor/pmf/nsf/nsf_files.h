// NSF files written by the tests: a header builder and tunes whose INIT routines start one
// steady tone (on the APU, on each expansion chip, bank-switched), with their expected pitch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace pmf::nsf::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr double kNtscCpu = 1789772.7272;

struct NsfHeader {
  std::uint8_t version = 1;
  std::uint8_t num_songs = 1;
  std::uint8_t start_song = 1;
  std::uint16_t load_addr = 0x8000;
  std::uint16_t init_addr = 0x8000;
  std::uint16_t play_addr = 0x8000;
  std::string song_name = "Test Tune";
  std::string artist_name = "Test Artist";
  std::string copyright = "2026";
  std::uint16_t ntsc_speed = 16639;
  std::uint8_t bankswitch_info[8] = {};
  std::uint16_t pal_speed = 20000;
  std::uint8_t pal_ntsc_bits = 0;
  std::uint8_t ext_sound_type = 0;
  std::uint32_t data_length = 0;  // bytes 124 to 126
};

inline Bytes nsf_header(const NsfHeader &h) {
  Bytes out(128, 0);
  const std::uint8_t magic[5] = {'N', 'E', 'S', 'M', 0x1A};
  std::memcpy(out.data(), magic, 5);
  out[5] = h.version;
  out[6] = h.num_songs;
  out[7] = h.start_song;
  auto put16 = [&](int at, std::uint16_t v) {
    out[std::size_t(at)] = std::uint8_t(v);
    out[std::size_t(at) + 1] = std::uint8_t(v >> 8);
  };
  put16(8, h.load_addr);
  put16(10, h.init_addr);
  put16(12, h.play_addr);
  auto put_text = [&](int at, const std::string &text) {
    std::memcpy(out.data() + at, text.data(), std::min<std::size_t>(text.size(), 32));
  };
  put_text(14, h.song_name);
  put_text(46, h.artist_name);
  put_text(78, h.copyright);
  put16(110, h.ntsc_speed);
  std::memcpy(out.data() + 112, h.bankswitch_info, 8);
  put16(120, h.pal_speed);
  out[122] = h.pal_ntsc_bits;
  out[123] = h.ext_sound_type;
  out[124] = std::uint8_t(h.data_length);
  out[125] = std::uint8_t(h.data_length >> 8);
  out[126] = std::uint8_t(h.data_length >> 16);
  return out;
}

// An extension chunk: "NESM", the tag, the size with the head, the payload.
inline Bytes nsf_chunk(const char *tag, const Bytes &payload, std::uint32_t size = 0) {
  if (!size)
    size = std::uint32_t(payload.size() + 12);
  Bytes out(12 + payload.size());
  std::copy_n("NESM", 4, out.begin());
  std::copy_n(tag, 4, out.begin() + 4);
  for (int i = 0; i < 4; ++i)
    out[8 + i] = std::uint8_t(size >> (8 * i));
  std::copy(payload.begin(), payload.end(), out.begin() + 12);
  return out;
}

// Code that stores each (value, address) pair: LDA #value; STA address.
inline Bytes store_code(const std::vector<std::pair<std::uint8_t, std::uint16_t>> &writes) {
  Bytes code;
  for (auto [value, address] : writes) {
    code.insert(code.end(), {0xA9, value, 0x8D, std::uint8_t(address), std::uint8_t(address >> 8)});
  }
  return code;
}

// The APU pulse at 440.4 Hz: rectangle 0, half duty, constant volume 15, period 253.
inline const std::vector<std::pair<std::uint8_t, std::uint16_t>> kApuPulse = {
    {0x0F, 0x4015}, {0xBF, 0x4000}, {0x08, 0x4001}, {0xFD, 0x4002}, {0x08, 0x4003}};
inline constexpr double kApuPulseHz = kNtscCpu / (16 * 254);

struct Fixture {
  std::string name;
  Bytes file;
  double frequency;   // the tone's pitch
  unsigned fps;       // frames per second
  std::string title;  // the header's song name
};

// A tune of |data| at 0x8000 with INIT at 0x8000 and PLAY at an RTS at its end.
inline Bytes tune_file(NsfHeader h, Bytes code, const Bytes &tail = {}) {
  code.push_back(0x60);  // INIT returns
  h.play_addr = std::uint16_t(h.load_addr + code.size());
  code.push_back(0x60);  // PLAY returns
  Bytes out = nsf_header(h);
  out.insert(out.end(), code.begin(), code.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

inline Fixture plain_ntsc() {
  NsfHeader h;
  h.song_name = "Plain NTSC";
  return {"plain_ntsc", tune_file(h, store_code(kApuPulse)), kApuPulseHz, 60, h.song_name};
}

inline Fixture plain_pal() {
  NsfHeader h;
  h.song_name = "Plain PAL";
  h.pal_ntsc_bits = 1;
  return {"plain_pal", tune_file(h, store_code(kApuPulse)), kApuPulseHz, 50, h.song_name};
}

// Banks 0 to 3 of 4 KiB; the header maps bank 1 at 0x8000 (INIT and PLAY); INIT maps bank 3
// at 0xA000 through 0x5FFA and calls the tone set-up there, a triangle at 220 Hz.
inline Fixture bankswitched() {
  NsfHeader h;
  h.song_name = "Banks";
  const std::uint8_t banks[8] = {1, 0, 2, 2, 2, 2, 2, 2};
  std::memcpy(h.bankswitch_info, banks, 8);
  h.init_addr = 0x8000;
  h.play_addr = 0x8010;
  Bytes data(4 * 4096, 0x60);
  // Bank 1 (0x8000): LDA #3; STA $5FFA; JSR $A000; RTS.  PLAY at 0x8010: RTS.
  const Bytes init = {0xA9, 0x03, 0x8D, 0xFA, 0x5F, 0x20, 0x00, 0xA0, 0x60};
  std::copy(init.begin(), init.end(), data.begin() + 4096);
  // Bank 3: the triangle, then RTS. Timer 253 -> 1789772.7272 / (32 x 254).
  Bytes tone = store_code({{0x0F, 0x4015}, {0xFF, 0x4008}, {0xFD, 0x400A}, {0x08, 0x400B}});
  tone.push_back(0x60);
  std::copy(tone.begin(), tone.end(), data.begin() + 3 * 4096);
  Bytes out = nsf_header(h);
  out.insert(out.end(), data.begin(), data.end());
  return {"bankswitched", out, kNtscCpu / (32 * 254), 60, h.song_name};
}

inline Fixture vrc6() {
  NsfHeader h;
  h.song_name = "VRC6";
  h.ext_sound_type = 1;
  return {"vrc6", tune_file(h, store_code({{0x7F, 0x9000}, {0xC7, 0x9001}, {0x80, 0x9002}})),
          kNtscCpu / (16 * 200), 60, h.song_name};
}

// The user instrument as a plain sine on channel 0, F-number 256 at block 4.
inline Fixture vrc7() {
  NsfHeader h;
  h.song_name = "VRC7";
  h.ext_sound_type = 2;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> writes;
  const std::uint8_t user[8] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F};
  for (int reg = 0; reg < 8; ++reg) {
    writes.push_back({std::uint8_t(reg), 0x9010});
    writes.push_back({user[reg], 0x9030});
  }
  for (auto [reg, value] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
           {0x30, 0x00}, {0x10, 0x00}, {0x20, 0x19}}) {
    writes.push_back({reg, 0x9010});
    writes.push_back({value, 0x9030});
  }
  return {"vrc7", tune_file(h, store_code(writes)), 512 * (3579545 / 72.0) / 65536, 60,
          h.song_name};
}

// The FDS plays the APU only: its register writes are taken and ignored.
inline Fixture fds() {
  NsfHeader h;
  h.song_name = "FDS";
  h.ext_sound_type = 4;
  auto writes = kApuPulse;
  writes.insert(writes.begin(), {{0x80, 0x4080}, {0x55, 0x4082}, {0x02, 0x4083}});
  return {"fds", tune_file(h, store_code(writes)), kApuPulseHz, 60, h.song_name};
}

inline Fixture mmc5() {
  NsfHeader h;
  h.song_name = "MMC5";
  h.ext_sound_type = 8;
  return {
      "mmc5",
      tune_file(h, store_code({{0x03, 0x5015}, {0xBF, 0x5000}, {0x2B, 0x5002}, {0x09, 0x5003}})),
      kNtscCpu / (16 * 300), 60, h.song_name};
}

// Version 2 with a data length and a "TIME" chunk of two songs.
inline Fixture version2_time() {
  NsfHeader h;
  h.song_name = "Version 2";
  h.version = 2;
  h.num_songs = 2;
  Bytes code = store_code(kApuPulse);
  h.data_length = std::uint32_t(code.size() + 2);
  const Bytes time = nsf_chunk("TIME", {0, 0, 0, 0, 0x10, 0x0E, 0, 0, 0x20, 0, 0, 0});
  return {"version2_time", tune_file(h, code, time), kApuPulseHz, 60, h.song_name};
}

// A tune of one song with the expansion chip |ext|: INIT code at 0x8000, PLAY code at 0x8400
// and 256 bytes of DMC sample at 0xC000, byte i being i * |step| + (i >> |shift|).
inline Bytes routine_tune(const char *name, std::uint8_t ext, const Bytes &init, const Bytes &play,
                          int step, int shift) {
  Bytes data(0x4000 + 0x100, 0);
  std::copy(init.begin(), init.end(), data.begin());
  std::copy(play.begin(), play.end(), data.begin() + 0x400);
  for (int i = 0; i < 0x100; ++i)
    data[std::size_t(0x4000 + i)] = std::uint8_t(i * step + (i >> shift));
  NsfHeader h;
  h.song_name = name;
  h.ext_sound_type = ext;
  h.play_addr = 0x8400;
  Bytes out = nsf_header(h);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A busy VRC7 tune that exercises every APU channel and the FM chip: decaying envelopes,
// length counters that run out, a sweeping pulse, both noise modes, a DMC sample that stops and
// loops, the user instrument with tremolo, vibrato, feedback and rectified waves, key-offs and
// instrument changes. PLAY changes registers from a frame counter at 0x00 at several points of
// the frame and retriggers the APU channels every 32 frames.
inline Bytes busy_vrc7_tune() {
  auto vrc7_reg = [](std::uint8_t reg, std::uint8_t value) {
    return store_code({{reg, 0x9010}, {value, 0x9030}});
  };
  auto append = [](Bytes &to, const Bytes &code) { to.insert(to.end(), code.begin(), code.end()); };
  Bytes init = store_code({{0x1F, 0x4015},
                           {0x84, 0x4000},
                           {0x08, 0x4001},
                           {0xFD, 0x4002},
                           {0x10, 0x4003},
                           {0x5F, 0x4004},
                           {0x7F, 0x4006},
                           {0x09, 0x4007},
                           {0x20, 0x4008},
                           {0xA0, 0x400A},
                           {0x08, 0x400B},
                           {0x05, 0x400C},
                           {0x04, 0x400E},
                           {0x30, 0x400F},
                           {0x0F, 0x4010},
                           {0x40, 0x4011},
                           {0x00, 0x4012},
                           {0x01, 0x4013},
                           {0x1F, 0x4015}});
  const std::uint8_t user[8] = {0xE1, 0xA2, 0x20, 0x1F, 0xF3, 0xC4, 0x25, 0x47};
  for (std::uint8_t reg = 0; reg < 8; ++reg)
    append(init, vrc7_reg(reg, user[reg]));
  for (std::uint8_t ch = 0; ch < 6; ++ch) {
    append(init, vrc7_reg(std::uint8_t(0x30 + ch), std::uint8_t((ch * 3 % 16) << 4 | (ch + 4))));
    append(init, vrc7_reg(std::uint8_t(0x10 + ch), std::uint8_t(0x50 + 0x25 * ch)));
    append(init, vrc7_reg(std::uint8_t(0x20 + ch), std::uint8_t(0x13 + 2 * (ch % 3))));
  }
  init.push_back(0x60);

  const std::uint8_t kCounter = 0x00;
  auto store_counter = [&](std::uint16_t address) {
    return Bytes{0xA5, kCounter, 0x8D, std::uint8_t(address), std::uint8_t(address >> 8)};
  };
  const Bytes delay = {0xA2, 0x80, 0xCA, 0xD0, 0xFD};  // about 640 cycles
  Bytes play = {0xE6, kCounter};
  for (std::uint16_t address : {0x4002, 0x400A, 0x400E, 0x4011})
    append(play, store_counter(address));
  append(play, {0x09, 0x80, 0x8D, 0x05, 0x40});                  // ORA #$80; STA $4005: sweep on
  append(play, {0xA5, kCounter, 0x29, 0x4F, 0x8D, 0x10, 0x40});  // DMC rate and loop
  append(play, delay);
  append(play, store_code({{0x10, 0x9010}}));
  append(play, store_counter(0x9030));  // channel 0's F-number
  append(play, store_code({{0x20, 0x9010}}));
  append(play, {0xA5, kCounter, 0x29, 0x10, 0x09, 0x09, 0x8D, 0x30, 0x90});  // key every 16
  append(play, store_code({{0x23, 0x9010}}));
  append(play, {0xA5, kCounter, 0x29, 0x10, 0x49, 0x19, 0x8D, 0x30, 0x90});  // the opposite
  append(play, delay);
  append(play, store_code({{0x31, 0x9010}}));
  append(play, {0xA5, kCounter, 0x0A, 0x0A, 0x0A, 0x0A, 0x09, 0x06, 0x8D, 0x30, 0x90});
  append(play, store_code({{0x02, 0x9010}}));
  append(play, {0xA5, kCounter, 0x29, 0x3F, 0x8D, 0x30, 0x90});  // the modulator's level
  const Bytes retrigger =
      store_code({{0x1F, 0x4015}, {0x10, 0x4003}, {0x09, 0x4007}, {0x08, 0x400B}, {0x30, 0x400F}});
  append(play, {0xA5, kCounter, 0x29, 0x1F, 0xD0, std::uint8_t(retrigger.size())});
  append(play, retrigger);
  play.push_back(0x60);
  return routine_tune("Busy VRC7", 2, init, play, 37, 3);
}

// An APU tune whose PLAY routine writes every sound register once a frame, spread over the
// frame, with values from an 8-bit pseudo-random sequence: duty, loop and constant-volume bits,
// envelopes, sweeps both ways, short lengths, the linear counter, both noise modes, DMC rates
// and the channel enables all change while the channels sound.
inline Bytes random_apu_tune() {
  const std::uint8_t kSeed = 0x01;
  // Next value of the sequence at kSeed, then A = value & mask | bits, stored at address.
  auto random_store = [&](std::uint16_t address, std::uint8_t mask, std::uint8_t bits) {
    return Bytes{0xA5,
                 kSeed,
                 0x0A,
                 0x90,
                 0x02,
                 0x49,
                 0x1D,
                 0x85,
                 kSeed,
                 0x29,
                 mask,
                 0x09,
                 bits,
                 0x8D,
                 std::uint8_t(address),
                 std::uint8_t(address >> 8),
                 0xA2,
                 0x60,
                 0xCA,
                 0xD0,
                 0xFD};  // then about 480 cycles
  };
  Bytes init = store_code({{0x5A, kSeed}, {0x1F, 0x4015}});
  init.push_back(0x60);
  const struct {
    std::uint16_t address;
    std::uint8_t mask, bits;
  } writes[] = {
      {0x4000, 0xFF, 0x00}, {0x4001, 0xFF, 0x00}, {0x4002, 0xFF, 0x00}, {0x4003, 0xFB, 0x00},
      {0x4004, 0xFF, 0x00}, {0x4005, 0xFF, 0x00}, {0x4006, 0xFF, 0x00}, {0x4007, 0xF9, 0x00},
      {0x4008, 0xFF, 0x00}, {0x400A, 0xFF, 0x00}, {0x400B, 0xF9, 0x00}, {0x400C, 0xFF, 0x00},
      {0x400E, 0x8F, 0x00}, {0x400F, 0xF8, 0x00}, {0x4010, 0x4F, 0x00}, {0x4011, 0x7F, 0x00},
      {0x4012, 0x03, 0x00}, {0x4013, 0x0F, 0x00}, {0x4015, 0x1F, 0x0B}};
  Bytes play;
  for (const auto &w : writes) {
    const Bytes code = random_store(w.address, w.mask, w.bits);
    play.insert(play.end(), code.begin(), code.end());
  }
  play.push_back(0x60);
  return routine_tune("Random APU", 0, init, play, 53, 2);
}

inline std::vector<Fixture> all_fixtures() {
  return {plain_ntsc(), plain_pal(), bankswitched(), vrc6(),
          vrc7(),       fds(),       mmc5(),         version2_time()};
}

inline void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace pmf::nsf::test
