/* The NSF player: parses an NSF image (header, data, extension chunks), sets up the console
 * (6502 context with the memory map, APU with the tune's expansion chip, bank switching) and
 * runs the tune's INIT routine at each song start and its PLAY routine once per frame.
 *
 * The emulators keep process-wide state; the player makes a tune current at every entry point
 * and keeps each tune's share of that state (CPU cycle count, handler tables, noise register,
 * filter memory, expansion-chip records) with the tune, so that several tunes driven in turn
 * each play as if alone. Callers serialise all calls. Plain C++. */
#pragma once

#include <cstdint>

#include "plugins-teskor/pmf/nsf/mmc5_snd.h"
#include "plugins-teskor/pmf/nsf/nes6502.h"
#include "plugins-teskor/pmf/nsf/nes_apu.h"
#include "plugins-teskor/pmf/nsf/vrc7_snd.h"
#include "plugins-teskor/pmf/nsf/vrcvisnd.h"

namespace pmf::nsf {

inline constexpr int NSF_HEADER_SIZE = 128;
inline constexpr int NSF_ROUTINE_CYCLES = 29829;
inline constexpr int NSF_HANDLERS = 32;
inline constexpr std::uint8_t EXT_SOUND_VRCVI = 1, EXT_SOUND_VRCVII = 2, EXT_SOUND_FDS = 4,
                              EXT_SOUND_MMC5 = 8;

// A source of NSF bytes.
struct nsf_loader_t {
  int (*open)(nsf_loader_t *loader);  // 0 on success, negative on failure
  void (*close)(nsf_loader_t *loader);
  int (*read)(nsf_loader_t *loader, void *data, int n);  // bytes not read; negative: error
  int (*length)(nsf_loader_t *loader);
  int (*skip)(nsf_loader_t *loader, int n);  // bytes not skipped
  const char *(*fname)(nsf_loader_t *loader);
};

// The per-tune share of the emulators' process-wide state.
struct nsf_process_state {
  std::uint32_t cycles = 0;
  apu_shared_state apu;
  vrcvisnd_t vrcvi{};
  mmc5_t mmc5{};
  vrc7_state vrc7{};
};

struct nsf_t {
  // The 128 header bytes.
  std::uint8_t id[5];
  std::uint8_t version;
  std::uint8_t num_songs;
  std::uint8_t start_song;
  std::uint16_t load_addr;
  std::uint16_t init_addr;
  std::uint16_t play_addr;
  std::uint8_t song_name[32];
  std::uint8_t artist_name[32];
  std::uint8_t copyright[32];
  std::uint16_t ntsc_speed;
  std::uint8_t bankswitch_info[8];
  std::uint16_t pal_speed;
  std::uint8_t pal_ntsc_bits;
  std::uint8_t ext_sound_type;
  std::uint8_t reserved[4];

  std::uint8_t *data;
  std::uint32_t length;
  std::uint32_t playback_rate;
  std::uint8_t current_song;
  bool bankswitched;
  std::uint32_t cur_frame;
  std::uint32_t cur_frame_end;
  std::uint32_t *song_frames;  // num_songs + 1 entries, or none
  const char *errstr;
  nes6502_context *cpu;
  apu_t *apu;
  void (*process)(void *buffer, int num_samples);

  // Memory of the console: page 0 (2 KiB RAM, the rest reads 0), pages 5 to 7, and the 4 KiB
  // copies of bank windows that reach outside the data.
  std::uint8_t *ram;
  std::uint8_t *page5, *page6, *page7;
  std::uint8_t *window[16];
  nes6502_memread readhandler[NSF_HANDLERS];
  nes6502_memwrite writehandler[NSF_HANDLERS];
  nsf_process_state *state;
};

int nsf_init();
// With a file name, loads the file; otherwise the |length| bytes at |source|.
nsf_t *nsf_load(const char *filename, const void *source, int length);
nsf_t *nsf_load_extended(nsf_loader_t *loader);
// Returns the song chosen, or -1 (no tune, or no APU for this rate: less than one sample per
// frame, or no memory).
int nsf_playtrack(nsf_t *nsf, int track, int sample_rate, int sample_bits, bool stereo);
void nsf_frame(nsf_t *nsf);
int nsf_setfilter(nsf_t *nsf, int filter_type);
int nsf_setchan(nsf_t *nsf, int chan, bool enabled);
void nsf_free(nsf_t **nsf);

}  // namespace pmf::nsf
