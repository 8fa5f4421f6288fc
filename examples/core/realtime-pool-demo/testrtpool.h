/* TestRTPool: a task pool whose jobs run on POSIX threads with real-time round-robin
 * scheduling at priority 50. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _TestRTPool TestRTPool;
typedef struct _TestRTPoolClass TestRTPoolClass;

#define TEST_TYPE_RT_POOL (test_rt_pool_get_type())
#define TEST_RT_POOL(pool) (G_TYPE_CHECK_INSTANCE_CAST((pool), TEST_TYPE_RT_POOL, TestRTPool))

struct _TestRTPool {
  PmfTaskPool object;
};

struct _TestRTPoolClass {
  PmfTaskPoolClass parent_class;
};

GType test_rt_pool_get_type(void);

/* A new pool (transfer full). */
PmfTaskPool *test_rt_pool_new(void);

G_END_DECLS
