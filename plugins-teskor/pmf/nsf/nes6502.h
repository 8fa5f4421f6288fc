/* The console's NMOS 6502 CPU (no decimal arithmetic) for the NSF player: runs machine code
 * for a budget of cycles over a table of sixteen 4 KiB pages and two tables of address-range
 * handlers. The live state is process-wide: one CPU runs at a time, a context switch is a copy
 * in or out. Plain C++, no framework. */
#pragma once

#include <cstdint>

namespace pmf::nsf {

// One read handler: addresses min_range to max_range (inclusive). A table ends at the entry
// whose min_range is 0xFFFFFFFF.
struct nes6502_memread {
  std::uint32_t min_range, max_range;
  std::uint8_t (*read_func)(std::uint32_t address);
};

struct nes6502_memwrite {
  std::uint32_t min_range, max_range;
  void (*write_func)(std::uint32_t address, std::uint8_t value);
};

inline constexpr std::uint32_t kNes6502TableEnd = 0xFFFFFFFFu;

// Status register bits.
inline constexpr std::uint8_t C_FLAG = 0x01, Z_FLAG = 0x02, I_FLAG = 0x04, D_FLAG = 0x08,
                              B_FLAG = 0x10, R_FLAG = 0x20, V_FLAG = 0x40, N_FLAG = 0x80;
// Pending interrupt bits.
inline constexpr std::uint8_t NMI_PENDING = 0x01, IRQ_PENDING = 0x02;

// The saved state of one CPU, owned by its user. Every page that has memory must be 4 KiB;
// page 0's first 2 KiB are the RAM (zero page and stack). A page without memory reads as 0
// and ignores writes.
struct nes6502_context {
  std::uint8_t *mem_page[16];
  const nes6502_memread *read_handler;
  const nes6502_memwrite *write_handler;
  std::int32_t dma_cycles;
  std::uint32_t pc_reg;
  std::uint8_t a_reg, p_reg, x_reg, y_reg, s_reg;
  std::uint8_t int_pending;
};

void nes6502_init();
void nes6502_setcontext(const nes6502_context *context);
void nes6502_getcontext(nes6502_context *context);
void nes6502_reset();
void nes6502_nmi();
void nes6502_irq();
void nes6502_setdma(int cycles);
std::uint8_t nes6502_getbyte(std::uint32_t address);
std::uint32_t nes6502_getcycles(bool reset);
// The free-running cycle count is process-wide; a player that keeps several CPUs apart saves
// and restores it with their contexts.
void nes6502_setcycles(std::uint32_t cycles);
// Runs for |cycles| cycles; returns the cycles executed in this call (the last instruction may
// overrun the budget; a halting opcode ends the run early).
int nes6502_execute(int cycles);

}  // namespace pmf::nsf
