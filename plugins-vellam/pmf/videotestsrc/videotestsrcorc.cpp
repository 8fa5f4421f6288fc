// The fill kernels of the video test source, built with Orc at module start-up.
#include "plugins-vellam/pmf/videotestsrc/videotestsrcorc.h"

#include <array>

namespace {

// One program per kernel, in the order of the kernels below. Written once by
// pmf_videotestsrc_orc_init, before any thread uses them; read-only afterwards.
enum Kernel { kSplatU8, kSplatS16, kSplatU16, kSplatU32, kKernels };
std::array<OrcProgram *, kKernels> programs{};

template <typename T>
void splat_backup(OrcExecutor *ex) {
  auto *d1 = static_cast<T *>(ex->arrays[ORC_VAR_D1]);
  const auto p1 = static_cast<T>(ex->params[ORC_VAR_P1]);
  for (int i = 0; i < ex->n; ++i)
    d1[i] = p1;
}

// A program "d1 = p1" over elements of |size| bytes with the copy instruction of that size.
OrcProgram *build_splat(const char *name, int size, const char *copy, OrcExecutorFunc backup) {
  OrcProgram *p = orc_program_new();
  orc_program_set_name(p, name);
  orc_program_set_backup_function(p, backup);
  orc_program_add_destination(p, size, "d1");
  orc_program_add_parameter(p, size, "p1");
  orc_program_append_2(p, copy, 0, ORC_VAR_D1, ORC_VAR_P1, ORC_VAR_D1, ORC_VAR_D1);
  orc_program_compile(p);
  return p;
}

// Runs |p| over n elements of |d1| with the parameter |p1|: its compiled code, or the backup
// when compilation failed.
void run(OrcProgram *p, void *d1, int p1, int n) {
  OrcExecutor ex{};
  ex.program = p;
  ex.n = n;
  ex.arrays[ORC_VAR_D1] = d1;
  ex.params[ORC_VAR_P1] = p1;
  auto exec = reinterpret_cast<OrcExecutorFunc>(p->code_exec);
  if (!exec)
    exec = reinterpret_cast<OrcExecutorFunc>(p->backup_func);
  exec(&ex);
}

}  // namespace

void _backup_pmf_orc_splat_u8(OrcExecutor *ex) {
  splat_backup<guint8>(ex);
}
void _backup_pmf_orc_splat_s16(OrcExecutor *ex) {
  splat_backup<gint16>(ex);
}
void _backup_pmf_orc_splat_u16(OrcExecutor *ex) {
  splat_backup<guint16>(ex);
}
void _backup_pmf_orc_splat_u32(OrcExecutor *ex) {
  splat_backup<guint32>(ex);
}

void pmf_videotestsrc_orc_init(void) {
  static gsize done = 0;
  if (!g_once_init_enter(&done))
    return;
  orc_init();
  programs[kSplatU8] = build_splat("pmf_orc_splat_u8", 1, "copyb", _backup_pmf_orc_splat_u8);
  programs[kSplatS16] = build_splat("pmf_orc_splat_s16", 2, "copyw", _backup_pmf_orc_splat_s16);
  programs[kSplatU16] = build_splat("pmf_orc_splat_u16", 2, "copyw", _backup_pmf_orc_splat_u16);
  programs[kSplatU32] = build_splat("pmf_orc_splat_u32", 4, "copyl", _backup_pmf_orc_splat_u32);
  g_once_init_leave(&done, 1);
}

void pmf_orc_splat_u8(guint8 *d1, int p1, int n) {
  run(programs[kSplatU8], d1, p1, n);
}
void pmf_orc_splat_s16(gint16 *d1, int p1, int n) {
  run(programs[kSplatS16], d1, p1, n);
}
void pmf_orc_splat_u16(guint16 *d1, int p1, int n) {
  run(programs[kSplatU16], d1, p1, n);
}
void pmf_orc_splat_u32(guint32 *d1, int p1, int n) {
  run(programs[kSplatU32], d1, p1, n);
}
