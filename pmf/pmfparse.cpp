// Pipeline descriptions: the public entry points, from text to tree to graph.

#include <pmf/pmfparse.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfbin.h>
#include <pmf/pmfghostpad.h>
#include <pmf/pmfparsebuild_private.h>
#include <pmf/pmfparsetree_private.h>

#include <string>

G_DEFINE_QUARK(pmf - parse - error - quark, pmf_parse_error)

namespace {

using pmf::detail::parse::GraphBuilder;
using pmf::detail::parse::Item;
using ElementRef = pmf::ObjectRef<PmfElement>;

// Gives |element| back to a C caller as a floating reference, as a new element would be.
PmfElement *hand_out_floating(ElementRef element) {
  PmfElement *out = element.release();
  if (out)
    g_object_force_floating(G_OBJECT(out));
  return out;
}

// Adds a ghost pad |name| to |bin| for an unlinked pad of |direction| inside it, if any.
void ghost_unlinked_pad(PmfBin *bin, PmfPadDirection direction, const gchar *name) {
  pmf::ObjectRef<PmfPad> pad(pmf::kAdopt, pmf_bin_find_unlinked_pad(bin, direction));
  if (pad)
    pmf_element_add_pad(PMF_ELEMENT(bin), pmf_ghost_pad_new(name, pad.get()));
}

// Whether |arg| of an argument vector is a property assignment ("name=value") or a URI
// ("scheme://..."), which stay one word when they hold spaces.
bool is_one_word(const gchar *arg) {
  const gchar *c = arg;
  if (!g_ascii_isalnum(*c) && *c != '_')
    return false;
  while (g_ascii_isalnum(*c) || *c == '_' || *c == '-' || *c == '%')
    c++;
  if (*c == '=')
    return true;
  c = arg;
  while (g_ascii_isalnum(*c) || *c == '+' || *c == '-' || *c == '.')
    c++;
  return g_ascii_isalpha(*arg) && g_str_has_prefix(c, "://");
}

}  // namespace

PmfParseContext *pmf_parse_context_new(void) {
  return new PmfParseContext;
}

void pmf_parse_context_free(PmfParseContext *context) {
  delete context;
}

gchar **pmf_parse_context_get_missing_elements(PmfParseContext *context) {
  g_return_val_if_fail(context != nullptr, nullptr);
  if (context->missing_elements.empty())
    return nullptr;
  GStrvBuilder *builder = g_strv_builder_new();
  for (const std::string &name : context->missing_elements)
    g_strv_builder_add(builder, name.c_str());
  gchar **names = g_strv_builder_end(builder);
  g_strv_builder_unref(builder);
  return names;
}

PmfElement *pmf_parse_launch_full(const gchar *pipeline_description, PmfParseContext *context,
                                  PmfParseFlags flags, GError **error) {
  g_return_val_if_fail(pipeline_description != nullptr, nullptr);
  g_return_val_if_fail(error == nullptr || *error == nullptr, nullptr);

  std::optional<Item> tree = pmf::detail::parse::parse_description(pipeline_description, error);
  if (!tree)
    return nullptr;
  GraphBuilder builder(context, error);
  ElementRef element = builder.build(*tree);
  if (builder.failed() && (flags & PMF_PARSE_FLAG_FATAL_ERRORS))
    return nullptr;
  return hand_out_floating(std::move(element));
}

PmfElement *pmf_parse_launch(const gchar *pipeline_description, GError **error) {
  return pmf_parse_launch_full(pipeline_description, nullptr, PMF_PARSE_FLAG_NONE, error);
}

PmfElement *pmf_parse_launchv(const gchar **argv, GError **error) {
  g_return_val_if_fail(argv != nullptr, nullptr);
  // Joined with spaces. A property assignment or a URI is one word whatever it holds, so its
  // spaces are escaped ("location=My Music.ogg"); the spaces of any other argument separate
  // words as in a description typed whole ("fakesrc ! fakesink" as one argument).
  std::string description;
  for (const gchar **arg = argv; *arg; arg++) {
    if (arg != argv)
      description += ' ';
    const bool one_word = is_one_word(*arg);
    for (const gchar *c = *arg; *c; c++) {
      if (one_word && g_ascii_isspace(*c))
        description += '\\';
      description += *c;
    }
  }
  return pmf_parse_launch(description.c_str(), error);
}

PmfElement *pmf_parse_bin_from_description(const gchar *bin_description,
                                           gboolean ghost_unlinked_pads, GError **err) {
  g_return_val_if_fail(bin_description != nullptr, nullptr);
  g_return_val_if_fail(err == nullptr || *err == nullptr, nullptr);

  std::optional<Item> tree = pmf::detail::parse::parse_description(bin_description, err);
  if (!tree)
    return nullptr;
  PmfElement *new_bin = pmf_bin_new(nullptr);
  pmf_object_ref_sink(new_bin);
  ElementRef bin(pmf::kAdopt, new_bin);
  GraphBuilder(nullptr, err).build_into(PMF_BIN(new_bin), *tree);
  if (ghost_unlinked_pads) {
    ghost_unlinked_pad(PMF_BIN(new_bin), PMF_PAD_SRC, "src");
    ghost_unlinked_pad(PMF_BIN(new_bin), PMF_PAD_SINK, "sink");
  }
  return hand_out_floating(std::move(bin));
}
