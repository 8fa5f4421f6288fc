// The YM3812 emulator: envelopes in steps of 0.0234375 dB, logarithmic attenuation added to a
// table position, phase counters of 32 bits.
#include "plugins-teskor/pmf/nsf/fmopl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plugins-teskor/pmf/nsf/nsf_log.h"

namespace pmf::nsf {
namespace {

// Renders nine two-operator FM channels to 16-bit samples. OPLWrite() latches an address or passes
// a value to write_reg(), which works out steps, rates and levels ahead, so that rendering needs
// no sines or logarithms. YM3812UpdateOne() then mixes runs of up to 256 samples, with
// calc_ch_run() for melodic channels and calc_rh() for the last three in rhythm mode. The tables
// are shared and counted; they and the render cache are plain globals, so chips must not be
// created, rendered or destroyed on two threads at once.
constexpr int EG_ENT = 4096;
constexpr double EG_STEP = 96.0 / EG_ENT;
constexpr int ENV_BITS = 16;
// One counter with 16 fraction bits covers the whole envelope: attack up to 0x10000000, then
// decay, sustain and release up to 0x20000000. Shifted right by 16 it indexes ENV_CURVE, so the
// falling half starts at entry 4096 and EG_OFF is entry 8192.
constexpr std::uint32_t EG_AST = 0;
constexpr std::uint32_t EG_AED = std::uint32_t(EG_ENT) << ENV_BITS;  // 0x10000000
constexpr std::uint32_t EG_DST = EG_AED;
constexpr std::uint32_t EG_DED = EG_DST + (std::uint32_t(EG_ENT) << ENV_BITS);  // 0x20000000
constexpr std::uint32_t EG_OFF = EG_DED;
// Twice the attenuation range, so that a waveform attenuation of up to 4096 plus an envelope below
// 4095 stays within one sign's half of TL_TABLE.
constexpr int TL_MAX = EG_ENT * 2;
constexpr int SIN_ENT = 2048;
constexpr int AMS_ENT = 512, AMS_SHIFT = 23;
constexpr int VIB_ENT = 512, VIB_SHIFT = 23, VIB_RATE = 256;
constexpr std::int32_t OPL_MAXOUT = 0x7FFF << 13;
constexpr std::int32_t OPL_MINOUT = -(0x8000 << 13);
constexpr int OPL_OUTSB = 13;
constexpr std::uint8_t ENV_MOD_RR = 0, ENV_MOD_DR = 1, ENV_MOD_AR = 2;
constexpr std::int32_t WHITE_NOISE = 256;  // 6 dB in envelope steps
// Samples taken by the slowest attack and decay (table index 4) when freqbase is 1: 2^28 / 141280
// gives a step of 1900, which crosses the attack in about 141280 samples.
constexpr double ARRATE = 141280, DRRATE = 1956000;

// Twice the frequency multiple, so that setting 0, a half, is the whole number 1; FN_TABLE is
// halved to match.
constexpr std::uint32_t MUL_TABLE[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Sustain levels as counter values, 3 dB apart: 0x800000 >> 16 is 128 steps of 0.0234375 dB. Level
// 15 leaves the series for 0xF80 steps, 93 dB instead of 45.
constexpr std::uint32_t sl_entry(int n) {
  return n == 15 ? 0x1F800000u : 0x10000000u + std::uint32_t(n) * 0x800000u;
}
constexpr std::uint32_t SL_TABLE[16] = {sl_entry(0),  sl_entry(1),  sl_entry(2),  sl_entry(3),
                                        sl_entry(4),  sl_entry(5),  sl_entry(6),  sl_entry(7),
                                        sl_entry(8),  sl_entry(9),  sl_entry(10), sl_entry(11),
                                        sl_entry(12), sl_entry(13), sl_entry(14), sl_entry(15)};

// Operator number for the low five bits of a register address, -1 where there is none. Half of it
// is the channel and its lowest bit the operator: offset 0x0B gives 7, the second operator of
// channel 3.
constexpr int slot_array[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Key-scale level tops by F-number high nibble, in dB.
constexpr double kKslTop[16] = {0,  9,     12,     13.875, 15,     16.125, 16.875, 17.625,
                                18, 18.75, 19.125, 19.5,   19.875, 20.25,  20.625, 21};

constexpr std::int32_t RATE_0[16] = {};

// The shared tables, built with the first chip and freed with the last.
struct Tables {
  std::int32_t TL_TABLE[TL_MAX * 2];
  std::int32_t SIN_TABLE[4 * SIN_ENT];
  // The extra entry is for a counter at EG_OFF, index 8192.
  std::int32_t ENV_CURVE[2 * EG_ENT + 1];
  std::int32_t AMS_TABLE[2 * AMS_ENT];
  std::int32_t VIB_TABLE[2 * VIB_ENT];
  std::uint32_t KSL_TABLE[8 * 16];
};
Tables *g_tables;
int num_lock;

// The render cache of the last chip rendered.
const FM_OPL *cur_chip;
// Valid only for the chip in cur_chip; YM3812UpdateOne() refills them when the chip changes.
OPL_CH *S_CH, *E_CH;
OPL_SLOT *SLOT7_1, *SLOT7_2, *SLOT8_1, *SLOT8_2;
std::uint32_t amsIncr, vibIncr;
const std::int32_t *ams_table, *vib_table;

// The values of the amplitude and vibrato modulation for the sample being rendered.
struct Lfo {
  std::int32_t ams, vib;
};

bool open_tables() {
  auto *t = static_cast<Tables *>(std::calloc(1, sizeof(Tables)));
  if (!t)
    return false;
  // Entry i is the amplitude after i envelope steps of attenuation, 8192 + i its negative. Full
  // scale, 2^26 - 1, leaves room in 32 bits: the heaviest mix, six additive channels and the
  // rhythm section, adds up to 28 times that, below 2^31.
  for (int i = 0; i < EG_ENT - 1; ++i) {
    const double rate = double((1 << 26) - 1) / std::pow(10.0, EG_STEP * i / 20);
    t->TL_TABLE[i] = std::int32_t(rate);
    t->TL_TABLE[TL_MAX + i] = -t->TL_TABLE[i];
  }
  // Entries EG_ENT - 1 to TL_MAX - 1 and their negative halves stay 0.
  std::int32_t *wave0 = t->SIN_TABLE;
  // The sine is 0 here and its logarithm infinite, so both zero crossings are set to 4095, from
  // where TL_TABLE reads 0 whatever audible envelope is added.
  wave0[0] = wave0[SIN_ENT / 2] = EG_ENT - 1;
  // One quarter is computed and mirrored. Entries of the negative half carry TL_MAX, which moves
  // the lookup to the negative half of TL_TABLE: at envelope 100 the two peaks read entries 100
  // and 8292.
  for (int s = 1; s <= SIN_ENT / 4; ++s) {
    const double pom = std::sin(2 * M_PI * s / SIN_ENT);
    const double db = 20 * std::log10(1 / pom);
    const std::int32_t j = std::int32_t(db / EG_STEP);
    wave0[s] = wave0[SIN_ENT / 2 - s] = j;
    wave0[SIN_ENT / 2 + s] = wave0[SIN_ENT - s] = TL_MAX + j;
  }
  // Waveform 1 is the positive half and then silence, 2 the positive half twice, 3 the rising
  // quarter and silence, twice. EG_ENT is silent because 4096 plus an audible envelope lands among
  // the zeros of TL_TABLE.
  for (int i = 0; i < SIN_ENT; ++i) {
    t->SIN_TABLE[SIN_ENT * 1 + i] = i < SIN_ENT / 2 ? wave0[i] : EG_ENT;
    t->SIN_TABLE[SIN_ENT * 2 + i] = wave0[i % (SIN_ENT / 2)];
    t->SIN_TABLE[SIN_ENT * 3 + i] = (i / (SIN_ENT / 4)) & 1 ? EG_ENT : wave0[i % (SIN_ENT / 2)];
  }
  // Attack follows an eighth-power curve from 4088 steps of attenuation down to 0; the second half
  // rises in a straight line from 0 to 4095.
  for (int i = 0; i < EG_ENT; ++i) {
    const float pom = float(std::pow(double(EG_ENT - 1 - i) / EG_ENT, 8));
    t->ENV_CURVE[i] = std::int32_t(pom * EG_ENT);
    t->ENV_CURVE[EG_ENT + i] = i;
  }
  t->ENV_CURVE[2 * EG_ENT] = EG_ENT - 1;
  // Tremolo in envelope steps: a shallow table of 0 to 42 (1 dB), then a deep one of 0 to 204 (4.8
  // dB).
  for (int i = 0; i < AMS_ENT; ++i) {
    const double pom = (1.0 + std::sin(2 * M_PI * i / AMS_ENT)) / 2;
    t->AMS_TABLE[i] = std::int32_t((1.0 / EG_STEP) * pom);
    t->AMS_TABLE[AMS_ENT + i] = std::int32_t((4.8 / EG_STEP) * pom);
  }
  // Vibrato as a factor over 256: 255 to 257 in the shallow table, 254 to 258 in the deep one.
  for (int i = 0; i < VIB_ENT; ++i) {
    const double pom = double(VIB_RATE) * 0.06 * std::sin(2 * M_PI * i / VIB_ENT);
    t->VIB_TABLE[i] = VIB_RATE + std::int32_t(pom * 0.07);
    t->VIB_TABLE[VIB_ENT + i] = VIB_RATE + std::int32_t(pom * 0.14);
  }
  // Each block below 7 takes 3 off the top value, down to 0 at least: nibble 15 has 21 in block 7,
  // 18 in block 6 and 0 in block 0.
  for (int block = 0; block < 8; ++block) {
    for (int n = 0; n < 16; ++n) {
      double db = kKslTop[n] - 3.0 * (7 - block);
      if (db < 0)
        db = 0;
      t->KSL_TABLE[block * 16 + n] = std::uint32_t(db * 16);
    }
  }
  g_tables = t;
  return true;
}

// Counts a user of the shared tables and builds them for the first. A failed build gives the count
// back, so that the next call tries again.
bool lock_table() {
  if (num_lock++ > 0)
    return true;
  cur_chip = nullptr;
  if (!open_tables()) {
    num_lock--;
    return false;
  }
  return true;
}

void unlock_table() {
  if (num_lock)
    num_lock--;
  if (num_lock)
    return;
  cur_chip = nullptr;
  std::free(g_tables);
  g_tables = nullptr;
}

// Bit 0x80 is the interrupt line. It rises, with one handler call, only if it was down and a flag
// enabled in statusmask is set; status_reset() mirrors this for the fall.
void status_set(FM_OPL *OPL, int flag) {
  OPL->status |= std::uint8_t(flag);
  if (!(OPL->status & 0x80) && (OPL->status & OPL->statusmask)) {
    OPL->status |= 0x80;
    if (OPL->IRQHandler)
      OPL->IRQHandler(OPL->IRQParam, 1);
  }
}

void status_reset(FM_OPL *OPL, int flag) {
  OPL->status &= std::uint8_t(~flag);
  if ((OPL->status & 0x80) && !(OPL->status & OPL->statusmask)) {
    OPL->status &= 0x7F;
    if (OPL->IRQHandler)
      OPL->IRQHandler(OPL->IRQParam, 0);
  }
}

// Setting and then clearing no flags reruns both interrupt tests, so that the line follows the new
// mask at once.
void statusmask_set(FM_OPL *OPL, int flag) {
  OPL->statusmask = std::uint8_t(flag);
  status_set(OPL, 0);
  status_reset(OPL, 0);
}

void key_on(OPL_SLOT *SLOT) {
  SLOT->Cnt = 0;
  SLOT->evm = ENV_MOD_AR;
  SLOT->evs = std::uint32_t(SLOT->evsa);
  SLOT->evc = EG_AST;
  SLOT->eve = EG_AED;
}

void key_off(OPL_SLOT *SLOT) {
  if (SLOT->evm > ENV_MOD_RR) {
    SLOT->evm = ENV_MOD_RR;
    // A counter still in the attack is on the rising curve, where release cannot go on; it moves
    // to the start of the falling half, at no attenuation.
    if (!(SLOT->evc & EG_DST))
      SLOT->evc = EG_DST;
    SLOT->eve = EG_DED;
    SLOT->evs = std::uint32_t(SLOT->evsr);
  }
}

// Recomputes what depends on the channel's pitch. Rates are looked up again only when the
// key-scale index changes, and evs is left alone, so a phase in progress keeps its speed until the
// next transition or key change.
void calc_fcslot(OPL_CH *CH, OPL_SLOT *SLOT) {
  SLOT->Incr = CH->fc * SLOT->mul;
  const int ksr = CH->kcode >> SLOT->KSR;
  if (SLOT->ksr != ksr) {
    SLOT->ksr = std::uint8_t(ksr);
    SLOT->evsa = SLOT->AR[ksr];
    SLOT->evsd = SLOT->DR[ksr];
    SLOT->evsr = SLOT->RR[ksr];
  }
  SLOT->TLL = std::int32_t(SLOT->TL + (CH->ksl_base >> SLOT->ksl));
}

void set_mul(FM_OPL *OPL, int slot, int v) {
  OPL_CH *CH = &OPL->P_CH[slot / 2];
  OPL_SLOT *SLOT = &CH->SLOT[slot & 1];
  SLOT->mul = MUL_TABLE[v & 0x0F];
  // A shift for kcode: with bit 0x10 set, a kcode of 13 picks rate entry 13, without it entry 13
  // >> 2 = 3.
  SLOT->KSR = (v & 0x10) ? 0 : 2;
  SLOT->eg_typ = (v & 0x20) >> 5;
  SLOT->vib = v & 0x40;
  SLOT->ams = v & 0x80;
  calc_fcslot(CH, SLOT);
}

void set_ksl_tl(FM_OPL *OPL, int slot, int v) {
  OPL_CH *CH = &OPL->P_CH[slot / 2];
  OPL_SLOT *SLOT = &CH->SLOT[slot & 1];
  const int ksl = v >> 6;
  // Settings 1, 2 and 3 add a quarter, a half and all of ksl_base; a shift of 31 leaves nothing of
  // it.
  SLOT->ksl = ksl ? std::uint8_t(3 - ksl) : 31;
  SLOT->TL = (v & 0x3F) * 32;  // 0.75 dB steps
  if (!(OPL->mode & 0x80))
    SLOT->TLL = std::int32_t(SLOT->TL + (CH->ksl_base >> SLOT->ksl));
}

void set_ar_dr(FM_OPL *OPL, int slot, int v) {
  OPL_SLOT *SLOT = &OPL->P_CH[slot / 2].SLOT[slot & 1];
  const int ar = v >> 4, dr = v & 0x0F;
  SLOT->AR = ar ? &OPL->AR_TABLE[ar << 2] : RATE_0;
  SLOT->evsa = SLOT->AR[SLOT->ksr];
  // A phase already running takes the new rate at once, instead of at its next start.
  if (SLOT->evm == ENV_MOD_AR)
    SLOT->evs = std::uint32_t(SLOT->evsa);
  SLOT->DR = dr ? &OPL->DR_TABLE[dr << 2] : RATE_0;
  SLOT->evsd = SLOT->DR[SLOT->ksr];
  if (SLOT->evm == ENV_MOD_DR)
    SLOT->evs = std::uint32_t(SLOT->evsd);
}

void set_sl_rr(FM_OPL *OPL, int slot, int v) {
  OPL_SLOT *SLOT = &OPL->P_CH[slot / 2].SLOT[slot & 1];
  const int sl = v >> 4, rr = v & 0x0F;
  SLOT->SL = SL_TABLE[sl];
  // A held note is in ENV_MOD_DR too, with a step of 0. If the new level is at or below its
  // counter, the next step calls env_transition(), which puts it on that level.
  if (SLOT->evm == ENV_MOD_DR)
    SLOT->eve = SLOT->SL;
  SLOT->RR = &OPL->DR_TABLE[rr << 2];
  SLOT->evsr = SLOT->RR[SLOT->ksr];
  if (SLOT->evm == ENV_MOD_RR)
    SLOT->evs = std::uint32_t(SLOT->evsr);
}

// Applies one register write: the top three address bits choose the group, the rest the operator
// or channel. Addresses that lead to neither, or to no function, are ignored.
void write_reg(FM_OPL *OPL, int r, int v) {
  switch (r & 0xE0) {
    case 0x00:
      switch (r & 0x1F) {
        case 0x01:
          if (OPL->type & OPL_TYPE_WAVESEL) {
            OPL->wavesel = v & 0x20;
            // Without waveform selection each operator returns to the sine, and writes to the 0xE0
            // group are ignored until it is enabled.
            if (!OPL->wavesel) {
              for (int c = 0; c < OPL->max_ch; ++c) {
                OPL->P_CH[c].SLOT[0].wavetable = &g_tables->SIN_TABLE[0];
                OPL->P_CH[c].SLOT[1].wavetable = &g_tables->SIN_TABLE[0];
              }
            }
          }
          return;
        case 0x02:
          // In units of TimerBase, 72 clocks. Timer 0 counts 4 units and timer 1 16 for each step
          // up to 256, so a value of 0 gives 1024 and 4096 units.
          OPL->T[0] = (256 - v) * 4;
          return;
        case 0x03:
          OPL->T[1] = (256 - v) * 16;
          return;
        case 0x04:
          // With bit 0x80 the flags are cleared and the other bits ignored, so timers and mask
          // stay as they are.
          if (v & 0x80) {
            status_reset(OPL, 0x7F);
          } else {
            const std::uint8_t st1 = v & 1, st2 = (v >> 1) & 1;
            // A value of 0x21 clears flag 0x20 and sets the mask to 0x59: of the two timer flags
            // only 0x40, timer 0's, can then interrupt.
            status_reset(OPL, v & 0x78);
            statusmask_set(OPL, ((~v) & 0x78) | 0x01);
            // The handler is called only when a run bit changes, with an interval of 0 for a stop,
            // so rewriting the same bits does not restart a timer.
            if (OPL->st[1] != st2) {
              const double interval = st2 ? double(OPL->T[1]) * OPL->TimerBase : 0.0;
              OPL->st[1] = st2;
              if (OPL->TimerHandler)
                OPL->TimerHandler(OPL->TimerParam + 1, interval);
            }
            if (OPL->st[0] != st1) {
              const double interval = st1 ? double(OPL->T[0]) * OPL->TimerBase : 0.0;
              OPL->st[0] = st1;
              if (OPL->TimerHandler)
                OPL->TimerHandler(OPL->TimerParam + 0, interval);
            }
          }
          return;
        default:
          return;
      }
    case 0x20: {
      const int slot = slot_array[r & 0x1F];
      if (slot >= 0)
        set_mul(OPL, slot, v);
      return;
    }
    case 0x40: {
      const int slot = slot_array[r & 0x1F];
      if (slot >= 0)
        set_ksl_tl(OPL, slot, v);
      return;
    }
    case 0x60: {
      const int slot = slot_array[r & 0x1F];
      if (slot >= 0)
        set_ar_dr(OPL, slot, v);
      return;
    }
    case 0x80: {
      const int slot = slot_array[r & 0x1F];
      if (slot >= 0)
        set_sl_rr(OPL, slot, v);
      return;
    }
    case 0xA0: {
      if (r == 0xBD) {
        // The bits that differ from the last write. Only these key a drum on or off, so repeating
        // a value does not restart a drum that is sounding.
        const std::uint8_t rkey = OPL->rythm ^ std::uint8_t(v);
        OPL->ams_table = &g_tables->AMS_TABLE[(v & 0x80) ? AMS_ENT : 0];
        OPL->vib_table = &g_tables->VIB_TABLE[(v & 0x40) ? VIB_ENT : 0];
        OPL->rythm = v & 0x3F;
        if (OPL->rythm & 0x20) {
          OPL_CH *ch = OPL->P_CH;
          auto key = [&](int bit, OPL_SLOT *slot) {
            if (!(rkey & bit))
              return;
            if (v & bit)
              key_on(slot);
            else
              key_off(slot);
          };
          if ((rkey & 0x10) && (v & 0x10))
            ch[6].op1_out[0] = ch[6].op1_out[1] = 0;
          key(0x10, &ch[6].SLOT[0]);
          key(0x10, &ch[6].SLOT[1]);
          key(0x08, &ch[7].SLOT[1]);
          key(0x04, &ch[8].SLOT[0]);
          key(0x02, &ch[8].SLOT[1]);
          key(0x01, &ch[7].SLOT[0]);
        }
        return;
      }
      if ((r & 0x0F) > 8)
        return;
      OPL_CH *CH = &OPL->P_CH[r & 0x0F];
      std::uint32_t block_fnum;
      // block_fnum has 13 bits, three of block above ten of F-number. 0xA0 to 0xA8 replace the low
      // eight, 0xB0 to 0xB8 the upper five and carry the key bit, which acts only when it changes.
      if (!(r & 0x10)) {
        block_fnum = (CH->block_fnum & 0x1F00) | std::uint32_t(v);
      } else {
        const std::uint8_t keyon = (v >> 5) & 1;
        block_fnum = (std::uint32_t(v & 0x1F) << 8) | (CH->block_fnum & 0xFF);
        if (CH->keyon != keyon) {
          if ((CH->keyon = keyon)) {
            CH->op1_out[0] = CH->op1_out[1] = 0;
            key_on(&CH->SLOT[0]);
            key_on(&CH->SLOT[1]);
          } else {
            key_off(&CH->SLOT[0]);
            key_off(&CH->SLOT[1]);
          }
        }
      }
      if (CH->block_fnum != block_fnum) {
        // FN_TABLE holds steps for block 7, and each lower block halves them. With a freqbase of
        // 1, F-number 512 in block 4 gives 524288 >> 3 = 65536; a mul of 2 makes that 131072 per
        // sample, so a wave of 2^24 lasts 128 samples.
        const int block_shift = 7 - int(block_fnum >> 10);
        const int fnum = block_fnum & 0x3FF;
        CH->block_fnum = block_fnum;
        // The shift leaves block * 16 plus the top four F-number bits, which is how KSL_TABLE is
        // laid out.
        CH->ksl_base = g_tables->KSL_TABLE[block_fnum >> 6];
        CH->fc = OPL->FN_TABLE[fnum] >> block_shift;
        CH->kcode = std::uint8_t(CH->block_fnum >> 9);
        if ((OPL->mode & 0x40) && (CH->block_fnum & 0x100))
          CH->kcode |= 1;
        calc_fcslot(CH, &CH->SLOT[0]);
        calc_fcslot(CH, &CH->SLOT[1]);
      }
      return;
    }
    case 0xC0: {
      if ((r & 0x0F) > 8)
        return;
      OPL_CH *CH = &OPL->P_CH[r & 0x0F];
      const int feedback = (v >> 1) & 7;
      // Feedback 1 to 7 becomes a right shift of 8 to 2 on the sum of the last two outputs, so a
      // higher setting feeds back more; 0 means none.
      CH->FB = feedback ? std::uint8_t(9 - feedback) : 0;
      CH->CON = v & 1;
      CH->connect1_to_output = CH->CON;
      return;
    }
    case 0xE0: {
      const int slot = slot_array[r & 0x1F];
      if (slot < 0)
        return;
      if (OPL->wavesel)
        OPL->P_CH[slot / 2].SLOT[slot & 1].wavetable = &g_tables->SIN_TABLE[(v & 3) * SIN_ENT];
      return;
    }
  }
}

void init_timetables(FM_OPL *OPL) {
  // The chip's own sample rate, clock / 72, over the output rate. An output rate of 0 gives steps
  // of 0 instead of a division by zero.
  OPL->freqbase = OPL->rate ? double(OPL->clock) / OPL->rate / 72 : 0;
  OPL->TimerBase = 1.0 / (double(OPL->clock) / 72.0);
  for (int i = 0; i < 4; ++i)
    OPL->AR_TABLE[i] = OPL->DR_TABLE[i] = 0;
  // Four entries to a rate: the step grows by a quarter of the first from entry to entry and
  // doubles from rate to rate. Entry 60 is worked out for DR_TABLE, as the next loop copies it
  // upwards.
  for (int i = 4; i <= 60; ++i) {
    double rate = OPL->freqbase;
    if (i < 60)
      rate *= 1.0 + (i & 3) * 0.25;
    rate *= 1 << ((i >> 2) - 1);
    rate *= double(EG_ENT << ENV_BITS);
    OPL->AR_TABLE[i] = std::int32_t(rate / ARRATE);
    OPL->DR_TABLE[i] = std::int32_t(rate / DRRATE);
  }
  for (int i = 60; i < 75; ++i) {
    // The fastest attack: the first step from 0 reaches 0x0FFFFFFF, curve entry 4095, which is no
    // attenuation, and the second ends the phase.
    OPL->AR_TABLE[i] = std::int32_t(EG_AED - 1);
    OPL->DR_TABLE[i] = OPL->DR_TABLE[60];
  }
  for (int f = 0; f < 1024; ++f)
    OPL->FN_TABLE[f] = std::uint32_t(f * OPL->freqbase * 16 * 128 / 2);
  // 512 << 23 is 2^32, so the counter wraps once per cycle and >> 23 gives positions 0 to 511
  // without a mask. At a 3.6 MHz clock tremolo runs at 3.7 Hz and vibrato at 6.4 Hz.
  OPL->amsIncr = OPL->rate ? std::uint32_t(double(AMS_ENT) * (1 << AMS_SHIFT) / OPL->rate * 3.7 *
                                           (double(OPL->clock) / 3600000))
                           : 0;
  OPL->vibIncr = OPL->rate ? std::uint32_t(double(VIB_ENT) * (1 << VIB_SHIFT) / OPL->rate * 6.4 *
                                           (double(OPL->clock) / 3600000))
                           : 0;
}

// Moves an operator's envelope to its next phase once its counter has reached the phase's end.
void env_transition(OPL_SLOT *SLOT) {
  // Each case sets evc, eve and evs without reading them. OperatorRun depends on that, since the
  // slot's own values are out of date when it calls.
  switch (SLOT->evm) {
    case ENV_MOD_AR:
      SLOT->evm = ENV_MOD_DR;
      SLOT->evc = EG_DST;
      SLOT->eve = SLOT->SL;
      SLOT->evs = std::uint32_t(SLOT->evsd);
      break;
    case ENV_MOD_DR:
      SLOT->evc = SLOT->SL;
      SLOT->eve = EG_DED;
      // A sustained note stays in this phase with a step of 0 until its key-off; otherwise it
      // falls on at the release rate with the key still down.
      if (SLOT->eg_typ) {
        SLOT->evs = 0;
      } else {
        SLOT->evm = ENV_MOD_RR;
        SLOT->evs = std::uint32_t(SLOT->evsr);
      }
      break;
    case ENV_MOD_RR:
      // With a step of 0 the end is out of reach. slot_off() tests for exactly these three values
      // and OPLResetChip() sets them, so they must change together.
      SLOT->evc = EG_OFF;
      SLOT->eve = EG_OFF + 1;
      SLOT->evs = 0;
      break;
  }
}

// The envelope step of one operator; returns its attenuation.
inline std::uint32_t calc_slot(OPL_SLOT *SLOT, const Lfo &lfo) {
  // Moves the envelope, so it must run once per operator and sample. The transition pulls back a
  // counter that overshoots, which keeps the curve index at 8192 or below.
  if ((SLOT->evc += SLOT->evs) >= SLOT->eve)
    env_transition(SLOT);
  return std::uint32_t(SLOT->TLL + g_tables->ENV_CURVE[SLOT->evc >> ENV_BITS] +
                       (SLOT->ams ? lfo.ams : 0));
}

inline std::int32_t op_out(const OPL_SLOT *SLOT, std::uint32_t env, std::int32_t con) {
  // A wave spans 2^24 of phase, with the table position in bits 13 to 23. |con| is in the same
  // units: a modulator at full scale shifts the phase by almost four waves. Adding two logarithmic
  // attenuations multiplies the amplitudes; callers pass an |env| below 4095.
  return g_tables
      ->TL_TABLE[SLOT->wavetable[((SLOT->Cnt + std::uint32_t(con)) >> 13) & (SIN_ENT - 1)] +
                 std::int32_t(env)];
}

inline void advance_phase(OPL_SLOT *SLOT, std::uint32_t incr, const Lfo &lfo) {
  // The product may wrap at 2^32. After the division by 256 that drops whole multiples of 2^24,
  // full waves, so the table position is not affected.
  if (SLOT->vib)
    SLOT->Cnt += incr * std::uint32_t(lfo.vib) / VIB_RATE;
  else
    SLOT->Cnt += incr;
}

// Whether the operator is switched off: silent, and unchanged by its envelope step.
inline bool slot_off(const OPL_SLOT *SLOT) {
  return SLOT->evs == 0 && SLOT->evc == EG_OFF && SLOT->eve == EG_OFF + 1;
}

// Whether the channel adds nothing and changes nothing when rendered: both operators off and
// no modulator output left.
inline bool channel_silent(const OPL_CH *CH) {
  return slot_off(&CH->SLOT[0]) && slot_off(&CH->SLOT[1]) && !CH->op1_out[0] && !CH->op1_out[1];
}

// One operator over a run of samples: what changes from sample to sample in locals (stored
// back by store()), what stays in constants.
class OperatorRun {
 public:
  explicit OperatorRun(OPL_SLOT *slot)
      : slot_(slot),
        cnt_(slot->Cnt),
        evc_(slot->evc),
        eve_(slot->eve),
        evs_(slot->evs),
        incr_(slot->Incr),
        tll_(slot->TLL),
        wave_(slot->wavetable),
        ams_(slot->ams),
        vib_(slot->vib) {}

  // The envelope step, as calc_slot(); returns the attenuation. Without |kModulated| the
  // operator is known to take neither tremolo nor vibrato.
  template <bool kModulated>
  std::uint32_t envelope(const std::int32_t *curve, const Lfo &lfo) {
    if ((evc_ += evs_) >= eve_) {
      env_transition(slot_);
      evc_ = slot_->evc;
      eve_ = slot_->eve;
      evs_ = slot_->evs;
    }
    return tremolo<kModulated>(level(curve), lfo);
  }
  // Whether the envelope holds still: its step neither moves it nor reaches the next stage.
  bool steady() const { return evs_ == 0 && evc_ < eve_; }
  // The attenuation of the envelope before tremolo.
  std::uint32_t level(const std::int32_t *curve) const {
    return std::uint32_t(tll_ + curve[evc_ >> ENV_BITS]);
  }
  template <bool kModulated>
  std::uint32_t tremolo(std::uint32_t level, const Lfo &lfo) const {
    if constexpr (kModulated)
      return level + std::uint32_t(ams_ ? lfo.ams : 0);
    return level;
  }
  template <bool kModulated>
  void advance(const Lfo &lfo) {
    if constexpr (kModulated)
      cnt_ += vib_ ? incr_ * std::uint32_t(lfo.vib) / VIB_RATE : incr_;
    else
      cnt_ += incr_;
  }
  std::int32_t output(const std::int32_t *levels, std::uint32_t env, std::int32_t con) const {
    return levels[wave_[((cnt_ + std::uint32_t(con)) >> 13) & (SIN_ENT - 1)] + std::int32_t(env)];
  }
  void store() const {
    slot_->Cnt = cnt_;
    slot_->evc = evc_;
    slot_->eve = eve_;
    slot_->evs = evs_;
  }

 private:
  OPL_SLOT *const slot_;
  std::uint32_t cnt_, evc_, eve_, evs_;
  const std::uint32_t incr_;
  const std::int32_t tll_;
  const std::int32_t *const wave_;
  const bool ams_, vib_;
};

// Adds a sounding channel's output for a run of samples to |out|, the modulation of each sample
// given; |kFeedback| is whether its modulator feeds back, |kModulated| whether an operator
// takes tremolo or vibrato, |kAdditive| whether the modulator sounds beside the carrier
// instead of modulating it. Once both envelopes hold still, the rest of the run takes their
// attenuations as constants.
template <bool kFeedback, bool kModulated, bool kAdditive>
void channel_run(OPL_CH *CH, const Lfo *lfo, std::int32_t *out, int count) {
  const std::int32_t *const levels = g_tables->TL_TABLE;
  const std::int32_t *const curve = g_tables->ENV_CURVE;
  OperatorRun modulator(&CH->SLOT[0]), carrier(&CH->SLOT[1]);
  std::int32_t last = CH->op1_out[0], before = CH->op1_out[1];
  const int feedback_shift = CH->FB;
  // One sample from the two operators' attenuations (the envelopes are independent of each
  // other and of the outputs, so both are stepped first).
  const auto sample = [&](int i, std::uint32_t modulator_env, std::uint32_t carrier_env) {
    std::int32_t feedback2 = 0, sum = 0;
    // From 4095 up an operator is inaudible and its phase stands still. A modulator in that state
    // shifts zeros into its history, so after two samples channel_silent() can hold.
    if (modulator_env < EG_ENT - 1) {
      modulator.advance<kModulated>(lfo[i]);
      std::int32_t op1;
      if constexpr (kFeedback) {
        const std::int32_t feedback1 = (last + before) >> feedback_shift;
        before = last;
        op1 = last = modulator.output(levels, modulator_env, feedback1);
      } else {
        op1 = modulator.output(levels, modulator_env, 0);
      }
      if constexpr (kAdditive)
        sum = op1;
      else
        feedback2 = op1;
    } else {
      before = last;
      last = 0;
    }
    if (carrier_env < EG_ENT - 1) {
      carrier.advance<kModulated>(lfo[i]);
      sum += carrier.output(levels, carrier_env, feedback2);
    }
    out[i] += sum;
  };
  for (int i = 0; i < count; ++i) {
    // Only its own step or a register write moves an envelope, and no write comes during a run, so
    // what is steady here stays so to the end. Tremolo is still added sample by sample.
    if (modulator.steady() && carrier.steady()) {
      const std::uint32_t modulator_level = modulator.level(curve);
      const std::uint32_t carrier_level = carrier.level(curve);
      for (; i < count; ++i) {
        sample(i, modulator.tremolo<kModulated>(modulator_level, lfo[i]),
               carrier.tremolo<kModulated>(carrier_level, lfo[i]));
      }
      break;
    }
    const std::uint32_t modulator_env = modulator.envelope<kModulated>(curve, lfo[i]);
    sample(i, modulator_env, carrier.envelope<kModulated>(curve, lfo[i]));
  }
  modulator.store();
  carrier.store();
  CH->op1_out[0] = last;
  CH->op1_out[1] = before;
}

// Whether an operator of the channel takes tremolo or vibrato.
inline bool channel_modulated(const OPL_CH *CH) {
  return CH->SLOT[0].ams || CH->SLOT[0].vib || CH->SLOT[1].ams || CH->SLOT[1].vib;
}

// Adds the channel's output for a run of samples to |out|, the modulation of each sample given
// (read only when the channel takes it). A silent channel stays silent through the run: it is
// passed over.
void calc_ch_run(OPL_CH *CH, const Lfo *lfo, std::int32_t *out, int count) {
  if (channel_silent(CH))
    return;
  const bool modulated = channel_modulated(CH);
  using Run = void (*)(OPL_CH *, const Lfo *, std::int32_t *, int);
  // By feedback, modulation and connection.
  static constexpr Run kRuns[2][2][2] = {
      {{channel_run<false, false, false>, channel_run<false, false, true>},
       {channel_run<false, true, false>, channel_run<false, true, true>}},
      {{channel_run<true, false, false>, channel_run<true, false, true>},
       {channel_run<true, true, false>, channel_run<true, true, true>}}};
  kRuns[CH->FB != 0][modulated][CH->connect1_to_output != 0](CH, lfo, out, count);
}

// Adds the rhythm section's output to |out|.
inline void calc_rh(OPL_CH *CH, const Lfo &lfo, std::int32_t &out) {
  // Either 0 or 256 steps of extra attenuation, one draw shared by the snare, the hi-hat and
  // tone8. A snare envelope of 4000 is heard without it, but 4256 is past 4095 and silent.
  const std::int32_t whitenoise = (std::rand() & 1) * WHITE_NOISE;
  std::int32_t feedback2 = 0;
  OPL_SLOT *SLOT = &CH[6].SLOT[0];
  std::uint32_t env_out = calc_slot(SLOT, lfo);
  if (env_out < EG_ENT - 1) {
    advance_phase(SLOT, SLOT->Incr, lfo);
    if (CH[6].FB) {
      const std::int32_t feedback1 = (CH[6].op1_out[0] + CH[6].op1_out[1]) >> CH[6].FB;
      CH[6].op1_out[1] = CH[6].op1_out[0];
      feedback2 = CH[6].op1_out[0] = op_out(SLOT, env_out, feedback1);
    } else {
      feedback2 = op_out(SLOT, env_out, 0);
    }
  } else {
    feedback2 = 0;
    CH[6].op1_out[1] = CH[6].op1_out[0];
    CH[6].op1_out[0] = 0;
  }
  SLOT = &CH[6].SLOT[1];
  env_out = calc_slot(SLOT, lfo);
  if (env_out < EG_ENT - 1) {
    advance_phase(SLOT, SLOT->Incr, lfo);
    out += op_out(SLOT, env_out, feedback2) * 2;
  }
  // All four envelopes and phases move on each sample, audible or not. SLOT7_2 and SLOT8_2 advance
  // by 8 and 48 times their channel's fc, not by their own Incr.
  const std::uint32_t env_sd = calc_slot(SLOT7_2, lfo) + std::uint32_t(whitenoise);
  const std::uint32_t env_tam = calc_slot(SLOT8_1, lfo);
  const std::uint32_t env_top = calc_slot(SLOT8_2, lfo);
  const std::uint32_t env_hh = calc_slot(SLOT7_1, lfo) + std::uint32_t(whitenoise);
  advance_phase(SLOT7_1, 2 * SLOT7_1->Incr, lfo);
  advance_phase(SLOT7_2, CH[7].fc * 8, lfo);
  advance_phase(SLOT8_1, SLOT8_1->Incr, lfo);
  advance_phase(SLOT8_2, CH[8].fc * 48, lfo);
  // Envelope and phase come from different operators: the snare uses the phase of SLOT7_1, cymbal
  // and hi-hat that of SLOT7_2 shifted by tone8. Each envelope belongs to the operator that its
  // bit in 0xBD keys.
  const std::int32_t tone8 = op_out(SLOT8_2, std::uint32_t(whitenoise), 0);
  if (env_sd < EG_ENT - 1)
    out += op_out(SLOT7_1, env_sd, 0) * 8;
  if (env_tam < EG_ENT - 1)
    out += op_out(SLOT8_1, env_tam, 0) * 2;
  if (env_top < EG_ENT - 1)
    out += op_out(SLOT7_2, env_top, tone8) * 2;
  if (env_hh < EG_ENT - 1)
    out += op_out(SLOT7_2, env_hh, tone8) * 2;
}

}  // namespace

// Returns null if the tables or the chip cannot be allocated, giving back the table count in the
// second case. The tables and rates must exist before OPLResetChip(), whose register writes use
// them.
FM_OPL *OPLCreate(int type, int clock, int rate) {
  if (!lock_table())
    return nullptr;
  auto *OPL = static_cast<FM_OPL *>(std::calloc(1, sizeof(FM_OPL)));
  if (!OPL) {
    unlock_table();
    return nullptr;
  }
  OPL->P_CH = OPL->channels;
  OPL->type = std::uint8_t(type);
  OPL->clock = clock;
  OPL->rate = rate;
  OPL->max_ch = 9;
  for (OPL_CH &ch : OPL->channels) {
    for (OPL_SLOT &slot : ch.SLOT)
      slot.AR = slot.DR = slot.RR = RATE_0;
  }
  init_timetables(OPL);
  OPLResetChip(OPL);
  return OPL;
}

void OPLDestroy(FM_OPL *OPL) {
  if (!OPL)
    return;
  // A later chip may be allocated at this address; a cur_chip left behind would match it and keep
  // the old steps and table pointers in use.
  if (cur_chip == OPL)
    cur_chip = nullptr;
  unlock_table();
  std::free(OPL);
}

void OPLResetChip(FM_OPL *OPL) {
  OPL->mode = 0;
  status_reset(OPL, 0x7F);
  write_reg(OPL, 0x01, 0);
  write_reg(OPL, 0x02, 0);
  write_reg(OPL, 0x03, 0);
  write_reg(OPL, 0x04, 0);
  // The write to 0xBD among these gives a new chip its first ams_table and vib_table.
  for (int i = 0xFF; i >= 0x20; --i)
    write_reg(OPL, i, 0);
  // A key-off alone would let notes ring through their release, so each operator is put straight
  // into the off state.
  for (int c = 0; c < OPL->max_ch; ++c) {
    for (OPL_SLOT &slot : OPL->P_CH[c].SLOT) {
      slot.wavetable = &g_tables->SIN_TABLE[0];
      slot.evc = EG_OFF;
      slot.eve = EG_OFF + 1;
      slot.evs = 0;
    }
  }
}

int OPLWrite(FM_OPL *OPL, int port, int value) {
  if (!(port & 1)) {
    OPL->address = std::uint8_t(value);
  } else {
    // Called before the register changes, so that a handler can render the samples due so far with
    // the old settings.
    if (OPL->UpdateHandler)
      OPL->UpdateHandler(OPL->UpdateParam, 0);
    write_reg(OPL, OPL->address, value & 0xFF);
  }
  return OPL->status >> 7;
}

std::uint8_t OPLRead(FM_OPL *OPL, int port) {
  // An even port reads the status, in which flags outside the mask are hidden.
  if (!(port & 1))
    return OPL->status & (OPL->statusmask | 0x80);
  switch (OPL->address) {
    case 0x05:
      if (OPL->type & OPL_TYPE_KEYBOARD) {
        if (OPL->keyboardhandler_r)
          return OPL->keyboardhandler_r(OPL->keyboard_param);
        log_printf("OPL:read unmapped KEYBOARD port\n");
      }
      return 0;
    case 0x19:
      if (OPL->type & OPL_TYPE_IO) {
        if (OPL->porthandler_r)
          return OPL->porthandler_r(OPL->port_param);
        log_printf("OPL:read unmapped I/O port\n");
      }
      return 0;
    default:
      return 0;
  }
}

void OPLSetTimerHandler(FM_OPL *OPL, OPL_TIMERHANDLER handler, int channel_offset) {
  OPL->TimerHandler = handler;
  OPL->TimerParam = channel_offset;
}

void OPLSetIRQHandler(FM_OPL *OPL, OPL_IRQHANDLER handler, int param) {
  OPL->IRQHandler = handler;
  OPL->IRQParam = param;
}

void OPLSetUpdateHandler(FM_OPL *OPL, OPL_UPDATEHANDLER handler, int param) {
  OPL->UpdateHandler = handler;
  OPL->UpdateParam = param;
}

// To be called when a timer runs out; |timer| is 0 or 1, as it indexes T. It sets the timer's
// flag, which may interrupt, and hands the handler the full interval again for the next round.
int OPLTimerOver(FM_OPL *OPL, int timer) {
  if (timer) {
    status_set(OPL, 0x20);
  } else {
    status_set(OPL, 0x40);
    if (OPL->mode & 0x80) {
      // Composite sine mode: every channel keyed on at the timer.
      if (OPL->UpdateHandler)
        OPL->UpdateHandler(OPL->UpdateParam, 0);
      for (int ch = 0; ch < 9; ++ch) {
        key_on(&OPL->P_CH[ch].SLOT[0]);
        key_on(&OPL->P_CH[ch].SLOT[1]);
      }
    }
  }
  if (OPL->TimerHandler)
    OPL->TimerHandler(OPL->TimerParam + timer, double(OPL->T[timer]) * OPL->TimerBase);
  return OPL->status >> 7;
}

void YM3812UpdateOne(FM_OPL *OPL, std::int16_t *buffer, int length) {
  const std::uint8_t rythm = OPL->rythm & 0x20;
  if (OPL != cur_chip) {
    cur_chip = OPL;
    S_CH = OPL->P_CH;
    E_CH = &S_CH[9];
    SLOT7_1 = &S_CH[7].SLOT[0];
    SLOT7_2 = &S_CH[7].SLOT[1];
    SLOT8_1 = &S_CH[8].SLOT[0];
    SLOT8_2 = &S_CH[8].SLOT[1];
    amsIncr = OPL->amsIncr;
    vibIncr = OPL->vibIncr;
    ams_table = OPL->ams_table;
    vib_table = OPL->vib_table;
  }
  // In rhythm mode channels 6 to 8 belong to calc_rh(), so the melodic loops stop before them.
  OPL_CH *const R_CH = rythm ? &S_CH[6] : E_CH;
  std::uint32_t amsCnt = OPL->amsCnt, vibCnt = OPL->vibCnt;
  // The modulation is looked up only when something takes it: the rhythm section, or a channel
  // that sounds (no register changes during the call, so a silent one stays silent).
  bool lfo_used = rythm != 0;
  for (const OPL_CH *CH = S_CH; CH < R_CH && !lfo_used; ++CH)
    lfo_used = !channel_silent(CH) && channel_modulated(CH);
  // Rendered in runs: the modulation of each sample first, then each channel over the run.
  constexpr int kRun = 256;
  Lfo lfo[kRun];
  std::int32_t data[kRun];
  for (int start = 0; start < length; start += kRun) {
    const int count = length - start < kRun ? length - start : kRun;
    if (lfo_used) {
      for (int i = 0; i < count; ++i) {
        lfo[i].ams = ams_table[(amsCnt += amsIncr) >> AMS_SHIFT];
        lfo[i].vib = vib_table[(vibCnt += vibIncr) >> VIB_SHIFT];
      }
    } else {
      // The modulation moves on unheard, so a later note finds it where it would have been; the
      // product wraps just as the single additions do.
      amsCnt += amsIncr * std::uint32_t(count);
      vibCnt += vibIncr * std::uint32_t(count);
    }
    std::fill_n(data, count, 0);
    for (OPL_CH *CH = S_CH; CH < R_CH; ++CH)
      calc_ch_run(CH, lfo, data, count);
    if (rythm) {
      for (int i = 0; i < count; ++i)
        calc_rh(S_CH, lfo[i], data[i]);
    }
    // One operator at full scale comes to 8191 after the shift, so about four in step fill the
    // 16-bit range and anything louder is clamped.
    for (int i = 0; i < count; ++i) {
      std::int32_t sample = data[i];
      if (sample > OPL_MAXOUT)
        sample = OPL_MAXOUT;
      if (sample < OPL_MINOUT)
        sample = OPL_MINOUT;
      buffer[start + i] = std::int16_t(sample >> OPL_OUTSB);
    }
  }
  OPL->amsCnt = amsCnt;
  OPL->vibCnt = vibCnt;
}

// Null pointers while no chip exists; otherwise they hold only until the last chip is destroyed.
OPL_tables OPLGetTables() {
  if (!g_tables)
    return {};
  return {g_tables->TL_TABLE,  g_tables->SIN_TABLE, g_tables->ENV_CURVE,
          g_tables->AMS_TABLE, g_tables->VIB_TABLE, g_tables->KSL_TABLE};
}

}  // namespace pmf::nsf
