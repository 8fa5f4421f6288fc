// The console's 6502: one dispatch on the opcode byte per instruction, registers in locals
// during a run, RAM, zero page and stack past the handler search.
#include "plugins-teskor/pmf/nsf/nes6502.h"

#include <bit>
#include <cstring>

namespace pmf::nsf {
namespace {

// What a page without memory reads: zeros. Writes to such a page are dropped.
alignas(64) std::uint8_t g_zero_page[4096];
// RAM for a context that gives page 0 no memory, so that zero page and stack stay in memory.
alignas(64) std::uint8_t g_spare_ram[4096];

// The live state. Pages without memory point at g_zero_page. g_fetch holds the same pages
// moved back by their start address (as integers), so that a byte is one load indexed by the
// whole 16-bit address.
std::uint8_t *g_page[16];
std::uintptr_t g_fetch[16];
std::uint8_t *g_ram = g_spare_ram;
const nes6502_memread *g_read_handler;
const nes6502_memwrite *g_write_handler;
std::int32_t g_dma_cycles;
std::uint32_t g_pc;
std::uint8_t g_a, g_p, g_x, g_y, g_s = 0xFF;
std::uint8_t g_int_pending;
std::uint32_t g_total_cycles;
std::uint8_t g_flag_table[256];

// The byte at a 16-bit |address|.
inline std::uint8_t fetch(std::uint32_t address) {
  return *reinterpret_cast<const std::uint8_t *>(g_fetch[address >> 12] + address);
}

// The little-endian word at |address| in memory.
inline unsigned code_word(std::uintptr_t address) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(address);
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }
  return unsigned(bytes[0] | (bytes[1] << 8));
}

// Points g_page[i] at |memory| (the zero page when none) and keeps g_fetch in step.
void set_page(int i, std::uint8_t *memory) {
  g_page[i] = memory ? memory : g_zero_page;
  g_fetch[i] = reinterpret_cast<std::uintptr_t>(g_page[i]) - std::uintptr_t(i) * 4096u;
}

inline std::uint16_t fetch_word(std::uint32_t address) {
  return std::uint16_t(fetch(address & 0xFFFF) | (fetch((address + 1) & 0xFFFF) << 8));
}

// Reads of 0x0800 to 0x7FFF: a handler, or the page memory.
std::uint8_t handler_read(std::uint32_t address) {
  if (g_read_handler) {
    for (const nes6502_memread *h = g_read_handler; h->min_range != kNes6502TableEnd; ++h) {
      if (address >= h->min_range && address <= h->max_range)
        return h->read_func(address);
    }
  }
  return fetch(address);
}

// Writes from 0x0800 on: a handler, or the page memory when it has any.
void handler_write(std::uint32_t address, std::uint8_t value) {
  if (g_write_handler) {
    for (const nes6502_memwrite *h = g_write_handler; h->min_range != kNes6502TableEnd; ++h) {
      if (address >= h->min_range && address <= h->max_range) {
        h->write_func(address, value);
        return;
      }
    }
  }
  std::uint8_t *page = g_page[address >> 12];
  if (page != g_zero_page)
    page[address & 0xFFF] = value;
}

}  // namespace

void nes6502_init() {
  g_flag_table[0] = Z_FLAG;
  for (int v = 1; v < 256; ++v)
    g_flag_table[v] = std::uint8_t(v & 0x80);
  g_a = g_x = g_y = 0;
  g_s = 0xFF;
  for (int i = 0; i < 16; ++i) {
    if (!g_page[i])
      set_page(i, nullptr);
  }
}

void nes6502_setcontext(const nes6502_context *context) {
  for (int i = 0; i < 16; ++i)
    set_page(i, context->mem_page[i]);
  g_ram = context->mem_page[0] ? context->mem_page[0] : g_spare_ram;
  g_read_handler = context->read_handler;
  g_write_handler = context->write_handler;
  g_dma_cycles = context->dma_cycles;
  g_pc = context->pc_reg & 0xFFFF;
  g_a = context->a_reg;
  g_p = context->p_reg;
  g_x = context->x_reg;
  g_y = context->y_reg;
  g_s = context->s_reg;
  g_int_pending = context->int_pending;
}

void nes6502_getcontext(nes6502_context *context) {
  for (int i = 0; i < 16; ++i)
    context->mem_page[i] = g_page[i] == g_zero_page ? nullptr : g_page[i];
  context->mem_page[0] = g_ram == g_spare_ram ? nullptr : g_ram;
  context->read_handler = g_read_handler;
  context->write_handler = g_write_handler;
  context->dma_cycles = g_dma_cycles;
  context->pc_reg = g_pc;
  context->a_reg = g_a;
  context->p_reg = g_p;
  context->x_reg = g_x;
  context->y_reg = g_y;
  context->s_reg = g_s;
  context->int_pending = g_int_pending;
}

void nes6502_reset() {
  g_p = Z_FLAG | I_FLAG | R_FLAG;
  g_dma_cycles = 0;
  g_int_pending = 0;
  g_pc = fetch_word(0xFFFC);
}

void nes6502_nmi() {
  g_int_pending |= NMI_PENDING;
}
void nes6502_irq() {
  g_int_pending |= IRQ_PENDING;
}
void nes6502_setdma(int cycles) {
  g_dma_cycles += cycles;
}
std::uint8_t nes6502_getbyte(std::uint32_t address) {
  return fetch(address & 0xFFFF);
}

std::uint32_t nes6502_getcycles(bool reset) {
  const std::uint32_t cycles = g_total_cycles;
  if (reset)
    g_total_cycles = 0;
  return cycles;
}

void nes6502_setcycles(std::uint32_t cycles) {
  g_total_cycles = cycles;
}

// The run is one dispatch table of label addresses: every instruction ends by charging its
// cycles and jumping to the next opcode's code. The flags N and Z live apart from the status
// byte as |nz|, the last result: N is set when nz & 0x880 is, Z when nz's low byte is zero
// (BIT sets bit 11 for N without touching the low byte). Checks of DMA stalls and pending
// interrupts run only when something can have changed them: at the start, after a memory
// handler ran, after CLI, PLP and RTI, and after an interrupt was taken; the run leaves for them
// through the budget (PMF_POLL), so that going on to the next instruction tests one count only.
// Code is read through the base of pc's page held in a register, looked up again only when pc
// enters another page, so that a branch or jump does not wait for a table look-up.
// The formatter would break the rows of the instruction table.
// clang-format off
int nes6502_execute(int total) {
  if (total <= 0) return 0;
  static void *const kDispatch[256] = {
      &&op_00, &&op_01, &&op_02, &&op_03, &&op_04, &&op_05, &&op_06, &&op_07, &&op_08, &&op_09, &&op_0A, &&op_0B, &&op_0C, &&op_0D, &&op_0E, &&op_0F,
      &&op_10, &&op_11, &&op_12, &&op_13, &&op_14, &&op_15, &&op_16, &&op_17, &&op_18, &&op_19, &&op_1A, &&op_1B, &&op_1C, &&op_1D, &&op_1E, &&op_1F,
      &&op_20, &&op_21, &&op_22, &&op_23, &&op_24, &&op_25, &&op_26, &&op_27, &&op_28, &&op_29, &&op_2A, &&op_2B, &&op_2C, &&op_2D, &&op_2E, &&op_2F,
      &&op_30, &&op_31, &&op_32, &&op_33, &&op_34, &&op_35, &&op_36, &&op_37, &&op_38, &&op_39, &&op_3A, &&op_3B, &&op_3C, &&op_3D, &&op_3E, &&op_3F,
      &&op_40, &&op_41, &&op_42, &&op_43, &&op_44, &&op_45, &&op_46, &&op_47, &&op_48, &&op_49, &&op_4A, &&op_4B, &&op_4C, &&op_4D, &&op_4E, &&op_4F,
      &&op_50, &&op_51, &&op_52, &&op_53, &&op_54, &&op_55, &&op_56, &&op_57, &&op_58, &&op_59, &&op_5A, &&op_5B, &&op_5C, &&op_5D, &&op_5E, &&op_5F,
      &&op_60, &&op_61, &&op_62, &&op_63, &&op_64, &&op_65, &&op_66, &&op_67, &&op_68, &&op_69, &&op_6A, &&op_6B, &&op_6C, &&op_6D, &&op_6E, &&op_6F,
      &&op_70, &&op_71, &&op_72, &&op_73, &&op_74, &&op_75, &&op_76, &&op_77, &&op_78, &&op_79, &&op_7A, &&op_7B, &&op_7C, &&op_7D, &&op_7E, &&op_7F,
      &&op_80, &&op_81, &&op_82, &&op_83, &&op_84, &&op_85, &&op_86, &&op_87, &&op_88, &&op_89, &&op_8A, &&op_8B, &&op_8C, &&op_8D, &&op_8E, &&op_8F,
      &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95, &&op_96, &&op_97, &&op_98, &&op_99, &&op_9A, &&op_9B, &&op_9C, &&op_9D, &&op_9E, &&op_9F,
      &&op_A0, &&op_A1, &&op_A2, &&op_A3, &&op_A4, &&op_A5, &&op_A6, &&op_A7, &&op_A8, &&op_A9, &&op_AA, &&op_AB, &&op_AC, &&op_AD, &&op_AE, &&op_AF,
      &&op_B0, &&op_B1, &&op_B2, &&op_B3, &&op_B4, &&op_B5, &&op_B6, &&op_B7, &&op_B8, &&op_B9, &&op_BA, &&op_BB, &&op_BC, &&op_BD, &&op_BE, &&op_BF,
      &&op_C0, &&op_C1, &&op_C2, &&op_C3, &&op_C4, &&op_C5, &&op_C6, &&op_C7, &&op_C8, &&op_C9, &&op_CA, &&op_CB, &&op_CC, &&op_CD, &&op_CE, &&op_CF,
      &&op_D0, &&op_D1, &&op_D2, &&op_D3, &&op_D4, &&op_D5, &&op_D6, &&op_D7, &&op_D8, &&op_D9, &&op_DA, &&op_DB, &&op_DC, &&op_DD, &&op_DE, &&op_DF,
      &&op_E0, &&op_E1, &&op_E2, &&op_E3, &&op_E4, &&op_E5, &&op_E6, &&op_E7, &&op_E8, &&op_E9, &&op_EA, &&op_EB, &&op_EC, &&op_ED, &&op_EE, &&op_EF,
      &&op_F0, &&op_F1, &&op_F2, &&op_F3, &&op_F4, &&op_F5, &&op_F6, &&op_F7, &&op_F8, &&op_F9, &&op_FA, &&op_FB, &&op_FC, &&op_FD, &&op_FE, &&op_FF};

  int remaining = total;
  // pc is as wide as a pointer, so that it indexes code without a conversion.
  std::uintptr_t pc = g_pc;
  unsigned a = g_a, x = g_x, y = g_y, s = g_s;
  // g_fetch's entry for pc's page, kept in step as pc moves (see PMF_ADVANCE and PMF_JUMP), so
  // that reading code does not wait for a table look-up.
  std::uintptr_t code = g_fetch[pc >> 12];
  unsigned p = g_p, nz = 0;
  std::uint8_t *const ram = g_ram;
  // The executed-cycle count is base + (total - remaining); it is stored for the handlers when
  // they run and read back after them, since a handler may reset it.
  std::uint32_t base = g_total_cycles;
  // The 7 cycles of an interrupt taken before the current instruction: charged to |remaining|
  // at once but to the cycle count only after the instruction, as a handler sees it.
  int interrupt_cycles = 0;
  // Cycles of the budget set aside by PMF_POLL (see there), given back between instructions.
  int deferred = 0;
  unsigned ea = 0, cross = 0, t = 0;

#define PMF_SPENT std::uint32_t(total - remaining)
// Makes the run leave for the checks between instructions after the current one: the rest of
// the budget is set aside (from |total| too, so that the cycles spent stay the same) and
// |remaining| reaches 0 or below when the instruction is charged.
#define PMF_POLL() (deferred += remaining, total -= remaining, remaining = 0)
#define PMF_LOAD_P(v) (p = (v), nz = ((p & N_FLAG) << 4) | ((p & Z_FLAG) ^ Z_FLAG))
#define PMF_FULL_P                                                                  \
  ((p & ~unsigned(N_FLAG | Z_FLAG)) | ((nz & 0x880) ? unsigned(N_FLAG) : 0u) |      \
   ((nz & 0xFF) ? 0u : unsigned(Z_FLAG)))
#define PMF_N_SET ((nz & 0x880) != 0)
#define PMF_Z_SET ((nz & 0xFF) == 0)
#define PMF_CODE_AT(offset) unsigned(*reinterpret_cast<const std::uint8_t *>(code + pc + (offset)))
// The operand bytes: from pc's page, unless they lie past its end.
#define PMF_OP1                                                                     \
  (__builtin_expect((pc & 0xFFF) < 0xFFF, 1) ? PMF_CODE_AT(1)                       \
                                              : unsigned(fetch((pc + 1) & 0xFFFF)))
#define PMF_OP2                                                                     \
  (__builtin_expect((pc & 0xFFF) < 0xFFE, 1) ? PMF_CODE_AT(2)                       \
                                              : unsigned(fetch((pc + 2) & 0xFFFF)))
// The two operand bytes as a little-endian word: one load when both lie on pc's page.
#define PMF_OPW                                                                     \
  (__builtin_expect((pc & 0xFFF) < 0xFFE, 1) ? code_word(code + pc + 1)            \
                                              : PMF_OP1 | (PMF_OP2 << 8))
// Moves pc past an instruction of |n| bytes, into the next page maybe; only then can it pass
// 0xFFFF and need wrapping.
#define PMF_ADVANCE(n)                                                              \
  do {                                                                              \
    pc += (n);                                                                      \
    if (__builtin_expect((pc & 0xFFF) < (n), 0)) {                                  \
      pc &= 0xFFFF;                                                                 \
      code = g_fetch[pc >> 12];                                                     \
    }                                                                               \
  } while (0)
// Moves pc to |target|.
#define PMF_JUMP(target)                                                            \
  do {                                                                              \
    const unsigned jump_ = (target);                                                \
    if (__builtin_expect((jump_ ^ pc) >> 12, 0)) code = g_fetch[jump_ >> 12];       \
    pc = jump_;                                                                     \
  } while (0)
#define PMF_READ(address)                                                           \
  ({                                                                                \
    const std::uint32_t ad_ = (address);                                            \
    unsigned v_;                                                                    \
    if (ad_ < 0x800) {                                                              \
      v_ = ram[ad_];                                                                \
    } else if (ad_ >= 0x8000) {                                                     \
      v_ = fetch(ad_);                                                              \
    } else {                                                                        \
      g_total_cycles = base + PMF_SPENT;                                            \
      v_ = handler_read(ad_);                                                       \
      base = g_total_cycles - PMF_SPENT;                                            \
      PMF_POLL();                                                                   \
    }                                                                               \
    v_;                                                                             \
  })
#define PMF_WRITE(address, value)                                                   \
  do {                                                                              \
    const std::uint32_t ad_ = (address);                                            \
    const std::uint8_t v_ = std::uint8_t(value);                                    \
    if (ad_ < 0x800) {                                                              \
      ram[ad_] = v_;                                                                \
    } else {                                                                        \
      g_total_cycles = base + PMF_SPENT;                                            \
      handler_write(ad_, v_);                                                       \
      base = g_total_cycles - PMF_SPENT;                                            \
      PMF_POLL();                                                                   \
    }                                                                               \
  } while (0)
#define PMF_PUSH(v) (ram[0x100 + s] = std::uint8_t(v), s = (s - 1) & 0xFF)
#define PMF_PULL() (s = (s + 1) & 0xFF, unsigned(ram[0x100 + s]))
// Charges the instruction's cycles and goes on with the next one.
#define PMF_NEXT(c)                                              \
  do {                                                           \
    remaining -= (c);                                            \
    if (__builtin_expect(remaining <= 0, 0)) goto slow;          \
    goto *kDispatch[PMF_CODE_AT(0)];                             \
  } while (0)
#define OP(code) op_##code:

  // Addressing modes: each sets |ea| (and |cross| on an indexed page crossing) and moves pc.
#define PMF_ZP() do { ea = PMF_OP1; PMF_ADVANCE(2); } while (0)
#define PMF_ZPX() do { ea = (PMF_OP1 + x) & 0xFF; PMF_ADVANCE(2); } while (0)
#define PMF_ZPY() do { ea = (PMF_OP1 + y) & 0xFF; PMF_ADVANCE(2); } while (0)
#define PMF_ABS() do { ea = PMF_OPW; PMF_ADVANCE(3); } while (0)
#define PMF_ABSI(index)                                 \
  do {                                                  \
    const unsigned base_ = PMF_OPW;                     \
    cross = ((base_ & 0xFF) + (index)) >> 8;            \
    ea = (base_ + (index)) & 0xFFFF;                    \
    PMF_ADVANCE(3);                                     \
  } while (0)
#define PMF_INDX()                                      \
  do {                                                  \
    const unsigned ptr_ = (PMF_OP1 + x) & 0xFF;         \
    ea = ram[ptr_] | (ram[ptr_ + 1] << 8);              \
    PMF_ADVANCE(2);                                     \
  } while (0)
#define PMF_INDY()                                      \
  do {                                                  \
    const unsigned zp_ = PMF_OP1;                       \
    const unsigned base_ = ram[zp_] | (ram[zp_ + 1] << 8); \
    cross = ((base_ & 0xFF) + y) >> 8;                  \
    ea = (base_ + y) & 0xFFFF;                          \
    PMF_ADVANCE(2);                                     \
  } while (0)
#define PMF_IMM() ({ const unsigned imm_ = PMF_OP1; PMF_ADVANCE(2); imm_; })
#define PMF_IMPLIED() PMF_ADVANCE(1)

  // Operations on a value |v| (an lvalue for the shifts and the read-modify-write ones).
#define PMF_ADC(m)                                                                  \
  do {                                                                              \
    const unsigned m_ = (m);                                                        \
    const unsigned sum_ = a + m_ + (p & C_FLAG);                                    \
    p = (p & ~unsigned(C_FLAG | V_FLAG)) | (sum_ >> 8) |                            \
        (((~(a ^ m_) & (a ^ sum_)) >> 1) & V_FLAG);                                 \
    nz = a = sum_ & 0xFF;                                                           \
  } while (0)
#define PMF_SBC(m) PMF_ADC((m) ^ 0xFF)
#define PMF_CMP(reg, m)                                                             \
  do {                                                                              \
    const unsigned m_ = (m);                                                        \
    p = (p & ~unsigned(C_FLAG)) | ((reg) >= m_ ? C_FLAG : 0u);                      \
    nz = ((reg) - m_) & 0xFF;                                                       \
  } while (0)
#define PMF_ASL(v) (p = (p & ~unsigned(C_FLAG)) | ((v) >> 7), nz = v = ((v) << 1) & 0xFF)
#define PMF_LSR(v) (p = (p & ~unsigned(C_FLAG)) | ((v) & 1), nz = v = (v) >> 1)
#define PMF_ROL(v)                                                                  \
  (t = p & C_FLAG, p = (p & ~unsigned(C_FLAG)) | ((v) >> 7),                        \
   nz = v = (((v) << 1) | t) & 0xFF)
#define PMF_ROR(v)                                                                  \
  (t = (p & C_FLAG) << 7, p = (p & ~unsigned(C_FLAG)) | ((v) & 1), nz = v = ((v) >> 1) | t)
#define PMF_DEC(v) (nz = v = ((v) - 1) & 0xFF)
#define PMF_INC(v) (nz = v = ((v) + 1) & 0xFF)
#define PMF_SLO(v) (PMF_ASL(v), nz = a |= (v))
#define PMF_RLA(v) (PMF_ROL(v), nz = a &= (v))
#define PMF_SRE(v) (PMF_LSR(v), nz = a ^= (v))
#define PMF_RRA(v) do { PMF_ROR(v); PMF_ADC(v); } while (0)
#define PMF_DCP(v) do { v = ((v) - 1) & 0xFF; PMF_CMP(a, v); } while (0)
#define PMF_ISB(v) do { v = ((v) + 1) & 0xFF; PMF_SBC(v); } while (0)
  // Read-modify-write through the handlers, or on RAM for the zero-page modes.
#define PMF_RMW(operation)                                                          \
  do {                                                                              \
    unsigned rmw_ = PMF_READ(ea);                                                     \
    operation(rmw_);                                                                  \
    PMF_WRITE(ea, rmw_);                                                              \
  } while (0)
#define PMF_RMW_ZP(operation)                                                       \
  do {                                                                              \
    unsigned rmw_ = ram[ea];                                                          \
    operation(rmw_);                                                                  \
    ram[ea] = std::uint8_t(rmw_);                                                     \
  } while (0)
#define PMF_BRANCH(taken)                                                           \
  do {                                                                              \
    if (taken) {                                                                    \
      /* The usual case first: the operand and the next instruction on pc's page, */ \
      /* and the target on the next instruction's 256 bytes, so on pc's page too. */ \
      if (__builtin_expect((pc & 0xFFF) < 0xFFE, 1)) {                              \
        const std::uintptr_t near_ =                                                \
            pc + 2 + std::uintptr_t(std::intptr_t(std::int8_t(PMF_CODE_AT(1))));     \
        if (__builtin_expect(((near_ ^ (pc + 2)) & 0xFF00) == 0, 1)) {               \
          pc = near_;                                                               \
          PMF_NEXT(3);                                                              \
        }                                                                           \
      }                                                                             \
      /* Past 0xFFFF, next_ differs from its wrapped value only above the bits */   \
      /* compared for the page crossing. */                                          \
      const std::uintptr_t next_ = pc + 2;                                          \
      const unsigned target_ = unsigned(next_ + unsigned(int(std::int8_t(PMF_OP1)))) & 0xFFFF; \
      const int cycles_ = ((target_ ^ next_) & 0xFF00) ? 4 : 3;                     \
      PMF_JUMP(target_);                                                            \
      PMF_NEXT(cycles_);                                                            \
    }                                                                               \
    PMF_ADVANCE(2);                                                                 \
    PMF_NEXT(2);                                                                    \
  } while (0)
#define PMF_INTERRUPT(vector)                                                       \
  do {                                                                              \
    PMF_PUSH(pc >> 8);                                                              \
    PMF_PUSH(pc & 0xFF);                                                            \
    p &= ~unsigned(B_FLAG);                                                         \
    PMF_PUSH(PMF_FULL_P);                                                           \
    p |= I_FLAG;                                                                    \
    PMF_JUMP(fetch_word(vector));                                                   \
  } while (0)
#define PMF_HIGH_PLUS_ONE (((ea >> 8) + 1) & 0xFF)

  PMF_LOAD_P(p);
  goto slow;

  // Halting opcodes: PC stays after the opcode, nothing is charged.
  OP(02) OP(12) OP(22) OP(32) OP(42) OP(52) OP(62) OP(72) OP(92) OP(B2) OP(D2) OP(F2)
    pc = (pc + 1) & 0xFFFF;
    remaining += deferred + interrupt_cycles;
    total += deferred;
    base += std::uint32_t(interrupt_cycles);
    goto done;

  // ORA, AND, EOR, ADC, STA, LDA, CMP, SBC
#define PMF_GROUP_ONE(a01, a05, a09, a0D, a11, a15, a19, a1D, READ_OP)                   \
  OP(a01) PMF_INDX(); READ_OP(PMF_READ(ea)); PMF_NEXT(6);                                  \
  OP(a05) PMF_ZP(); READ_OP(ram[ea]); PMF_NEXT(3);                                         \
  OP(a09) READ_OP(PMF_IMM()); PMF_NEXT(2);                                                 \
  OP(a0D) PMF_ABS(); READ_OP(PMF_READ(ea)); PMF_NEXT(4);                                   \
  OP(a11) PMF_INDY(); READ_OP(PMF_READ(ea)); PMF_NEXT(5 + int(cross));                     \
  OP(a15) PMF_ZPX(); READ_OP(ram[ea]); PMF_NEXT(4);                                        \
  OP(a19) PMF_ABSI(y); READ_OP(PMF_READ(ea)); PMF_NEXT(4 + int(cross));                    \
  OP(a1D) PMF_ABSI(x); READ_OP(PMF_READ(ea)); PMF_NEXT(4 + int(cross));
#define PMF_ORA(m) (nz = a |= (m))
#define PMF_AND(m) (nz = a &= (m))
#define PMF_EOR(m) (nz = a ^= (m))
#define PMF_LDA(m) (nz = a = (m))
#define PMF_CMPA(m) PMF_CMP(a, m)
  PMF_GROUP_ONE(01, 05, 09, 0D, 11, 15, 19, 1D, PMF_ORA)
  PMF_GROUP_ONE(21, 25, 29, 2D, 31, 35, 39, 3D, PMF_AND)
  PMF_GROUP_ONE(41, 45, 49, 4D, 51, 55, 59, 5D, PMF_EOR)
  PMF_GROUP_ONE(61, 65, 69, 6D, 71, 75, 79, 7D, PMF_ADC)
  PMF_GROUP_ONE(A1, A5, A9, AD, B1, B5, B9, BD, PMF_LDA)
  PMF_GROUP_ONE(C1, C5, C9, CD, D1, D5, D9, DD, PMF_CMPA)
  PMF_GROUP_ONE(E1, E5, E9, ED, F1, F5, F9, FD, PMF_SBC)
  OP(EB) PMF_SBC(PMF_IMM()); PMF_NEXT(2);
  // STA
  OP(81) PMF_INDX(); PMF_WRITE(ea, a); PMF_NEXT(6);
  OP(85) PMF_ZP(); ram[ea] = std::uint8_t(a); PMF_NEXT(3);
  OP(8D) PMF_ABS(); PMF_WRITE(ea, a); PMF_NEXT(4);
  OP(91) PMF_INDY(); PMF_WRITE(ea, a); PMF_NEXT(6 + int(cross));
  OP(95) PMF_ZPX(); ram[ea] = std::uint8_t(a); PMF_NEXT(4);
  OP(99) PMF_ABSI(y); PMF_WRITE(ea, a); PMF_NEXT(5 + int(cross));
  OP(9D) PMF_ABSI(x); PMF_WRITE(ea, a); PMF_NEXT(5 + int(cross));

  // Shifts, rotations, INC and DEC.
#define PMF_GROUP_RMW(a06, a0E, a16, a1E, OPERATION)                                \
  OP(a06) PMF_ZP(); PMF_RMW_ZP(OPERATION); PMF_NEXT(5);                                    \
  OP(a0E) PMF_ABS(); PMF_RMW(OPERATION); PMF_NEXT(6);                                      \
  OP(a16) PMF_ZPX(); PMF_RMW_ZP(OPERATION); PMF_NEXT(6);                                   \
  OP(a1E) PMF_ABSI(x); PMF_RMW(OPERATION); PMF_NEXT(7 + int(cross));
  PMF_GROUP_RMW(06, 0E, 16, 1E, PMF_ASL)
  PMF_GROUP_RMW(26, 2E, 36, 3E, PMF_ROL)
  PMF_GROUP_RMW(46, 4E, 56, 5E, PMF_LSR)
  PMF_GROUP_RMW(66, 6E, 76, 7E, PMF_ROR)
  PMF_GROUP_RMW(C6, CE, D6, DE, PMF_DEC)
  PMF_GROUP_RMW(E6, EE, F6, FE, PMF_INC)
  OP(0A) PMF_ASL(a); PMF_IMPLIED(); PMF_NEXT(2);
  OP(2A) PMF_ROL(a); PMF_IMPLIED(); PMF_NEXT(2);
  OP(4A) PMF_LSR(a); PMF_IMPLIED(); PMF_NEXT(2);
  OP(6A) PMF_ROR(a); PMF_IMPLIED(); PMF_NEXT(2);

  // BIT
  OP(24) PMF_ZP(); t = ram[ea]; goto bit_3;
  OP(2C) PMF_ABS(); t = PMF_READ(ea); goto bit_4;
bit_3:
  p = (p & ~unsigned(V_FLAG)) | (t & V_FLAG);
  nz = ((t & N_FLAG) << 4) | (a & t);
  PMF_NEXT(3);
bit_4:
  p = (p & ~unsigned(V_FLAG)) | (t & V_FLAG);
  nz = ((t & N_FLAG) << 4) | (a & t);
  PMF_NEXT(4);

  // Branches.
  OP(10) PMF_BRANCH(!PMF_N_SET);
  OP(30) PMF_BRANCH(PMF_N_SET);
  OP(50) PMF_BRANCH(!(p & V_FLAG));
  OP(70) PMF_BRANCH(p & V_FLAG);
  OP(90) PMF_BRANCH(!(p & C_FLAG));
  OP(B0) PMF_BRANCH(p & C_FLAG);
  OP(D0) PMF_BRANCH(!PMF_Z_SET);
  OP(F0) PMF_BRANCH(PMF_Z_SET);

  // Jumps, calls, returns, interrupts.
  OP(00) {
    const unsigned ret = (pc + 2) & 0xFFFF;
    PMF_PUSH(ret >> 8);
    PMF_PUSH(ret & 0xFF);
    PMF_PUSH(PMF_FULL_P | B_FLAG);
    p |= B_FLAG | I_FLAG;
    PMF_JUMP(fetch_word(0xFFFE));
    PMF_NEXT(7);
  }
  OP(20) {
    const unsigned target = PMF_OPW;
    const unsigned ret = (pc + 2) & 0xFFFF;
    PMF_PUSH(ret >> 8);
    PMF_PUSH(ret & 0xFF);
    PMF_JUMP(target);
    PMF_NEXT(6);
  }
  OP(40) {
    PMF_LOAD_P(PMF_PULL() | R_FLAG);
    const unsigned lo = PMF_PULL();
    PMF_JUMP(lo | (PMF_PULL() << 8));
    PMF_POLL();
    PMF_NEXT(6);
  }
  OP(60) {
    const unsigned lo = PMF_PULL();
    PMF_JUMP(((lo | (PMF_PULL() << 8)) + 1) & 0xFFFF);
    PMF_NEXT(6);
  }
  OP(4C) PMF_JUMP(PMF_OPW); PMF_NEXT(3);
  OP(6C)
    ea = PMF_OPW;
    PMF_JUMP(fetch(ea) | (fetch((ea & 0xFF00) | ((ea + 1) & 0xFF)) << 8));
    PMF_NEXT(5);

  // Stack.
  OP(08) PMF_PUSH(PMF_FULL_P | B_FLAG); PMF_IMPLIED(); PMF_NEXT(3);
  OP(28) PMF_LOAD_P(PMF_PULL() | R_FLAG); PMF_IMPLIED(); PMF_POLL(); PMF_NEXT(4);
  OP(48) PMF_PUSH(a); PMF_IMPLIED(); PMF_NEXT(3);
  OP(68) nz = a = PMF_PULL(); PMF_IMPLIED(); PMF_NEXT(4);

  // Flags.
  OP(18) p &= ~unsigned(C_FLAG); PMF_IMPLIED(); PMF_NEXT(2);
  OP(38) p |= C_FLAG; PMF_IMPLIED(); PMF_NEXT(2);
  OP(58) p &= ~unsigned(I_FLAG); PMF_IMPLIED(); PMF_POLL(); PMF_NEXT(2);
  OP(78) p |= I_FLAG; PMF_IMPLIED(); PMF_NEXT(2);
  OP(B8) p &= ~unsigned(V_FLAG); PMF_IMPLIED(); PMF_NEXT(2);
  OP(D8) p &= ~unsigned(D_FLAG); PMF_IMPLIED(); PMF_NEXT(2);
  OP(F8) p |= D_FLAG; PMF_IMPLIED(); PMF_NEXT(2);

  // Transfers, increments and decrements of registers.
  OP(88) PMF_DEC(y); PMF_IMPLIED(); PMF_NEXT(2);
  OP(C8) PMF_INC(y); PMF_IMPLIED(); PMF_NEXT(2);
  OP(CA) PMF_DEC(x); PMF_IMPLIED(); PMF_NEXT(2);
  OP(E8) PMF_INC(x); PMF_IMPLIED(); PMF_NEXT(2);
  OP(8A) nz = a = x; PMF_IMPLIED(); PMF_NEXT(2);
  OP(98) nz = a = y; PMF_IMPLIED(); PMF_NEXT(2);
  OP(9A) s = x; PMF_IMPLIED(); PMF_NEXT(2);
  OP(A8) nz = y = a; PMF_IMPLIED(); PMF_NEXT(2);
  OP(AA) nz = x = a; PMF_IMPLIED(); PMF_NEXT(2);
  OP(BA) nz = x = s; PMF_IMPLIED(); PMF_NEXT(2);

  // STX, STY, LDX, LDY, CPX, CPY
  OP(84) PMF_ZP(); ram[ea] = std::uint8_t(y); PMF_NEXT(3);
  OP(8C) PMF_ABS(); PMF_WRITE(ea, y); PMF_NEXT(4);
  OP(94) PMF_ZPX(); ram[ea] = std::uint8_t(y); PMF_NEXT(4);
  OP(86) PMF_ZP(); ram[ea] = std::uint8_t(x); PMF_NEXT(3);
  OP(8E) PMF_ABS(); PMF_WRITE(ea, x); PMF_NEXT(4);
  OP(96) PMF_ZPY(); ram[ea] = std::uint8_t(x); PMF_NEXT(4);
  OP(A0) nz = y = PMF_IMM(); PMF_NEXT(2);
  OP(A4) PMF_ZP(); nz = y = ram[ea]; PMF_NEXT(3);
  OP(AC) PMF_ABS(); nz = y = PMF_READ(ea); PMF_NEXT(4);
  OP(B4) PMF_ZPX(); nz = y = ram[ea]; PMF_NEXT(4);
  OP(BC) PMF_ABSI(x); nz = y = PMF_READ(ea); PMF_NEXT(4 + int(cross));
  OP(A2) nz = x = PMF_IMM(); PMF_NEXT(2);
  OP(A6) PMF_ZP(); nz = x = ram[ea]; PMF_NEXT(3);
  OP(AE) PMF_ABS(); nz = x = PMF_READ(ea); PMF_NEXT(4);
  OP(B6) PMF_ZPY(); nz = x = ram[ea]; PMF_NEXT(4);
  OP(BE) PMF_ABSI(y); nz = x = PMF_READ(ea); PMF_NEXT(4 + int(cross));
  OP(C0) PMF_CMP(y, PMF_IMM()); PMF_NEXT(2);
  OP(C4) PMF_ZP(); PMF_CMP(y, ram[ea]); PMF_NEXT(3);
  OP(CC) PMF_ABS(); PMF_CMP(y, PMF_READ(ea)); PMF_NEXT(4);
  OP(E0) PMF_CMP(x, PMF_IMM()); PMF_NEXT(2);
  OP(E4) PMF_ZP(); PMF_CMP(x, ram[ea]); PMF_NEXT(3);
  OP(EC) PMF_ABS(); PMF_CMP(x, PMF_READ(ea)); PMF_NEXT(4);

  // NOP forms: no memory is read.
  OP(1A) OP(3A) OP(5A) OP(7A) OP(DA) OP(EA) OP(FA) PMF_ADVANCE(1); PMF_NEXT(2);
  OP(80) OP(82) OP(89) OP(C2) OP(E2) PMF_ADVANCE(2); PMF_NEXT(2);
  OP(04) OP(44) OP(64) PMF_ADVANCE(2); PMF_NEXT(3);
  OP(14) OP(34) OP(54) OP(74) OP(D4) OP(F4) PMF_ADVANCE(2); PMF_NEXT(4);
  OP(0C) OP(1C) OP(3C) OP(5C) OP(7C) OP(DC) OP(FC) PMF_ADVANCE(3); PMF_NEXT(4);

  // Undocumented read-modify-write combinations.
#define PMF_GROUP_COMBINED(a03, a07, a0F, a13, a17, a1B, a1F, OPERATION)                 \
  OP(a03) PMF_INDX(); PMF_RMW(OPERATION); PMF_NEXT(8);                                     \
  OP(a07) PMF_ZP(); PMF_RMW_ZP(OPERATION); PMF_NEXT(5);                                    \
  OP(a0F) PMF_ABS(); PMF_RMW(OPERATION); PMF_NEXT(6);                                      \
  OP(a13) PMF_INDY(); PMF_RMW(OPERATION); PMF_NEXT(8 + int(cross));                        \
  OP(a17) PMF_ZPX(); PMF_RMW_ZP(OPERATION); PMF_NEXT(6);                                   \
  OP(a1B) PMF_ABSI(y); PMF_RMW(OPERATION); PMF_NEXT(7 + int(cross));                       \
  OP(a1F) PMF_ABSI(x); PMF_RMW(OPERATION); PMF_NEXT(7 + int(cross));
  PMF_GROUP_COMBINED(03, 07, 0F, 13, 17, 1B, 1F, PMF_SLO)
  PMF_GROUP_COMBINED(23, 27, 2F, 33, 37, 3B, 3F, PMF_RLA)
  PMF_GROUP_COMBINED(43, 47, 4F, 53, 57, 5B, 5F, PMF_SRE)
  PMF_GROUP_COMBINED(63, 67, 6F, 73, 77, 7B, 7F, PMF_RRA)
  PMF_GROUP_COMBINED(C3, C7, CF, D3, D7, DB, DF, PMF_DCP)
  PMF_GROUP_COMBINED(E3, E7, EF, F3, F7, FB, FF, PMF_ISB)

  // SAX and LAX
  OP(83) PMF_INDX(); PMF_WRITE(ea, a & x); PMF_NEXT(6);
  OP(87) PMF_ZP(); ram[ea] = std::uint8_t(a & x); PMF_NEXT(3);
  OP(8F) PMF_ABS(); PMF_WRITE(ea, a & x); PMF_NEXT(4);
  OP(97) PMF_ZPY(); ram[ea] = std::uint8_t(a & x); PMF_NEXT(4);
  OP(A3) PMF_INDX(); nz = a = x = PMF_READ(ea); PMF_NEXT(6);
  OP(A7) PMF_ZP(); nz = a = x = ram[ea]; PMF_NEXT(3);
  OP(AB) nz = a = x = (a | 0xEE) & PMF_IMM(); PMF_NEXT(2);
  OP(AF) PMF_ABS(); nz = a = x = PMF_READ(ea); PMF_NEXT(4);
  OP(B3) PMF_INDY(); nz = a = x = PMF_READ(ea); PMF_NEXT(5 + int(cross));
  OP(B7) PMF_ZPY(); nz = a = x = ram[ea]; PMF_NEXT(4);
  OP(BF) PMF_ABSI(y); nz = a = x = PMF_READ(ea); PMF_NEXT(4 + int(cross));

  // Immediate combinations.
  OP(0B) OP(2B) nz = a &= PMF_IMM(); p = (p & ~unsigned(C_FLAG)) | (a >> 7); PMF_NEXT(2);
  OP(4B) t = a & PMF_IMM(); p = (p & ~unsigned(C_FLAG)) | (t & 1); nz = a = t >> 1; PMF_NEXT(2);
  OP(6B)
    nz = a = ((p & C_FLAG) << 7) | ((a & PMF_IMM()) >> 1);
    p &= ~unsigned(C_FLAG | V_FLAG);
    if (a & 0x40) p |= C_FLAG;
    if ((a >> 6) != (a >> 5)) p |= V_FLAG;
    PMF_NEXT(2);
  OP(8B) nz = a = (a | 0xEE) & x & PMF_IMM(); PMF_NEXT(2);
  OP(CB)
    t = PMF_IMM();
    p = (p & ~unsigned(C_FLAG)) | ((a & x) >= t ? C_FLAG : 0u);
    nz = x = ((a & x) - t) & 0xFF;
    PMF_NEXT(2);

  // Stores with the high byte of the address.
  OP(93) PMF_INDY(); PMF_WRITE(ea, a & x & PMF_HIGH_PLUS_ONE); PMF_NEXT(6 + int(cross));
  OP(9F) PMF_ABSI(y); PMF_WRITE(ea, a & x & PMF_HIGH_PLUS_ONE); PMF_NEXT(5 + int(cross));
  OP(9B) PMF_ABSI(y); s = a & x; PMF_WRITE(ea, s & PMF_HIGH_PLUS_ONE); PMF_NEXT(5 + int(cross));
  OP(9C) PMF_ABSI(x); PMF_WRITE(ea, y & PMF_HIGH_PLUS_ONE); PMF_NEXT(5 + int(cross));
  OP(9E) PMF_ABSI(y); PMF_WRITE(ea, x & PMF_HIGH_PLUS_ONE); PMF_NEXT(5 + int(cross));
  OP(BB) PMF_ABSI(y); nz = a = x = s = s & PMF_READ(ea); PMF_NEXT(4 + int(cross));

  // Between instructions when something may have changed: DMA stalls, then interrupts.
slow:
  base += std::uint32_t(interrupt_cycles);
  interrupt_cycles = 0;
  remaining += deferred;
  total += deferred;
  deferred = 0;
  if (remaining <= 0) goto done;
  if (g_dma_cycles) {
    if (g_dma_cycles >= remaining) {
      g_dma_cycles -= remaining;
      remaining = 0;
      goto done;
    }
    remaining -= g_dma_cycles;
    g_dma_cycles = 0;
  }
  if (g_int_pending) {
    if (g_int_pending & NMI_PENDING) {
      PMF_INTERRUPT(0xFFFA);
      g_int_pending &= std::uint8_t(~NMI_PENDING);
      interrupt_cycles = 7;
    } else if (!(p & I_FLAG)) {
      PMF_INTERRUPT(0xFFFE);
      g_int_pending &= std::uint8_t(~IRQ_PENDING);
      interrupt_cycles = 7;
    }
    if (interrupt_cycles) {
      remaining -= interrupt_cycles;
      base -= std::uint32_t(interrupt_cycles);
      PMF_POLL();
    }
  }
  code = g_fetch[pc >> 12];
  goto *kDispatch[PMF_CODE_AT(0)];

done:
  g_total_cycles = base + PMF_SPENT;
  g_pc = std::uint32_t(pc);
  g_a = std::uint8_t(a);
  g_p = std::uint8_t(PMF_FULL_P);
  g_x = std::uint8_t(x);
  g_y = std::uint8_t(y);
  g_s = std::uint8_t(s);
  return total - remaining;
}
// clang-format on

}  // namespace pmf::nsf
