/* A software Yamaha YM3812 (OPL2): nine two-operator FM channels with envelope generators,
 * tremolo and vibrato, four waveforms, the rhythm mode and two timers, rendering 16-bit mono
 * samples at a chosen rate. Integer arithmetic at run time over tables computed once per
 * process in floating point. The VRC7 expansion sound drives one chip through its ports.
 * Plain C++; the shared tables and the render cache are process-wide. */
#pragma once

#include <cstdint>

namespace pmf::nsf {

inline constexpr int OPL_TYPE_WAVESEL = 0x01, OPL_TYPE_ADPCM = 0x02, OPL_TYPE_KEYBOARD = 0x04,
                     OPL_TYPE_IO = 0x08;

using OPL_TIMERHANDLER = void (*)(int channel, double interval_seconds);
using OPL_IRQHANDLER = void (*)(int param, int irq);
using OPL_UPDATEHANDLER = void (*)(int param, int min_interval_us);
using OPL_PORTHANDLER_R = std::uint8_t (*)(int param);
using OPL_PORTHANDLER_W = void (*)(int param, std::uint8_t data);

struct OPL_SLOT {
  std::int32_t TL;         // total level in envelope steps
  std::int32_t TLL;        // TL plus key scaling
  std::uint8_t KSR;        // rate shift: 0 with key-scale rate on, 2 off
  const std::int32_t *AR;  // rows of 4 (indexed by ksr) of the rate tables
  const std::int32_t *DR;
  const std::int32_t *RR;
  std::uint32_t SL;     // sustain level as an envelope counter
  std::uint8_t ksl;     // key-scale level shift
  std::uint8_t ksr;     // current rate row index
  std::uint32_t mul;    // multiplier x 2
  std::uint32_t Cnt;    // phase counter
  std::uint32_t Incr;   // phase increment
  std::uint8_t eg_typ;  // sustaining envelope
  std::uint8_t evm;     // envelope phase: 2 attack, 1 decay, 0 release
  std::uint32_t evc;    // envelope counter
  std::uint32_t eve;    // counter value that ends the phase
  std::uint32_t evs;    // counter increment per sample
  std::int32_t evsa, evsd, evsr;
  std::uint8_t ams;               // tremolo on
  std::uint8_t vib;               // vibrato on
  const std::int32_t *wavetable;  // the waveform row in use (positions in the level table)
};

struct OPL_CH {
  OPL_SLOT SLOT[2];         // modulator, carrier
  std::uint8_t CON;         // connection: 0 FM, 1 additive
  std::uint8_t FB;          // feedback shift, 0 = none
  bool connect1_to_output;  // the modulator's output goes to the sum (additive) or the carrier
  std::int32_t op1_out[2];
  std::uint32_t block_fnum;
  std::uint8_t kcode;
  std::uint32_t fc;
  std::uint32_t ksl_base;
  std::uint8_t keyon;
};

struct FM_OPL {
  std::uint8_t type;
  int clock;
  int rate;
  double freqbase;
  double TimerBase;
  std::uint8_t address;
  std::uint8_t status;
  std::uint8_t statusmask;
  std::uint32_t mode;
  int T[2];
  std::uint8_t st[2];
  OPL_CH *P_CH;
  int max_ch;
  std::uint8_t rythm;
  std::uint8_t portDirection;
  std::uint8_t portLatch;
  OPL_PORTHANDLER_R porthandler_r;
  OPL_PORTHANDLER_W porthandler_w;
  int port_param;
  OPL_PORTHANDLER_R keyboardhandler_r;
  OPL_PORTHANDLER_W keyboardhandler_w;
  int keyboard_param;
  // 75 increments each; the row of rate 15 read at key-scale index 15 reaches one entry past
  // them, which stays 0.
  std::int32_t AR_TABLE[76];
  std::int32_t DR_TABLE[76];
  std::uint32_t FN_TABLE[1024];
  const std::int32_t *ams_table;
  const std::int32_t *vib_table;
  std::uint32_t amsCnt, amsIncr;
  std::uint32_t vibCnt, vibIncr;
  std::uint8_t wavesel;
  OPL_TIMERHANDLER TimerHandler;
  int TimerParam;
  OPL_IRQHANDLER IRQHandler;
  int IRQParam;
  OPL_UPDATEHANDLER UpdateHandler;
  int UpdateParam;
  OPL_CH channels[9];  // what P_CH points at
};

FM_OPL *OPLCreate(int type, int clock, int rate);
void OPLDestroy(FM_OPL *OPL);
void OPLResetChip(FM_OPL *OPL);
int OPLWrite(FM_OPL *OPL, int port, int value);
std::uint8_t OPLRead(FM_OPL *OPL, int port);
void OPLSetTimerHandler(FM_OPL *OPL, OPL_TIMERHANDLER handler, int channel_offset);
void OPLSetIRQHandler(FM_OPL *OPL, OPL_IRQHANDLER handler, int param);
void OPLSetUpdateHandler(FM_OPL *OPL, OPL_UPDATEHANDLER handler, int param);
int OPLTimerOver(FM_OPL *OPL, int timer);
void YM3812UpdateOne(FM_OPL *OPL, std::int16_t *buffer, int length);

// The shared tables, for tests: the level table (2 x 8192), the waveforms (4 x 2048 positions
// in it), the envelope curve (8193), the LFO rows (2 x 512 each), the key-scale levels (128).
// None while no chip exists.
struct OPL_tables {
  const std::int32_t *TL_TABLE;
  const std::int32_t *SIN_TABLE;
  const std::int32_t *ENV_CURVE;
  const std::int32_t *AMS_TABLE;
  const std::int32_t *VIB_TABLE;
  const std::uint32_t *KSL_TABLE;
};
OPL_tables OPLGetTables();

}  // namespace pmf::nsf
