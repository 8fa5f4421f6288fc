// app-buffer-roundtrip: ten buffers of application memory pushed through appsrc, identity and
// appsink, and pulled out again; each buffer's memory goes back to the application when the
// buffer is freed.

#include <pmf/app/pmfappbuffer.h>
#include <pmf/app/pmfappsink.h>
#include <pmf/app/pmfappsrc.h>
#include <pmf/pmf.h>

#include <cstdlib>
#include <cstring>

namespace {

struct App {
  PmfElement *pipe;
  PmfElement *src;
  PmfElement *id;
  PmfElement *sink;
};

App s_app;

// Release callback for the buffers: priv is the block that main got from malloc, so free is its
// matching call.
void dont_eat_my_chicken_wings(void *priv) {
  g_print("freeing buffer for pointer %p\n", priv);
  free(priv);
}

}  // namespace

int main(int argc, char *argv[]) {
  App *app = &s_app;
  pmf_init(&argc, &argv);

  app->pipe = pmf_pipeline_new(nullptr);
  g_assert(app->pipe);
  app->src = pmf_element_factory_make("appsrc", nullptr);
  g_assert(app->src);
  pmf_bin_add(PMF_BIN(app->pipe), app->src);
  app->id = pmf_element_factory_make("identity", nullptr);
  g_assert(app->id);
  pmf_bin_add(PMF_BIN(app->pipe), app->id);
  app->sink = pmf_element_factory_make("appsink", nullptr);
  g_assert(app->sink);
  pmf_bin_add(PMF_BIN(app->pipe), app->sink);

  pmf_element_link(app->src, app->id);
  pmf_element_link(app->id, app->sink);
  pmf_element_set_state(app->pipe, PMF_STATE_PLAYING);

  for (int i = 0; i < 10; ++i) {
    void *data = malloc(100);
    memset(data, i, 100);
    // The block is passed twice, first as the buffer's memory and then as the argument for the
    // callback. After the push, main neither frees the block nor drops the buffer, as both have
    // been handed on.
    PmfBuffer *buffer = pmf_app_buffer_new(data, 100, dont_eat_my_chicken_wings, data);
    g_print("%d: creating buffer for pointer %p, %p\n", i, data, static_cast<void *>(buffer));
    pmf_app_src_push_buffer(PMF_APP_SRC(app->src), buffer);
  }
  // Marks the end of the input. Without it the sink would not reach end of stream and the loop
  // below would not finish.
  pmf_app_src_end_of_stream(PMF_APP_SRC(app->src));

  while (!pmf_app_sink_is_eos(PMF_APP_SINK(app->sink))) {
    // The pull can come back empty when the stream ends while it waits, hence the null check
    // before the reference is dropped.
    PmfBuffer *buffer = pmf_app_sink_pull_buffer(PMF_APP_SINK(app->sink));
    g_print("retrieved buffer %p\n", static_cast<void *>(buffer));
    if (buffer)
      pmf_buffer_unref(buffer);
  }

  pmf_element_set_state(app->pipe, PMF_STATE_NULL);
  pmf_object_unref(app->pipe);
  return 0;
}
