// The console's 6502: one dispatch on the opcode byte per instruction, registers in locals
// during a run, RAM, zero page and stack past the handler search.
#include "plugins-teskor/pmf/nsf/nes6502.h"

#include <cstring>

// The helpers of the run are lambdas over its local registers; inlined, the registers stay in
// machine registers.
#define PMF_NSF_INLINE __attribute__((always_inline))

namespace pmf::nsf {
namespace {

// What a page without memory reads: zeros. Writes to such a page are dropped.
alignas(64) std::uint8_t g_zero_page[4096];
// RAM for a context that gives page 0 no memory, so that zero page and stack stay in memory.
alignas(64) std::uint8_t g_spare_ram[4096];

// The live state. Pages without memory point at g_zero_page.
std::uint8_t *g_page[16];
std::uint8_t *g_ram = g_spare_ram;
const nes6502_memread *g_read_handler;
const nes6502_memwrite *g_write_handler;
std::int32_t g_dma_cycles;
std::uint32_t g_pc;
std::uint8_t g_a, g_p, g_x, g_y, g_s = 0xFF;
std::uint8_t g_int_pending;
std::uint32_t g_total_cycles;
std::uint8_t g_flag_table[256];

inline std::uint8_t fetch(std::uint32_t address) {
  return g_page[(address >> 12) & 0xF][address & 0xFFF];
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
  for (auto &page : g_page) {
    if (!page)
      page = g_zero_page;
  }
}

void nes6502_setcontext(const nes6502_context *context) {
  for (int i = 0; i < 16; ++i)
    g_page[i] = context->mem_page[i] ? context->mem_page[i] : g_zero_page;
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

int nes6502_execute(int total) {
  if (total <= 0)
    return 0;
  int remaining = total;
  std::uint32_t pc = g_pc;
  std::uint8_t a = g_a, p = g_p, x = g_x, y = g_y, s = g_s;
  std::uint8_t *const ram = g_ram;
  std::uint8_t *const stack = ram + 0x100;
  // The executed-cycle count, kept here and stored back whenever a handler may read it.
  std::uint32_t now = g_total_cycles;
  auto mem_read = [&](std::uint32_t address) PMF_NSF_INLINE -> std::uint8_t {
    if (address < 0x800)
      return ram[address];
    if (address >= 0x8000)
      return fetch(address);
    g_total_cycles = now;
    const std::uint8_t value = handler_read(address);
    now = g_total_cycles;
    return value;
  };
  auto mem_write = [&](std::uint32_t address, std::uint8_t value) PMF_NSF_INLINE {
    if (address < 0x800) {
      ram[address] = value;
      return;
    }
    g_total_cycles = now;
    handler_write(address, value);
    now = g_total_cycles;
  };

  auto save = [&]() PMF_NSF_INLINE {
    g_total_cycles = now;
    g_pc = pc;
    g_a = a;
    g_p = p;
    g_x = x;
    g_y = y;
    g_s = s;
  };
  auto push = [&](std::uint8_t v) PMF_NSF_INLINE { stack[s--] = v; };
  auto pull = [&]() PMF_NSF_INLINE -> std::uint8_t { return stack[++s]; };
  auto set_nz = [&](std::uint8_t v) PMF_NSF_INLINE {
    p = std::uint8_t((p & ~(N_FLAG | Z_FLAG)) | g_flag_table[v]);
  };
  auto interrupt = [&](std::uint16_t vector) PMF_NSF_INLINE {
    push(std::uint8_t(pc >> 8));
    push(std::uint8_t(pc));
    p &= std::uint8_t(~B_FLAG);
    push(p);
    p |= I_FLAG;
    pc = fetch_word(vector);
  };
  auto adc = [&](std::uint8_t m) PMF_NSF_INLINE {
    const unsigned sum = unsigned(a) + m + (p & C_FLAG);
    const std::uint8_t r = std::uint8_t(sum);
    p = std::uint8_t(p & ~(C_FLAG | V_FLAG));
    if (sum > 0xFF)
      p |= C_FLAG;
    if (~(a ^ m) & (a ^ r) & 0x80)
      p |= V_FLAG;
    a = r;
    set_nz(a);
  };
  auto sbc = [&](std::uint8_t m) PMF_NSF_INLINE {
    const int diff = int(a) - m - ((p & C_FLAG) ? 0 : 1);
    const std::uint8_t r = std::uint8_t(diff);
    p = std::uint8_t(p & ~(C_FLAG | V_FLAG));
    if (diff >= 0)
      p |= C_FLAG;
    if ((a ^ m) & (a ^ r) & 0x80)
      p |= V_FLAG;
    a = r;
    set_nz(a);
  };
  auto compare = [&](std::uint8_t reg, std::uint8_t m) PMF_NSF_INLINE {
    p = std::uint8_t(p & ~C_FLAG);
    if (reg >= m)
      p |= C_FLAG;
    set_nz(std::uint8_t(reg - m));
  };
  auto asl = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
    p = std::uint8_t((p & ~C_FLAG) | (v >> 7));
    v = std::uint8_t(v << 1);
    set_nz(v);
    return v;
  };
  auto lsr = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
    p = std::uint8_t((p & ~C_FLAG) | (v & 1));
    v = std::uint8_t(v >> 1);
    set_nz(v);
    return v;
  };
  auto rol = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
    const std::uint8_t carry = p & C_FLAG;
    p = std::uint8_t((p & ~C_FLAG) | (v >> 7));
    v = std::uint8_t((v << 1) | carry);
    set_nz(v);
    return v;
  };
  auto ror = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
    const std::uint8_t carry = std::uint8_t((p & C_FLAG) << 7);
    p = std::uint8_t((p & ~C_FLAG) | (v & 1));
    v = std::uint8_t((v >> 1) | carry);
    set_nz(v);
    return v;
  };

  while (remaining > 0) {
    if (g_dma_cycles) {
      if (g_dma_cycles >= remaining) {
        g_dma_cycles -= remaining;
        now += std::uint32_t(remaining);
        save();
        return total;
      }
      now += std::uint32_t(g_dma_cycles);
      remaining -= g_dma_cycles;
      g_dma_cycles = 0;
    }

    int cycles = 0;
    if (g_int_pending) {
      if (g_int_pending & NMI_PENDING) {
        interrupt(0xFFFA);
        g_int_pending &= std::uint8_t(~NMI_PENDING);
        cycles = 7;
      } else if (!(p & I_FLAG)) {
        interrupt(0xFFFE);
        g_int_pending &= std::uint8_t(~IRQ_PENDING);
        cycles = 7;
      }
    }

    const std::uint8_t opcode = fetch(pc);
    const std::uint8_t op1 = fetch((pc + 1) & 0xFFFF);
    // Effective address of the instruction's mode; |cross| tells a page crossing on indexing.
    std::uint32_t ea = 0;
    bool cross = false;
    auto zp = [&]() PMF_NSF_INLINE {
      ea = op1;
      pc = (pc + 2) & 0xFFFF;
    };
    auto zpx = [&]() PMF_NSF_INLINE {
      ea = std::uint8_t(op1 + x);
      pc = (pc + 2) & 0xFFFF;
    };
    auto zpy = [&]() PMF_NSF_INLINE {
      ea = std::uint8_t(op1 + y);
      pc = (pc + 2) & 0xFFFF;
    };
    auto abs = [&]() PMF_NSF_INLINE {
      ea = op1 | (fetch((pc + 2) & 0xFFFF) << 8);
      pc = (pc + 3) & 0xFFFF;
    };
    auto absi = [&](std::uint8_t index) PMF_NSF_INLINE {
      const std::uint32_t base = op1 | (fetch((pc + 2) & 0xFFFF) << 8);
      cross = (op1 + index) > 0xFF;
      ea = (base + index) & 0xFFFF;
      pc = (pc + 3) & 0xFFFF;
    };
    auto indx = [&]() PMF_NSF_INLINE {
      const std::uint8_t ptr = std::uint8_t(op1 + x);
      ea = ram[ptr] | (ram[ptr + 1] << 8);
      pc = (pc + 2) & 0xFFFF;
    };
    auto indy = [&]() PMF_NSF_INLINE {
      const std::uint32_t base = ram[op1] | (ram[op1 + 1] << 8);
      cross = ((base & 0xFF) + y) > 0xFF;
      ea = (base + y) & 0xFFFF;
      pc = (pc + 2) & 0xFFFF;
    };
    auto imm = [&]() PMF_NSF_INLINE -> std::uint8_t {
      pc = (pc + 2) & 0xFFFF;
      return op1;
    };
    auto branch = [&](bool taken) PMF_NSF_INLINE {
      pc = (pc + 2) & 0xFFFF;
      cycles += 2;
      if (taken) {
        const std::uint32_t target = (pc + std::uint32_t(std::int8_t(op1))) & 0xFFFF;
        cycles += ((target ^ pc) & 0xFF00) ? 2 : 1;
        pc = target;
      }
    };
    // Read-modify-write on memory through the handlers, or on RAM for zero-page modes.
    auto rmw = [&](auto op) PMF_NSF_INLINE {
      const std::uint8_t v = op(mem_read(ea));
      mem_write(ea, v);
      return v;
    };
    auto rmw_zp = [&](auto op) PMF_NSF_INLINE {
      const std::uint8_t v = op(ram[ea]);
      ram[ea] = v;
      return v;
    };
    auto dec = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = std::uint8_t(v - 1);
      set_nz(v);
      return v;
    };
    auto inc = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = std::uint8_t(v + 1);
      set_nz(v);
      return v;
    };
    auto slo = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = asl(v);
      a |= v;
      set_nz(a);
      return v;
    };
    auto rla = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = rol(v);
      a &= v;
      set_nz(a);
      return v;
    };
    auto sre = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = lsr(v);
      a ^= v;
      set_nz(a);
      return v;
    };
    auto rra = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = ror(v);
      adc(v);
      return v;
    };
    auto dcp = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = std::uint8_t(v - 1);
      compare(a, v);
      return v;
    };
    auto isb = [&](std::uint8_t v) PMF_NSF_INLINE -> std::uint8_t {
      v = std::uint8_t(v + 1);
      sbc(v);
      return v;
    };
    auto high_plus_one = [&]() PMF_NSF_INLINE { return std::uint8_t((ea >> 8) + 1); };

    switch (opcode) {
      // Halting opcodes: PC stays after the opcode, nothing is charged.
      case 0x02:
      case 0x12:
      case 0x22:
      case 0x32:
      case 0x42:
      case 0x52:
      case 0x62:
      case 0x72:
      case 0x92:
      case 0xB2:
      case 0xD2:
      case 0xF2:
        pc = (pc + 1) & 0xFFFF;
        save();
        return total - remaining;

      // ORA
      case 0x01:
        indx();
        a |= mem_read(ea);
        set_nz(a);
        cycles += 6;
        break;
      case 0x05:
        zp();
        a |= ram[ea];
        set_nz(a);
        cycles += 3;
        break;
      case 0x09:
        a |= imm();
        set_nz(a);
        cycles += 2;
        break;
      case 0x0D:
        abs();
        a |= mem_read(ea);
        set_nz(a);
        cycles += 4;
        break;
      case 0x11:
        indy();
        a |= mem_read(ea);
        set_nz(a);
        cycles += 5 + cross;
        break;
      case 0x15:
        zpx();
        a |= ram[ea];
        set_nz(a);
        cycles += 4;
        break;
      case 0x19:
        absi(y);
        a |= mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      case 0x1D:
        absi(x);
        a |= mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      // AND
      case 0x21:
        indx();
        a &= mem_read(ea);
        set_nz(a);
        cycles += 6;
        break;
      case 0x25:
        zp();
        a &= ram[ea];
        set_nz(a);
        cycles += 3;
        break;
      case 0x29:
        a &= imm();
        set_nz(a);
        cycles += 2;
        break;
      case 0x2D:
        abs();
        a &= mem_read(ea);
        set_nz(a);
        cycles += 4;
        break;
      case 0x31:
        indy();
        a &= mem_read(ea);
        set_nz(a);
        cycles += 5 + cross;
        break;
      case 0x35:
        zpx();
        a &= ram[ea];
        set_nz(a);
        cycles += 4;
        break;
      case 0x39:
        absi(y);
        a &= mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      case 0x3D:
        absi(x);
        a &= mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      // EOR
      case 0x41:
        indx();
        a ^= mem_read(ea);
        set_nz(a);
        cycles += 6;
        break;
      case 0x45:
        zp();
        a ^= ram[ea];
        set_nz(a);
        cycles += 3;
        break;
      case 0x49:
        a ^= imm();
        set_nz(a);
        cycles += 2;
        break;
      case 0x4D:
        abs();
        a ^= mem_read(ea);
        set_nz(a);
        cycles += 4;
        break;
      case 0x51:
        indy();
        a ^= mem_read(ea);
        set_nz(a);
        cycles += 5 + cross;
        break;
      case 0x55:
        zpx();
        a ^= ram[ea];
        set_nz(a);
        cycles += 4;
        break;
      case 0x59:
        absi(y);
        a ^= mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      case 0x5D:
        absi(x);
        a ^= mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      // ADC
      case 0x61:
        indx();
        adc(mem_read(ea));
        cycles += 6;
        break;
      case 0x65:
        zp();
        adc(ram[ea]);
        cycles += 3;
        break;
      case 0x69:
        adc(imm());
        cycles += 2;
        break;
      case 0x6D:
        abs();
        adc(mem_read(ea));
        cycles += 4;
        break;
      case 0x71:
        indy();
        adc(mem_read(ea));
        cycles += 5 + cross;
        break;
      case 0x75:
        zpx();
        adc(ram[ea]);
        cycles += 4;
        break;
      case 0x79:
        absi(y);
        adc(mem_read(ea));
        cycles += 4 + cross;
        break;
      case 0x7D:
        absi(x);
        adc(mem_read(ea));
        cycles += 4 + cross;
        break;
      // STA
      case 0x81:
        indx();
        mem_write(ea, a);
        cycles += 6;
        break;
      case 0x85:
        zp();
        ram[ea] = a;
        cycles += 3;
        break;
      case 0x8D:
        abs();
        mem_write(ea, a);
        cycles += 4;
        break;
      case 0x91:
        indy();
        mem_write(ea, a);
        cycles += 6 + cross;
        break;
      case 0x95:
        zpx();
        ram[ea] = a;
        cycles += 4;
        break;
      case 0x99:
        absi(y);
        mem_write(ea, a);
        cycles += 5 + cross;
        break;
      case 0x9D:
        absi(x);
        mem_write(ea, a);
        cycles += 5 + cross;
        break;
      // LDA
      case 0xA1:
        indx();
        a = mem_read(ea);
        set_nz(a);
        cycles += 6;
        break;
      case 0xA5:
        zp();
        a = ram[ea];
        set_nz(a);
        cycles += 3;
        break;
      case 0xA9:
        a = imm();
        set_nz(a);
        cycles += 2;
        break;
      case 0xAD:
        abs();
        a = mem_read(ea);
        set_nz(a);
        cycles += 4;
        break;
      case 0xB1:
        indy();
        a = mem_read(ea);
        set_nz(a);
        cycles += 5 + cross;
        break;
      case 0xB5:
        zpx();
        a = ram[ea];
        set_nz(a);
        cycles += 4;
        break;
      case 0xB9:
        absi(y);
        a = mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      case 0xBD:
        absi(x);
        a = mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
      // CMP
      case 0xC1:
        indx();
        compare(a, mem_read(ea));
        cycles += 6;
        break;
      case 0xC5:
        zp();
        compare(a, ram[ea]);
        cycles += 3;
        break;
      case 0xC9:
        compare(a, imm());
        cycles += 2;
        break;
      case 0xCD:
        abs();
        compare(a, mem_read(ea));
        cycles += 4;
        break;
      case 0xD1:
        indy();
        compare(a, mem_read(ea));
        cycles += 5 + cross;
        break;
      case 0xD5:
        zpx();
        compare(a, ram[ea]);
        cycles += 4;
        break;
      case 0xD9:
        absi(y);
        compare(a, mem_read(ea));
        cycles += 4 + cross;
        break;
      case 0xDD:
        absi(x);
        compare(a, mem_read(ea));
        cycles += 4 + cross;
        break;
      // SBC
      case 0xE1:
        indx();
        sbc(mem_read(ea));
        cycles += 6;
        break;
      case 0xE5:
        zp();
        sbc(ram[ea]);
        cycles += 3;
        break;
      case 0xE9:
      case 0xEB:
        sbc(imm());
        cycles += 2;
        break;
      case 0xED:
        abs();
        sbc(mem_read(ea));
        cycles += 4;
        break;
      case 0xF1:
        indy();
        sbc(mem_read(ea));
        cycles += 5 + cross;
        break;
      case 0xF5:
        zpx();
        sbc(ram[ea]);
        cycles += 4;
        break;
      case 0xF9:
        absi(y);
        sbc(mem_read(ea));
        cycles += 4 + cross;
        break;
      case 0xFD:
        absi(x);
        sbc(mem_read(ea));
        cycles += 4 + cross;
        break;

      // Shifts and rotations.
      case 0x06:
        zp();
        rmw_zp(asl);
        cycles += 5;
        break;
      case 0x0A:
        a = asl(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x0E:
        abs();
        rmw(asl);
        cycles += 6;
        break;
      case 0x16:
        zpx();
        rmw_zp(asl);
        cycles += 6;
        break;
      case 0x1E:
        absi(x);
        rmw(asl);
        cycles += 7 + cross;
        break;
      case 0x26:
        zp();
        rmw_zp(rol);
        cycles += 5;
        break;
      case 0x2A:
        a = rol(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x2E:
        abs();
        rmw(rol);
        cycles += 6;
        break;
      case 0x36:
        zpx();
        rmw_zp(rol);
        cycles += 6;
        break;
      case 0x3E:
        absi(x);
        rmw(rol);
        cycles += 7 + cross;
        break;
      case 0x46:
        zp();
        rmw_zp(lsr);
        cycles += 5;
        break;
      case 0x4A:
        a = lsr(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x4E:
        abs();
        rmw(lsr);
        cycles += 6;
        break;
      case 0x56:
        zpx();
        rmw_zp(lsr);
        cycles += 6;
        break;
      case 0x5E:
        absi(x);
        rmw(lsr);
        cycles += 7 + cross;
        break;
      case 0x66:
        zp();
        rmw_zp(ror);
        cycles += 5;
        break;
      case 0x6A:
        a = ror(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x6E:
        abs();
        rmw(ror);
        cycles += 6;
        break;
      case 0x76:
        zpx();
        rmw_zp(ror);
        cycles += 6;
        break;
      case 0x7E:
        absi(x);
        rmw(ror);
        cycles += 7 + cross;
        break;
      // INC and DEC
      case 0xC6:
        zp();
        rmw_zp(dec);
        cycles += 5;
        break;
      case 0xCE:
        abs();
        rmw(dec);
        cycles += 6;
        break;
      case 0xD6:
        zpx();
        rmw_zp(dec);
        cycles += 6;
        break;
      case 0xDE:
        absi(x);
        rmw(dec);
        cycles += 7 + cross;
        break;
      case 0xE6:
        zp();
        rmw_zp(inc);
        cycles += 5;
        break;
      case 0xEE:
        abs();
        rmw(inc);
        cycles += 6;
        break;
      case 0xF6:
        zpx();
        rmw_zp(inc);
        cycles += 6;
        break;
      case 0xFE:
        absi(x);
        rmw(inc);
        cycles += 7 + cross;
        break;

      // BIT
      case 0x24:
      case 0x2C: {
        std::uint8_t m;
        if (opcode == 0x24) {
          zp();
          m = ram[ea];
          cycles += 3;
        } else {
          abs();
          m = mem_read(ea);
          cycles += 4;
        }
        p = std::uint8_t((p & ~(N_FLAG | V_FLAG | Z_FLAG)) | (m & (N_FLAG | V_FLAG)) |
                         ((a & m) ? 0 : Z_FLAG));
        break;
      }

      // Branches.
      case 0x10:
        branch(!(p & N_FLAG));
        break;
      case 0x30:
        branch(p & N_FLAG);
        break;
      case 0x50:
        branch(!(p & V_FLAG));
        break;
      case 0x70:
        branch(p & V_FLAG);
        break;
      case 0x90:
        branch(!(p & C_FLAG));
        break;
      case 0xB0:
        branch(p & C_FLAG);
        break;
      case 0xD0:
        branch(!(p & Z_FLAG));
        break;
      case 0xF0:
        branch(p & Z_FLAG);
        break;

      // Jumps, calls, returns, interrupts.
      case 0x00: {
        const std::uint32_t ret = (pc + 2) & 0xFFFF;
        push(std::uint8_t(ret >> 8));
        push(std::uint8_t(ret));
        push(p | B_FLAG);
        p |= B_FLAG | I_FLAG;
        pc = fetch_word(0xFFFE);
        cycles += 7;
        break;
      }
      case 0x20: {
        const std::uint32_t target = op1 | (fetch((pc + 2) & 0xFFFF) << 8);
        const std::uint32_t ret = (pc + 2) & 0xFFFF;
        push(std::uint8_t(ret >> 8));
        push(std::uint8_t(ret));
        pc = target;
        cycles += 6;
        break;
      }
      case 0x40: {
        p = pull() | R_FLAG;
        const std::uint8_t lo = pull();
        pc = lo | (pull() << 8);
        cycles += 6;
        break;
      }
      case 0x60: {
        const std::uint8_t lo = pull();
        pc = ((lo | (pull() << 8)) + 1) & 0xFFFF;
        cycles += 6;
        break;
      }
      case 0x4C:
        abs();
        pc = ea;
        cycles += 3;
        break;
      case 0x6C: {
        abs();
        const std::uint8_t lo = fetch(ea);
        const std::uint8_t hi = fetch((ea & 0xFF00) | ((ea + 1) & 0xFF));
        pc = lo | (hi << 8);
        cycles += 5;
        break;
      }

      // Stack.
      case 0x08:
        push(p | B_FLAG);
        pc = (pc + 1) & 0xFFFF;
        cycles += 3;
        break;
      case 0x28:
        p = pull() | R_FLAG;
        pc = (pc + 1) & 0xFFFF;
        cycles += 4;
        break;
      case 0x48:
        push(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 3;
        break;
      case 0x68:
        a = pull();
        set_nz(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 4;
        break;

      // Flags.
      case 0x18:
        p &= std::uint8_t(~C_FLAG);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x38:
        p |= C_FLAG;
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x58:
        p &= std::uint8_t(~I_FLAG);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x78:
        p |= I_FLAG;
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xB8:
        p &= std::uint8_t(~V_FLAG);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xD8:
        p &= std::uint8_t(~D_FLAG);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xF8:
        p |= D_FLAG;
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;

      // Transfers, increments and decrements of registers.
      case 0x88:
        y = std::uint8_t(y - 1);
        set_nz(y);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xC8:
        y = std::uint8_t(y + 1);
        set_nz(y);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xCA:
        x = std::uint8_t(x - 1);
        set_nz(x);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xE8:
        x = std::uint8_t(x + 1);
        set_nz(x);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x8A:
        a = x;
        set_nz(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x98:
        a = y;
        set_nz(a);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x9A:
        s = x;
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xA8:
        y = a;
        set_nz(y);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xAA:
        x = a;
        set_nz(x);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0xBA:
        x = s;
        set_nz(x);
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;

      // STX, STY, LDX, LDY, CPX, CPY
      case 0x84:
        zp();
        ram[ea] = y;
        cycles += 3;
        break;
      case 0x8C:
        abs();
        mem_write(ea, y);
        cycles += 4;
        break;
      case 0x94:
        zpx();
        ram[ea] = y;
        cycles += 4;
        break;
      case 0x86:
        zp();
        ram[ea] = x;
        cycles += 3;
        break;
      case 0x8E:
        abs();
        mem_write(ea, x);
        cycles += 4;
        break;
      case 0x96:
        zpy();
        ram[ea] = x;
        cycles += 4;
        break;
      case 0xA0:
        y = imm();
        set_nz(y);
        cycles += 2;
        break;
      case 0xA4:
        zp();
        y = ram[ea];
        set_nz(y);
        cycles += 3;
        break;
      case 0xAC:
        abs();
        y = mem_read(ea);
        set_nz(y);
        cycles += 4;
        break;
      case 0xB4:
        zpx();
        y = ram[ea];
        set_nz(y);
        cycles += 4;
        break;
      case 0xBC:
        absi(x);
        y = mem_read(ea);
        set_nz(y);
        cycles += 4 + cross;
        break;
      case 0xA2:
        x = imm();
        set_nz(x);
        cycles += 2;
        break;
      case 0xA6:
        zp();
        x = ram[ea];
        set_nz(x);
        cycles += 3;
        break;
      case 0xAE:
        abs();
        x = mem_read(ea);
        set_nz(x);
        cycles += 4;
        break;
      case 0xB6:
        zpy();
        x = ram[ea];
        set_nz(x);
        cycles += 4;
        break;
      case 0xBE:
        absi(y);
        x = mem_read(ea);
        set_nz(x);
        cycles += 4 + cross;
        break;
      case 0xC0:
        compare(y, imm());
        cycles += 2;
        break;
      case 0xC4:
        zp();
        compare(y, ram[ea]);
        cycles += 3;
        break;
      case 0xCC:
        abs();
        compare(y, mem_read(ea));
        cycles += 4;
        break;
      case 0xE0:
        compare(x, imm());
        cycles += 2;
        break;
      case 0xE4:
        zp();
        compare(x, ram[ea]);
        cycles += 3;
        break;
      case 0xEC:
        abs();
        compare(x, mem_read(ea));
        cycles += 4;
        break;

      // NOP forms: no memory is read.
      case 0x1A:
      case 0x3A:
      case 0x5A:
      case 0x7A:
      case 0xDA:
      case 0xEA:
      case 0xFA:
        pc = (pc + 1) & 0xFFFF;
        cycles += 2;
        break;
      case 0x80:
      case 0x82:
      case 0x89:
      case 0xC2:
      case 0xE2:
        pc = (pc + 2) & 0xFFFF;
        cycles += 2;
        break;
      case 0x04:
      case 0x44:
      case 0x64:
        pc = (pc + 2) & 0xFFFF;
        cycles += 3;
        break;
      case 0x14:
      case 0x34:
      case 0x54:
      case 0x74:
      case 0xD4:
      case 0xF4:
        pc = (pc + 2) & 0xFFFF;
        cycles += 4;
        break;
      case 0x0C:
      case 0x1C:
      case 0x3C:
      case 0x5C:
      case 0x7C:
      case 0xDC:
      case 0xFC:
        pc = (pc + 3) & 0xFFFF;
        cycles += 4;
        break;

      // Undocumented read-modify-write combinations.
      case 0x03:
        indx();
        rmw(slo);
        cycles += 8;
        break;
      case 0x07:
        zp();
        rmw_zp(slo);
        cycles += 5;
        break;
      case 0x0F:
        abs();
        rmw(slo);
        cycles += 6;
        break;
      case 0x13:
        indy();
        rmw(slo);
        cycles += 8 + cross;
        break;
      case 0x17:
        zpx();
        rmw_zp(slo);
        cycles += 6;
        break;
      case 0x1B:
        absi(y);
        rmw(slo);
        cycles += 7 + cross;
        break;
      case 0x1F:
        absi(x);
        rmw(slo);
        cycles += 7 + cross;
        break;
      case 0x23:
        indx();
        rmw(rla);
        cycles += 8;
        break;
      case 0x27:
        zp();
        rmw_zp(rla);
        cycles += 5;
        break;
      case 0x2F:
        abs();
        rmw(rla);
        cycles += 6;
        break;
      case 0x33:
        indy();
        rmw(rla);
        cycles += 8 + cross;
        break;
      case 0x37:
        zpx();
        rmw_zp(rla);
        cycles += 6;
        break;
      case 0x3B:
        absi(y);
        rmw(rla);
        cycles += 7 + cross;
        break;
      case 0x3F:
        absi(x);
        rmw(rla);
        cycles += 7 + cross;
        break;
      case 0x43:
        indx();
        rmw(sre);
        cycles += 8;
        break;
      case 0x47:
        zp();
        rmw_zp(sre);
        cycles += 5;
        break;
      case 0x4F:
        abs();
        rmw(sre);
        cycles += 6;
        break;
      case 0x53:
        indy();
        rmw(sre);
        cycles += 8 + cross;
        break;
      case 0x57:
        zpx();
        rmw_zp(sre);
        cycles += 6;
        break;
      case 0x5B:
        absi(y);
        rmw(sre);
        cycles += 7 + cross;
        break;
      case 0x5F:
        absi(x);
        rmw(sre);
        cycles += 7 + cross;
        break;
      case 0x63:
        indx();
        rmw(rra);
        cycles += 8;
        break;
      case 0x67:
        zp();
        rmw_zp(rra);
        cycles += 5;
        break;
      case 0x6F:
        abs();
        rmw(rra);
        cycles += 6;
        break;
      case 0x73:
        indy();
        rmw(rra);
        cycles += 8 + cross;
        break;
      case 0x77:
        zpx();
        rmw_zp(rra);
        cycles += 6;
        break;
      case 0x7B:
        absi(y);
        rmw(rra);
        cycles += 7 + cross;
        break;
      case 0x7F:
        absi(x);
        rmw(rra);
        cycles += 7 + cross;
        break;
      case 0xC3:
        indx();
        rmw(dcp);
        cycles += 8;
        break;
      case 0xC7:
        zp();
        rmw_zp(dcp);
        cycles += 5;
        break;
      case 0xCF:
        abs();
        rmw(dcp);
        cycles += 6;
        break;
      case 0xD3:
        indy();
        rmw(dcp);
        cycles += 8 + cross;
        break;
      case 0xD7:
        zpx();
        rmw_zp(dcp);
        cycles += 6;
        break;
      case 0xDB:
        absi(y);
        rmw(dcp);
        cycles += 7 + cross;
        break;
      case 0xDF:
        absi(x);
        rmw(dcp);
        cycles += 7 + cross;
        break;
      case 0xE3:
        indx();
        rmw(isb);
        cycles += 8;
        break;
      case 0xE7:
        zp();
        rmw_zp(isb);
        cycles += 5;
        break;
      case 0xEF:
        abs();
        rmw(isb);
        cycles += 6;
        break;
      case 0xF3:
        indy();
        rmw(isb);
        cycles += 8 + cross;
        break;
      case 0xF7:
        zpx();
        rmw_zp(isb);
        cycles += 6;
        break;
      case 0xFB:
        absi(y);
        rmw(isb);
        cycles += 7 + cross;
        break;
      case 0xFF:
        absi(x);
        rmw(isb);
        cycles += 7 + cross;
        break;

      // SAX and LAX
      case 0x83:
        indx();
        mem_write(ea, a & x);
        cycles += 6;
        break;
      case 0x87:
        zp();
        ram[ea] = a & x;
        cycles += 3;
        break;
      case 0x8F:
        abs();
        mem_write(ea, a & x);
        cycles += 4;
        break;
      case 0x97:
        zpy();
        ram[ea] = a & x;
        cycles += 4;
        break;
      case 0xA3:
        indx();
        a = x = mem_read(ea);
        set_nz(a);
        cycles += 6;
        break;
      case 0xA7:
        zp();
        a = x = ram[ea];
        set_nz(a);
        cycles += 3;
        break;
      case 0xAB:
        a = x = std::uint8_t((a | 0xEE) & imm());
        set_nz(a);
        cycles += 2;
        break;
      case 0xAF:
        abs();
        a = x = mem_read(ea);
        set_nz(a);
        cycles += 4;
        break;
      case 0xB3:
        indy();
        a = x = mem_read(ea);
        set_nz(a);
        cycles += 5 + cross;
        break;
      case 0xB7:
        zpy();
        a = x = ram[ea];
        set_nz(a);
        cycles += 4;
        break;
      case 0xBF:
        absi(y);
        a = x = mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;

      // Immediate combinations.
      case 0x0B:
      case 0x2B:
        a &= imm();
        set_nz(a);
        p = std::uint8_t((p & ~C_FLAG) | (a >> 7));
        cycles += 2;
        break;
      case 0x4B: {
        const std::uint8_t t = a & imm();
        p = std::uint8_t((p & ~C_FLAG) | (t & 1));
        a = std::uint8_t(t >> 1);
        set_nz(a);
        cycles += 2;
        break;
      }
      case 0x6B: {
        a = std::uint8_t(((p & C_FLAG) << 7) | ((a & imm()) >> 1));
        set_nz(a);
        p = std::uint8_t(p & ~(C_FLAG | V_FLAG));
        if (a & 0x40)
          p |= C_FLAG;
        if ((a >> 6) != (a >> 5))
          p |= V_FLAG;
        cycles += 2;
        break;
      }
      case 0x8B:
        a = std::uint8_t((a | 0xEE) & x & imm());
        set_nz(a);
        cycles += 2;
        break;
      case 0xCB: {
        const std::uint8_t m = imm();
        const std::uint8_t ax = a & x;
        p = std::uint8_t(p & ~C_FLAG);
        if (ax >= m)
          p |= C_FLAG;
        x = std::uint8_t(ax - m);
        set_nz(x);
        cycles += 2;
        break;
      }

      // Stores with the high byte of the address.
      case 0x93:
        indy();
        mem_write(ea, a & x & high_plus_one());
        cycles += 6 + cross;
        break;
      case 0x9F:
        absi(y);
        mem_write(ea, a & x & high_plus_one());
        cycles += 5 + cross;
        break;
      case 0x9B:
        absi(y);
        s = a & x;
        mem_write(ea, s & high_plus_one());
        cycles += 5 + cross;
        break;
      case 0x9C:
        absi(x);
        mem_write(ea, y & high_plus_one());
        cycles += 5 + cross;
        break;
      case 0x9E:
        absi(y);
        mem_write(ea, x & high_plus_one());
        cycles += 5 + cross;
        break;
      case 0xBB:
        absi(y);
        a = x = s = s & mem_read(ea);
        set_nz(a);
        cycles += 4 + cross;
        break;
    }

    now += std::uint32_t(cycles);
    remaining -= cycles;
  }
  save();
  return total - remaining;
}

}  // namespace pmf::nsf
