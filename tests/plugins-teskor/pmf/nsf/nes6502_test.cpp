// The 6502 core over a memory map of its own: every opcode's length and cycles with and
// without a page crossing, flags on edge operands, the undocumented operations, the stack of
// the calls and interrupts, and DMA stalls across runs.
#include "plugins-teskor/pmf/nsf/nes6502.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugins-teskor/pmf/nsf/nsf_test_support.h"

namespace pmf::nsf::test {
namespace {

// The opcode map as the core's documentation gives it: mnemonic, mode, cycles; "+" adds a
// cycle on a page crossing; "halt" stops the run.
const char *const kOpcodeMap[16][16] = {
    {"BRK 7", "ORA (zp,X) 6", "halt", "SLO (zp,X) 8", "NOP zp 3", "ORA zp 3", "ASL zp 5",
     "SLO zp 5", "PHP 3", "ORA # 2", "ASL A 2", "ANC # 2", "NOP abs 4", "ORA abs 4", "ASL abs 6",
     "SLO abs 6"},
    {"BPL rel 2/3/4", "ORA (zp),Y 5+", "halt", "SLO (zp),Y 8+", "NOP zp,X 4", "ORA zp,X 4",
     "ASL zp,X 6", "SLO zp,X 6", "CLC 2", "ORA abs,Y 4+", "NOP 2", "SLO abs,Y 7+", "NOP abs,X 4",
     "ORA abs,X 4+", "ASL abs,X 7+", "SLO abs,X 7+"},
    {"JSR abs 6", "AND (zp,X) 6", "halt", "RLA (zp,X) 8", "BIT zp 3", "AND zp 3", "ROL zp 5",
     "RLA zp 5", "PLP 4", "AND # 2", "ROL A 2", "ANC # 2", "BIT abs 4", "AND abs 4", "ROL abs 6",
     "RLA abs 6"},
    {"BMI rel 2/3/4", "AND (zp),Y 5+", "halt", "RLA (zp),Y 8+", "NOP zp,X 4", "AND zp,X 4",
     "ROL zp,X 6", "RLA zp,X 6", "SEC 2", "AND abs,Y 4+", "NOP 2", "RLA abs,Y 7+", "NOP abs,X 4",
     "AND abs,X 4+", "ROL abs,X 7+", "RLA abs,X 7+"},
    {"RTI 6", "EOR (zp,X) 6", "halt", "SRE (zp,X) 8", "NOP zp 3", "EOR zp 3", "LSR zp 5",
     "SRE zp 5", "PHA 3", "EOR # 2", "LSR A 2", "ALR # 2", "JMP abs 3", "EOR abs 4", "LSR abs 6",
     "SRE abs 6"},
    {"BVC rel 2/3/4", "EOR (zp),Y 5+", "halt", "SRE (zp),Y 8+", "NOP zp,X 4", "EOR zp,X 4",
     "LSR zp,X 6", "SRE zp,X 6", "CLI 2", "EOR abs,Y 4+", "NOP 2", "SRE abs,Y 7+", "NOP abs,X 4",
     "EOR abs,X 4+", "LSR abs,X 7+", "SRE abs,X 7+"},
    {"RTS 6", "ADC (zp,X) 6", "halt", "RRA (zp,X) 8", "NOP zp 3", "ADC zp 3", "ROR zp 5",
     "RRA zp 5", "PLA 4", "ADC # 2", "ROR A 2", "ARR # 2", "JMP (abs) 5", "ADC abs 4", "ROR abs 6",
     "RRA abs 6"},
    {"BVS rel 2/3/4", "ADC (zp),Y 5+", "halt", "RRA (zp),Y 8+", "NOP zp,X 4", "ADC zp,X 4",
     "ROR zp,X 6", "RRA zp,X 6", "SEI 2", "ADC abs,Y 4+", "NOP 2", "RRA abs,Y 7+", "NOP abs,X 4",
     "ADC abs,X 4+", "ROR abs,X 7+", "RRA abs,X 7+"},
    {"NOP # 2", "STA (zp,X) 6", "NOP # 2", "SAX (zp,X) 6", "STY zp 3", "STA zp 3", "STX zp 3",
     "SAX zp 3", "DEY 2", "NOP # 2", "TXA 2", "XAA # 2", "STY abs 4", "STA abs 4", "STX abs 4",
     "SAX abs 4"},
    {"BCC rel 2/3/4", "STA (zp),Y 6+", "halt", "SHA (zp),Y 6+", "STY zp,X 4", "STA zp,X 4",
     "STX zp,Y 4", "SAX zp,Y 4", "TYA 2", "STA abs,Y 5+", "TXS 2", "TAS abs,Y 5+", "SHY abs,X 5+",
     "STA abs,X 5+", "SHX abs,Y 5+", "SHA abs,Y 5+"},
    {"LDY # 2", "LDA (zp,X) 6", "LDX # 2", "LAX (zp,X) 6", "LDY zp 3", "LDA zp 3", "LDX zp 3",
     "LAX zp 3", "TAY 2", "LDA # 2", "TAX 2", "LAX # 2", "LDY abs 4", "LDA abs 4", "LDX abs 4",
     "LAX abs 4"},
    {"BCS rel 2/3/4", "LDA (zp),Y 5+", "halt", "LAX (zp),Y 5+", "LDY zp,X 4", "LDA zp,X 4",
     "LDX zp,Y 4", "LAX zp,Y 4", "CLV 2", "LDA abs,Y 4+", "TSX 2", "LAS abs,Y 4+", "LDY abs,X 4+",
     "LDA abs,X 4+", "LDX abs,Y 4+", "LAX abs,Y 4+"},
    {"CPY # 2", "CMP (zp,X) 6", "NOP # 2", "DCP (zp,X) 8", "CPY zp 3", "CMP zp 3", "DEC zp 5",
     "DCP zp 5", "INY 2", "CMP # 2", "DEX 2", "AXS # 2", "CPY abs 4", "CMP abs 4", "DEC abs 6",
     "DCP abs 6"},
    {"BNE rel 2/3/4", "CMP (zp),Y 5+", "halt", "DCP (zp),Y 8+", "NOP zp,X 4", "CMP zp,X 4",
     "DEC zp,X 6", "DCP zp,X 6", "CLD 2", "CMP abs,Y 4+", "NOP 2", "DCP abs,Y 7+", "NOP abs,X 4",
     "CMP abs,X 4+", "DEC abs,X 7+", "DCP abs,X 7+"},
    {"CPX # 2", "SBC (zp,X) 6", "NOP # 2", "ISB (zp,X) 8", "CPX zp 3", "SBC zp 3", "INC zp 5",
     "ISB zp 5", "INX 2", "SBC # 2", "NOP 2", "SBC # 2", "CPX abs 4", "SBC abs 4", "INC abs 6",
     "ISB abs 6"},
    {"BEQ rel 2/3/4", "SBC (zp),Y 5+", "halt", "ISB (zp),Y 8+", "NOP zp,X 4", "SBC zp,X 4",
     "INC zp,X 6", "ISB zp,X 6", "SED 2", "SBC abs,Y 4+", "NOP 2", "ISB abs,Y 7+", "NOP abs,X 4",
     "SBC abs,X 4+", "INC abs,X 7+", "ISB abs,X 7+"},
};

// A full 64 KiB map: sixteen real pages, no handlers; the program starts at 0x8000.
struct Machine : CpuMemory {
  Machine() {
    context.pc_reg = 0x8000;
    nes6502_setcontext(&context);
  }
  void load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), memory.begin() + at);
  }
  nes6502_context regs() {
    nes6502_context c{};
    nes6502_getcontext(&c);
    return c;
  }
  void set(std::uint32_t pc, std::uint8_t a, std::uint8_t x, std::uint8_t y, std::uint8_t p) {
    nes6502_context c = regs();
    c.pc_reg = pc;
    c.a_reg = a;
    c.x_reg = x;
    c.y_reg = y;
    c.p_reg = p;
    c.s_reg = 0xFF;
    c.int_pending = 0;
    c.dma_cycles = 0;
    nes6502_setcontext(&c);
  }
};

struct Expect {
  bool halt = false;
  int length = 0;
  int cycles = 0;
  bool plus = false;
  std::string mode;
  std::string mnemonic;
};

Expect parse(const std::string &text) {
  Expect e;
  if (text == "halt") {
    e.halt = true;
    return e;
  }
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  e.mnemonic = words.front();
  std::string count = words.back();
  e.mode = words.size() == 3 ? words[1] : "";
  if (!count.empty() && count.back() == '+') {
    e.plus = true;
    count.pop_back();
  }
  e.cycles = std::stoi(count);
  if (e.mode.empty() || e.mode == "A")
    e.length = 1;
  else if (e.mode.rfind("abs", 0) == 0 || e.mode == "(abs)")
    e.length = 3;
  else
    e.length = 2;
  return e;
}

TEST(Nes6502, EveryOpcodeHasItsLengthAndCycles) {
  Machine m;
  for (int op = 0; op < 256; ++op) {
    const Expect e = parse(kOpcodeMap[op >> 4][op & 15]);
    SCOPED_TRACE(std::string(kOpcodeMap[op >> 4][op & 15]) + " opcode " + std::to_string(op));
    const bool control = e.mnemonic == "BRK" || e.mnemonic == "JSR" || e.mnemonic == "RTI" ||
                         e.mnemonic == "RTS" || e.mnemonic == "JMP" || e.mode == "rel";
    if (control)
      continue;  // Checked one by one below.
    for (bool crossing : {false, true}) {
      std::fill(m.memory.begin(), m.memory.end(), 0);
      // Operand low byte 0x10 (0xF0 with a crossing); pointers at 0x10/0x11 and 0xF0/0xF1.
      const std::uint8_t low = crossing ? 0xF0 : 0x10;
      const std::uint8_t index = crossing ? 0x20 : 0x00;
      m.load(0x8000, {std::uint8_t(op), low, 0x12});
      m.memory[low] = low;
      m.memory[low + 1] = 0x03;
      m.memory[std::uint8_t(low + index)] = 0x40;
      m.memory[std::uint8_t(low + index + 1)] = 0x03;
      m.set(0x8000, 0x11, index, index, R_FLAG);
      const std::uint32_t before = nes6502_getcycles(false);
      const int ran = nes6502_execute(1);
      const nes6502_context after = m.regs();
      if (e.halt) {
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(after.pc_reg, 0x8001u);
        EXPECT_EQ(nes6502_getcycles(false), before);
        continue;
      }
      EXPECT_EQ(after.pc_reg, 0x8000u + e.length);
      EXPECT_EQ(ran, e.cycles + (crossing && e.plus ? 1 : 0));
      EXPECT_EQ(nes6502_getcycles(false) - before, std::uint32_t(ran));
    }
  }
}

TEST(Nes6502, BranchesCostTwoThreeOrFour) {
  Machine m;
  struct Case {
    std::uint16_t at;
    std::uint8_t offset;
    bool taken;
    int cycles;
    std::uint32_t pc;
  } cases[] = {
      {0x8000, 0x10, false, 2, 0x8002},
      {0x8000, 0x10, true, 3, 0x8012},
      {0x80F0, 0x20, true, 4, 0x8112},
      {0x8010, 0xE0, true, 4, 0x7FF2},
      {0x8000, 0xFE, true, 3, 0x8000},
      // Across the end of the address space, both ways.
      {0xFFFC, 0x10, true, 4, 0x000E},
      {0xFFFE, 0x05, true, 3, 0x0005},
      {0xFFFE, 0x05, false, 2, 0x0000},
      {0x0002, 0xF0, true, 4, 0xFFF4},
  };
  for (const Case &c : cases) {
    // BEQ with Z set or clear.
    m.load(c.at, {0xF0, c.offset});
    m.set(c.at, 0, 0, 0, c.taken ? Z_FLAG : 0);
    EXPECT_EQ(nes6502_execute(1), c.cycles) << c.at << " " << int(c.offset);
    EXPECT_EQ(m.regs().pc_reg, c.pc);
  }
}

TEST(Nes6502, IndexedStoresPayTheCrossingOnly) {
  Machine m;
  m.load(0x8000, {0x9D, 0xFF, 0x10});  // STA 0x10FF,X
  m.set(0x8000, 0x5A, 1, 0, 0);
  EXPECT_EQ(nes6502_execute(1), 6);
  EXPECT_EQ(m.memory[0x1100], 0x5A);
  m.set(0x8000, 0x5A, 0, 0, 0);
  EXPECT_EQ(nes6502_execute(1), 5);
  EXPECT_EQ(m.memory[0x10FF], 0x5A);
}

TEST(Nes6502, JumpThroughAPointerAtTheEndOfAPage) {
  Machine m;
  m.load(0x8000, {0x6C, 0xFF, 0x02});
  m.memory[0x02FF] = 0x34;
  m.memory[0x0300] = 0x99;
  m.memory[0x0200] = 0x12;
  m.set(0x8000, 0, 0, 0, 0);
  EXPECT_EQ(nes6502_execute(1), 5);
  EXPECT_EQ(m.regs().pc_reg, 0x1234u);
}

TEST(Nes6502, ZeroPagePointerAt0xFFReadsRamByte0x100) {
  Machine m;
  m.load(0x8000, {0xB1, 0xFF, 0xA1, 0xFF});  // LDA (0xFF),Y ; LDA (0xFF,X)
  m.memory[0xFF] = 0x00;
  m.memory[0x100] = 0x60;
  m.memory[0x00] = 0x50;
  m.memory[0x6001] = 0xAB;
  m.memory[0x6000] = 0xCD;
  m.set(0x8000, 0, 0, 1, 0);
  nes6502_execute(1);
  EXPECT_EQ(m.regs().a_reg, 0xAB);
  // (zp,X) with X = 0: the pointer is 0xFF again; with X = 1 it wraps to 0x00.
  nes6502_context c = m.regs();
  c.x_reg = 1;
  nes6502_setcontext(&c);
  m.memory[0x01] = 0x60;  // pointer 0x00/0x01 -> 0x6050
  m.memory[0x6050] = 0x77;
  nes6502_execute(1);
  EXPECT_EQ(m.regs().a_reg, 0x77);
}

struct FlagCase {
  const char *name;
  std::vector<std::uint8_t> code;
  std::uint8_t a, x, p;
  std::uint8_t want_a, want_x, want_p;
};

TEST(Nes6502, FlagsOnEdgeOperands) {
  const FlagCase cases[] = {
      {"ADC 0x7F+1 overflows", {0x69, 0x01}, 0x7F, 0, 0, 0x80, 0, N_FLAG | V_FLAG},
      {"ADC 0xFF+1 carries to zero", {0x69, 0x01}, 0xFF, 0, 0, 0x00, 0, Z_FLAG | C_FLAG},
      {"ADC ignores decimal", {0x69, 0x01}, 0x09, 0, D_FLAG, 0x0A, 0, D_FLAG},
      {"ADC with carry in", {0x69, 0x80}, 0x80, 0, C_FLAG, 0x01, 0, C_FLAG | V_FLAG},
      {"SBC 0x80-1 overflows", {0xE9, 0x01}, 0x80, 0, C_FLAG, 0x7F, 0, C_FLAG | V_FLAG},
      {"SBC borrows", {0xE9, 0x01}, 0x00, 0, C_FLAG, 0xFF, 0, N_FLAG},
      {"SBC 0xEB as 0xE9", {0xEB, 0x01}, 0x00, 0, 0, 0xFE, 0, N_FLAG},
      {"CMP equal", {0xC9, 0x40}, 0x40, 0, 0, 0x40, 0, Z_FLAG | C_FLAG},
      {"CMP below", {0xC9, 0x41}, 0x40, 0, 0, 0x40, 0, N_FLAG},
      {"ANC sets carry from N", {0x0B, 0xF0}, 0x81, 0, 0, 0x80, 0, N_FLAG | C_FLAG},
      {"ALR", {0x4B, 0x03}, 0x03, 0, 0, 0x01, 0, C_FLAG},
      {"ARR all ones", {0x6B, 0xFF}, 0xFF, 0, 0, 0x7F, 0, C_FLAG | V_FLAG},
      {"ARR below 0x20", {0x6B, 0x3E}, 0x3F, 0, 0, 0x1F, 0, 0},
      {"ARR carry into bit 7", {0x6B, 0x3E}, 0x3F, 0, C_FLAG, 0x9F, 0, N_FLAG | V_FLAG},
      // Bits 6 and 5 both set: V is still set (not bit 6 XOR bit 5).
      {"ARR 0x60", {0x6B, 0xC0}, 0xC0, 0, 0, 0x60, 0, C_FLAG | V_FLAG},
      {"LAX #", {0xAB, 0x0F}, 0x00, 0, 0, 0x0E, 0x0E, 0},
      {"XAA", {0x8B, 0xFF}, 0x00, 0x33, 0, 0x22, 0x33, 0},
      {"AXS no borrow", {0xCB, 0x01}, 0x0F, 0x03, 0, 0x0F, 0x02, C_FLAG},
      {"AXS borrow", {0xCB, 0x05}, 0x0F, 0x03, 0, 0x0F, 0xFE, N_FLAG},
      {"ASL A carries", {0x0A}, 0x80, 0, 0, 0x00, 0, Z_FLAG | C_FLAG},
      {"ROR A with carry", {0x6A}, 0x01, 0, C_FLAG, 0x80, 0, N_FLAG | C_FLAG},
  };
  Machine m;
  for (const FlagCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(c.code.begin(), c.code.end(), m.memory.begin() + 0x8000);
    m.set(0x8000, c.a, c.x, 0, c.p);
    nes6502_execute(1);
    const nes6502_context r = m.regs();
    EXPECT_EQ(r.a_reg, c.want_a);
    EXPECT_EQ(r.x_reg, c.want_x);
    EXPECT_EQ(r.p_reg, c.want_p);
  }
}

TEST(Nes6502, UndocumentedMemoryOperations) {
  Machine m;
  // SLO 0x20; RLA 0x21; SRE 0x22; RRA 0x23; DCP 0x24; ISB 0x25; SAX 0x26; LAX 0x27.
  m.load(0x8000, {0x07, 0x20, 0x27, 0x21, 0x47, 0x22, 0x67, 0x23, 0xC7, 0x24, 0xE7, 0x25, 0x87,
                  0x26, 0xA7, 0x27});
  m.memory[0x20] = 0x81;
  m.memory[0x21] = 0x0F;
  m.memory[0x22] = 0x03;
  m.memory[0x23] = 0x02;
  m.memory[0x24] = 0x11;
  m.memory[0x25] = 0x0F;
  m.memory[0x27] = 0x99;
  m.set(0x8000, 0x01, 0x0C, 0, 0);
  nes6502_execute(1);  // M = 0x02, C = 1, A = 0x03
  EXPECT_EQ(m.memory[0x20], 0x02);
  EXPECT_EQ(m.regs().a_reg, 0x03);
  nes6502_execute(1);  // M = 0x1F (carry in), C = 0, A = 0x03
  EXPECT_EQ(m.memory[0x21], 0x1F);
  EXPECT_EQ(m.regs().a_reg, 0x03);
  nes6502_execute(1);  // M = 0x01, C = 1, A = 0x02
  EXPECT_EQ(m.memory[0x22], 0x01);
  EXPECT_EQ(m.regs().a_reg, 0x02);
  nes6502_execute(1);  // M = 0x81 (carry in), C = 0, A = 0x83
  EXPECT_EQ(m.memory[0x23], 0x81);
  EXPECT_EQ(m.regs().a_reg, 0x83);
  nes6502_execute(1);  // M = 0x10, compare 0x83 with 0x10
  EXPECT_EQ(m.memory[0x24], 0x10);
  EXPECT_EQ(m.regs().p_reg & (C_FLAG | Z_FLAG | N_FLAG), C_FLAG);
  nes6502_execute(1);  // M = 0x10, A = 0x83 - 0x10 = 0x73
  EXPECT_EQ(m.memory[0x25], 0x10);
  EXPECT_EQ(m.regs().a_reg, 0x73);
  nes6502_execute(1);  // SAX: 0x73 & 0x0C
  EXPECT_EQ(m.memory[0x26], 0x00);
  nes6502_execute(1);
  EXPECT_EQ(m.regs().a_reg, 0x99);
  EXPECT_EQ(m.regs().x_reg, 0x99);
}

TEST(Nes6502, StoresWithTheHighByteAndLas) {
  Machine m;
  // SHA abs,Y; SHX abs,Y; SHY abs,X; TAS abs,Y; LAS abs,Y
  m.load(0x8000, {0x9F, 0x00, 0x30, 0x9E, 0x10, 0x30, 0x9C, 0x20, 0x30, 0x9B, 0x30, 0x30, 0xBB,
                  0x40, 0x30});
  m.memory[0x3041] = 0xF5;
  m.set(0x8000, 0xFF, 0x37, 0x01, 0);
  nes6502_context c = m.regs();
  c.y_reg = 1;
  nes6502_setcontext(&c);
  nes6502_execute(1);
  EXPECT_EQ(m.memory[0x3001], 0xFF & 0x37 & 0x31);
  nes6502_execute(1);
  EXPECT_EQ(m.memory[0x3011], 0x37 & 0x31);
  nes6502_execute(1);
  EXPECT_EQ(m.memory[0x3057], 0x01 & 0x31);
  nes6502_execute(1);
  EXPECT_EQ(m.regs().s_reg, 0x37);
  EXPECT_EQ(m.memory[0x3031], 0x37 & 0x31);
  nes6502_execute(1);
  EXPECT_EQ(m.regs().a_reg, 0x35);
  EXPECT_EQ(m.regs().x_reg, 0x35);
  EXPECT_EQ(m.regs().s_reg, 0x35);
}

TEST(Nes6502, CallsAndInterruptsUseTheStackAsDocumented) {
  Machine m;
  // 0x8000: JSR 0x9000; 0x8003: BRK, pad; 0x9000: RTS.  BRK vector 0xA000: RTI.
  m.load(0x8000, {0x20, 0x00, 0x90, 0x00, 0xEA});
  m.load(0x9000, {0x60});
  m.load(0xA000, {0x40});
  m.load(0xFFFE, {0x00, 0xA0});
  m.set(0x8000, 0, 0, 0, C_FLAG);
  nes6502_execute(1);
  EXPECT_EQ(m.regs().pc_reg, 0x9000u);
  EXPECT_EQ(m.memory[0x1FF], 0x80);  // the address of JSR's own last byte
  EXPECT_EQ(m.memory[0x1FE], 0x02);
  EXPECT_EQ(m.regs().s_reg, 0xFD);
  nes6502_execute(1);
  EXPECT_EQ(m.regs().pc_reg, 0x8003u);
  EXPECT_EQ(nes6502_execute(1), 7);  // BRK
  nes6502_context r = m.regs();
  EXPECT_EQ(r.pc_reg, 0xA000u);
  EXPECT_EQ(m.memory[0x1FF], 0x80);
  EXPECT_EQ(m.memory[0x1FE], 0x05);  // PC + 2
  EXPECT_EQ(m.memory[0x1FD], C_FLAG | B_FLAG);
  EXPECT_EQ(r.p_reg, C_FLAG | B_FLAG | I_FLAG);
  nes6502_execute(1);  // RTI: no +1, bit 5 set
  r = m.regs();
  EXPECT_EQ(r.pc_reg, 0x8005u);
  EXPECT_EQ(r.p_reg, C_FLAG | B_FLAG | R_FLAG);
  EXPECT_EQ(r.s_reg, 0xFF);
  // PHP pushes B; PLP sets bit 5.
  m.load(0x8005, {0x08, 0x28});
  m.set(0x8005, 0, 0, 0, 0);
  nes6502_execute(1);
  EXPECT_EQ(m.memory[0x1FF], B_FLAG);
  nes6502_execute(1);
  EXPECT_EQ(m.regs().p_reg, B_FLAG | R_FLAG);
}

TEST(Nes6502, InterruptsAreTakenBeforeTheNextInstruction) {
  Machine m;
  m.load(0x8000, {0x58, 0xEA, 0xEA});  // CLI; NOP; NOP
  m.load(0x9000, {0xEA});
  m.load(0x9100, {0xEA});
  m.load(0xFFFE, {0x00, 0x90});
  m.load(0xFFFA, {0x00, 0x91});
  m.set(0x8000, 0, 0, 0, I_FLAG | B_FLAG);
  nes6502_irq();
  // The IRQ waits while I is set; CLI runs, then the IRQ comes with the next instruction.
  EXPECT_EQ(nes6502_execute(1), 2);
  EXPECT_EQ(m.regs().pc_reg, 0x8001u);
  EXPECT_EQ(m.regs().int_pending, IRQ_PENDING);
  EXPECT_EQ(nes6502_execute(1), 9);  // 7 for the interrupt + the NOP at the vector
  nes6502_context r = m.regs();
  EXPECT_EQ(r.pc_reg, 0x9001u);
  EXPECT_EQ(r.int_pending, 0);
  EXPECT_EQ(m.memory[0x1FD], 0);  // pushed with B cleared
  EXPECT_EQ(r.p_reg, I_FLAG);
  EXPECT_EQ(m.memory[0x1FE], 0x01);
  EXPECT_EQ(m.memory[0x1FF], 0x80);
  // NMI ignores I.
  nes6502_nmi();
  EXPECT_EQ(nes6502_execute(1), 9);
  EXPECT_EQ(m.regs().pc_reg, 0x9101u);
}

TEST(Nes6502, RoutineCallEndsAtTheHaltingOpcode) {
  Machine m;
  // The player's routine set-up: JSR routine, then 0xF2.
  m.load(0x5000, {0x20, 0x00, 0x90, 0xF2});
  m.load(0x9000, {0xA9, 0x01, 0xEA, 0x60});  // LDA #1; NOP; RTS = 10 cycles
  m.set(0x5000, 0, 0, 0, 0);
  EXPECT_EQ(nes6502_execute(29829), 16);
  EXPECT_EQ(m.regs().pc_reg, 0x5004u);
  EXPECT_EQ(m.regs().a_reg, 1);
  // A budget of 0 or less runs nothing.
  EXPECT_EQ(nes6502_execute(0), 0);
  EXPECT_EQ(nes6502_execute(-5), 0);
}

TEST(Nes6502, DmaStallsCarryAcrossRuns) {
  Machine m;
  m.load(0x8000, {0xEA, 0xEA, 0xEA, 0xEA});
  m.set(0x8000, 0, 0, 0, 0);
  nes6502_setdma(10);
  const std::uint32_t before = nes6502_getcycles(false);
  EXPECT_EQ(nes6502_execute(4), 4);
  EXPECT_EQ(m.regs().dma_cycles, 6);
  EXPECT_EQ(m.regs().pc_reg, 0x8000u);
  EXPECT_EQ(nes6502_getcycles(false) - before, 4u);
  // The remaining 6 stall cycles, then one NOP.
  EXPECT_EQ(nes6502_execute(7), 8);
  EXPECT_EQ(m.regs().dma_cycles, 0);
  EXPECT_EQ(m.regs().pc_reg, 0x8001u);
  EXPECT_EQ(nes6502_getcycles(true) - before, 12u);
  EXPECT_EQ(nes6502_getcycles(false), 0u);
}

TEST(Nes6502, PagesWithoutMemoryReadZeroAndIgnoreWrites) {
  nes6502_init();
  std::vector<std::uint8_t> ram(4096, 0), code(4096, 0);
  nes6502_context c{};
  c.mem_page[0] = ram.data();
  c.mem_page[8] = code.data();
  c.pc_reg = 0x8000;
  c.s_reg = 0xFF;
  // LDA 0x3000; STA 0x3000; LDA 0x3000; then the fetch runs into page 9 (no memory): BRK
  // at 0x9000 jumps through a zero vector to 0x0000, where RAM holds zeros too.
  const std::uint8_t program[] = {0xA9, 0x55, 0x8D, 0x00, 0x30, 0xAD, 0x00, 0x30};
  std::memcpy(code.data(), program, sizeof program);
  nes6502_setcontext(&c);
  nes6502_execute(8);
  nes6502_context r{};
  nes6502_getcontext(&r);
  EXPECT_EQ(r.a_reg, 0);
  EXPECT_EQ(nes6502_getbyte(0x3000), 0);
  EXPECT_EQ(nes6502_getbyte(0x8001), 0x55);
}

// The memory that a write to 0x5FF8 maps at 0xA000 while the code there runs.
std::uint8_t *g_switched_bank;

void switch_bank(std::uint32_t, std::uint8_t) {
  nes6502_context c{};
  nes6502_getcontext(&c);
  c.mem_page[10] = g_switched_bank;
  nes6502_setcontext(&c);
}

TEST(Nes6502, CodeRunsAcrossPagesApartInMemoryAndABankSwitchOfItsOwnPage) {
  nes6502_init();
  std::vector<std::vector<std::uint8_t>> pages(7, std::vector<std::uint8_t>(4096, 0));
  std::vector<std::uint8_t> &ram = pages[0], &p8 = pages[1], &p9 = pages[2], &p10 = pages[3],
                            &p11 = pages[4], &p12 = pages[5], &bank = pages[6];
  const nes6502_memwrite writes[] = {{0x5FF8, 0x5FF8, switch_bank}, {kNes6502TableEnd, 0, nullptr}};
  g_switched_bank = bank.data();
  auto put = [](std::vector<std::uint8_t> &page, int at, std::initializer_list<int> bytes) {
    for (int b : bytes)
      page[std::size_t(at++)] = std::uint8_t(b);
  };
  // LDA #$11; LDX #$22 split over pages 8 and 9; BNE back into page 8 (4 cycles).
  put(p8, 0xFFD, {0xA9, 0x11, 0xA2});
  put(p9, 0x000, {0x22, 0xD0, 0xED});
  // LDY #$33; JMP $9FFD: NOP at the end of page 9, then JMP $A010 split over pages 9 and 10.
  put(p8, 0xFF0, {0xA0, 0x33, 0x4C, 0xFD, 0x9F});
  put(p9, 0xFFD, {0xEA, 0x4C, 0x10});
  put(p10, 0x000, {0xA0});
  // STA $5FF8 maps |bank| at 0xA000: the next instruction comes from it, not INY; halt.
  put(p10, 0x010, {0x8D, 0xF8, 0x5F, 0xC8, 0xF2});
  // JMP $AFFD; INX; BNE +1 from the end of the page into page 11 (3 cycles: no crossing from
  // the next instruction's address), past a halt.
  put(bank, 0x013, {0x4C, 0xFD, 0xAF});
  put(bank, 0xFFD, {0xE8, 0xD0, 0x01});
  put(p11, 0x000, {0xF2});
  // JMP $BFFF; INX on the last byte of the page, then the halt on page 12.
  put(p11, 0x001, {0x4C, 0xFF, 0xBF});
  put(p11, 0xFFF, {0xE8});
  put(p12, 0x000, {0xF2});

  nes6502_context c{};
  c.mem_page[0] = ram.data();
  c.mem_page[8] = p8.data();
  c.mem_page[9] = p9.data();
  c.mem_page[10] = p10.data();
  c.mem_page[11] = p11.data();
  c.mem_page[12] = p12.data();
  c.write_handler = writes;
  c.pc_reg = 0x8FFD;
  c.s_reg = 0xFF;
  nes6502_setcontext(&c);
  EXPECT_EQ(nes6502_execute(1000), 2 + 2 + 4 + 2 + 3 + 2 + 3 + 4 + 3 + 2 + 3 + 3 + 2);
  nes6502_context r{};
  nes6502_getcontext(&r);
  EXPECT_EQ(r.pc_reg, 0xC001u);
  EXPECT_EQ(r.a_reg, 0x11);
  EXPECT_EQ(r.x_reg, 0x24);
  EXPECT_EQ(r.y_reg, 0x33);
}

}  // namespace
}  // namespace pmf::nsf::test
