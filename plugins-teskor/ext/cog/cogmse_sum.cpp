// Sums of squared differences for cogmse: a run-time Orc program, or C where it does not compile.
#include "plugins-teskor/ext/cog/cogmse_sum.h"

#include <orc/orc.h>
#include <pmf/pmf.h>

#include <mutex>

#include "plugins-teskor/ext/cog/cogutils.h"

#define PMF_CAT_DEFAULT cog_debug

namespace pmf::cog {
namespace {

// The program, or nullptr when it did not compile. Built once, by the first caller.
OrcProgram *sum_program() {
  static std::once_flag once;
  static OrcProgram *program = nullptr;
  std::call_once(once, [] {
    orc_init();
    OrcProgram *p = orc_program_new_ass(4, 1, 1);
    orc_program_set_name(p, "sum_square_diff_u8");
    orc_program_add_temporary(p, 2, "t1");
    orc_program_add_temporary(p, 2, "t2");
    orc_program_add_temporary(p, 4, "t3");
    orc_program_append_str(p, "convubw", "t1", "s1", nullptr);
    orc_program_append_str(p, "convubw", "t2", "s2", nullptr);
    orc_program_append_str(p, "subw", "t1", "t1", "t2");
    orc_program_append_str(p, "mullw", "t1", "t1", "t1");
    orc_program_append_str(p, "convuwl", "t3", "t1", nullptr);
    orc_program_append_str(p, "accl", "a1", "t3", nullptr);
    const OrcCompileResult result = orc_program_compile(p);
    if (ORC_COMPILE_RESULT_IS_SUCCESSFUL(result)) {
      program = p;
    } else {
      // Every line is then summed in C: counting it 0 would report identical streams.
      PMF_ERROR("Orc compiler failure");
      orc_program_free(p);
    }
  });
  return program;
}

}  // namespace

double cog_frame_component_squared_error(const CogFrameData *a, const CogFrameData *b) {
  g_return_val_if_fail(a->width == b->width, 0.0);
  g_return_val_if_fail(a->height == b->height, 0.0);
  OrcProgram *program = sum_program();
  double sum = 0;
  for (int j = 0; j < a->height; j++) {
    const guint8 *la = COG_FRAME_DATA_GET_LINE(a, j);
    const guint8 *lb = COG_FRAME_DATA_GET_LINE(b, j);
    if (program != nullptr && a->width > 0) {
      OrcExecutor *ex = orc_executor_new(program);
      orc_executor_set_n(ex, a->width);
      orc_executor_set_array_str(ex, "s1", const_cast<guint8 *>(la));
      orc_executor_set_array_str(ex, "s2", const_cast<guint8 *>(lb));
      orc_executor_run(ex);
      sum += static_cast<guint32>(orc_executor_get_accumulator(ex, ORC_VAR_A1));
      orc_executor_free(ex);
    } else {
      guint64 line = 0;
      for (int x = 0; x < a->width; x++) {
        const int d = la[x] - lb[x];
        line += static_cast<guint64>(d * d);
      }
      sum += static_cast<double>(line);
    }
  }
  return sum;
}

}  // namespace pmf::cog
