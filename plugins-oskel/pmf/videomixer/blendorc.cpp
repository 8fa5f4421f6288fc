// The constant-alpha blend of the video mixer, built with Orc on its first call.
#include "plugins-oskel/pmf/videomixer/blendorc.h"

#include <atomic>

namespace {

// The program, built once under Orc's once-mutex; |built| tells, with acquire and release
// order, that |program| is ready to run.
std::atomic<bool> built{false};
OrcProgram *program = nullptr;

OrcProgram *build_program() {
  orc_init();
  OrcProgram *p = orc_program_new();
  orc_program_set_name(p, "orc_blend_u8");
  orc_program_set_backup_function(p, _backup_orc_blend_u8);
  orc_program_add_destination(p, 1, "d1");
  orc_program_add_source(p, 1, "s1");
  orc_program_add_parameter(p, 2, "p1");
  orc_program_add_parameter(p, 2, "p2");
  orc_program_add_temporary(p, 2, "t1");
  orc_program_add_temporary(p, 2, "t2");
  // t1 = s1 * p1 + d1 * p2 (p2 = 255 - p1), then divided by 255, rounded.
  orc_program_append_2(p, "convubw", 0, ORC_VAR_T1, ORC_VAR_S1, ORC_VAR_D1, ORC_VAR_D1);
  orc_program_append_2(p, "mullw", 0, ORC_VAR_T1, ORC_VAR_T1, ORC_VAR_P1, ORC_VAR_D1);
  orc_program_append_2(p, "convubw", 0, ORC_VAR_T2, ORC_VAR_D1, ORC_VAR_D1, ORC_VAR_D1);
  orc_program_append_2(p, "mullw", 0, ORC_VAR_T2, ORC_VAR_T2, ORC_VAR_P2, ORC_VAR_D1);
  orc_program_append_2(p, "addw", 0, ORC_VAR_T1, ORC_VAR_T1, ORC_VAR_T2, ORC_VAR_D1);
  orc_program_append_2(p, "div255w", 0, ORC_VAR_T1, ORC_VAR_T1, ORC_VAR_D1, ORC_VAR_D1);
  orc_program_append_2(p, "convwb", 0, ORC_VAR_D1, ORC_VAR_T1, ORC_VAR_D1, ORC_VAR_D1);
  orc_program_compile(p);
  return p;
}

}  // namespace

void _backup_orc_blend_u8(OrcExecutor *ex) {
  auto *d1 = static_cast<guint8 *>(ex->arrays[ORC_VAR_D1]);
  const auto *s1 = static_cast<const guint8 *>(ex->arrays[ORC_VAR_S1]);
  const int p1 = ex->params[ORC_VAR_P1], p2 = ex->params[ORC_VAR_P2];
  for (int i = 0; i < ex->n; ++i) {
    const unsigned v = unsigned(s1[i] * p1 + d1[i] * p2) + 128;
    d1[i] = guint8((v + (v >> 8)) >> 8);
  }
}

void orc_blend_u8(guint8 *d1, const guint8 *s1, int p1, int n) {
  if (!built.load(std::memory_order_acquire)) {
    orc_once_mutex_lock();
    if (!built.load(std::memory_order_relaxed)) {
      program = build_program();
      built.store(true, std::memory_order_release);
    }
    orc_once_mutex_unlock();
  }
  // Only the fields the program reads, as Orc's own generated callers set them: clearing the
  // whole executor (over a kilobyte) would cost more than blending a row.
  OrcExecutor ex;
  ex.program = program;
  ex.n = n;
  ex.arrays[ORC_VAR_D1] = d1;
  ex.arrays[ORC_VAR_S1] = const_cast<guint8 *>(s1);
  ex.params[ORC_VAR_P1] = p1;
  ex.params[ORC_VAR_P2] = 255 - p1;
  auto exec = reinterpret_cast<OrcExecutorFunc>(program->code_exec);
  if (!exec)
    exec = _backup_orc_blend_u8;
  exec(&ex);
}
