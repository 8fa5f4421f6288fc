// The fill kernel of the box element, built with Orc on its first call.
#include "plugins-oskel/pmf/videobox/videoboxorc.h"

#include <atomic>

namespace {

// The program, built once under Orc's once-mutex; |built| tells, with acquire and release
// order, that |program| is ready to run.
std::atomic<bool> built{false};
OrcProgram *program = nullptr;
std::atomic<int> builds{0};

OrcProgram *build_program() {
  orc_init();
  OrcProgram *p = orc_program_new();
  orc_program_set_name(p, "orc_splat_u32");
  orc_program_set_backup_function(p, _backup_orc_splat_u32);
  orc_program_add_destination(p, 4, "d1");
  orc_program_add_parameter(p, 4, "p1");
  orc_program_append_2(p, "copyl", 0, ORC_VAR_D1, ORC_VAR_P1, ORC_VAR_D1, ORC_VAR_D1);
  orc_program_compile(p);
  builds.fetch_add(1, std::memory_order_relaxed);
  return p;
}

}  // namespace

void _backup_orc_splat_u32(OrcExecutor *ex) {
  auto *d1 = static_cast<guint32 *>(ex->arrays[ORC_VAR_D1]);
  const auto p1 = static_cast<guint32>(ex->params[ORC_VAR_P1]);
  for (int i = 0; i < ex->n; ++i)
    d1[i] = p1;
}

void orc_splat_u32(guint32 *d1, int p1, int n) {
  if (!built.load(std::memory_order_acquire)) {
    orc_once_mutex_lock();
    if (!built.load(std::memory_order_relaxed)) {
      program = build_program();
      built.store(true, std::memory_order_release);
    }
    orc_once_mutex_unlock();
  }
  OrcExecutor ex{};
  ex.program = program;
  ex.n = n;
  ex.arrays[ORC_VAR_D1] = d1;
  ex.params[ORC_VAR_P1] = p1;
  auto exec = reinterpret_cast<OrcExecutorFunc>(program->code_exec);
  if (!exec)
    exec = _backup_orc_splat_u32;
  exec(&ex);
}

namespace pmf::videobox {

int splat_program_builds() {
  return builds.load(std::memory_order_relaxed);
}

}  // namespace pmf::videobox
