// PmfPushSrc: the base source whose create ignores offset and size, in push mode only.

#include <pmf/base/pmfpushsrc.h>

G_DEFINE_TYPE(PmfPushSrc, pmf_push_src, PMF_TYPE_BASE_SRC)

namespace {

PmfFlowReturn create(PmfBaseSrc *src, guint64, guint, PmfBuffer **buf) noexcept {
  PmfPushSrcClass *klass = PMF_PUSH_SRC_GET_CLASS(src);
  if (!klass->create)
    return PMF_FLOW_ERROR;
  return klass->create(PMF_PUSH_SRC(src), buf);
}

gboolean check_get_range(PmfBaseSrc *) noexcept {
  return FALSE;
}

}  // namespace

static void pmf_push_src_class_init(PmfPushSrcClass *klass) {
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->create = create;
  base_class->check_get_range = check_get_range;
}

static void pmf_push_src_init(PmfPushSrc *) {}
