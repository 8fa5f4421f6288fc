// "pushfilesrc": a file source that only pushes.

#include "plugins-oskel/pmf/debug/pmfpushfilesrc.h"

#include <pmf/cxx/ref.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_push_file_src_debug);
#define PMF_CAT_DEFAULT pmf_push_file_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject property ids start at 1, so PROP_0 only holds the zero place and is never installed.
enum { PROP_0, PROP_LOCATION };

// uri_set_uri uses the size of this array as well as its text, so it must stay an array; as a
// pointer, sizeof would give the pointer's size.
constexpr char kProtocol[] = "pushfile";

// Declared ahead because the type definition below names it, while its body needs the callbacks
// that come after that definition.
void uri_handler_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfPushFileSrc, pmf_push_file_src, PMF_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))

namespace {

// Downstream is told that the source cannot be pulled from. Any thread.
gboolean src_checkgetrange(PmfPad *) noexcept {
  // This answer is what makes the element push-only. The file source inside may well support pull
  // mode, but downstream asks the ghost pad and so falls back to push.
  return FALSE;
}

PmfURIType uri_get_type() noexcept {
  return PMF_URI_SRC;
}

gchar **uri_get_protocols() noexcept {
  // The list ends with a null pointer and is static, so the pointer handed out stays valid and the
  // caller must not free it. The cast only drops const to fit the interface's signature.
  static const gchar *protocols[] = {kProtocol, nullptr};
  return const_cast<gchar **>(protocols);
}

// The file's URI with "push" before it. The string is interned: it outlives any later change.
const gchar *uri_get_uri(PmfURIHandler *handler) noexcept {
  PmfPushFileSrc *src = PMF_PUSH_FILE_SRC(handler);
  if (src->filesrc == nullptr)
    return nullptr;
  const gchar *file_uri = pmf_uri_handler_get_uri(PMF_URI_HANDLER(src->filesrc));
  if (file_uri == nullptr)
    return nullptr;
  const pmf::GCharPtr uri(g_strconcat("push", file_uri, nullptr));
  return g_intern_string(uri.get());
}

// "pushfile://..." names the file that "file://..." does.
gboolean uri_set_uri(PmfURIHandler *handler, const gchar *uri) noexcept {
  PmfPushFileSrc *src = PMF_PUSH_FILE_SRC(handler);
  // The protocol must match before the offset below is applied, since that offset assumes the URI
  // starts with kProtocol.
  if (src->filesrc == nullptr || !pmf_uri_has_protocol(uri, kProtocol))
    return FALSE;
  const pmf::GCharPtr file_uri(g_strconcat("file", uri + sizeof(kProtocol) - 1, nullptr));
  if (!pmf_uri_handler_set_uri(PMF_URI_HANDLER(src->filesrc), file_uri.get())) {
    PMF_WARNING_OBJECT(src, "URI refused: %s", uri);
    return FALSE;
  }
  // The child changed its own "location"; listeners on this element hear of it only through this
  // explicit notification.
  g_object_notify(G_OBJECT(src), "location");
  return TRUE;
}

void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = uri_get_type;
  iface->get_protocols = uri_get_protocols;
  iface->get_uri = uri_get_uri;
  iface->set_uri = uri_set_uri;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfPushFileSrc *src = PMF_PUSH_FILE_SRC(object);
  switch (prop_id) {
    // The path is kept in the child alone, so there is no second copy to fall out of step. Without
    // a child the value is dropped.
    case PROP_LOCATION:
      if (src->filesrc != nullptr)
        g_object_set_property(G_OBJECT(src->filesrc), "location", value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPushFileSrc *src = PMF_PUSH_FILE_SRC(object);
  switch (prop_id) {
    case PROP_LOCATION:
      // Without a child the value stays as the caller initialised it.
      if (src->filesrc != nullptr)
        g_object_get_property(G_OBJECT(src->filesrc), "location", value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_push_file_src_class_init(PmfPushFileSrcClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location", "Location of the file to read", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Push File Source", "Testing",
      "Implements pushfile:// URI-handler for push-based file access", "Plumora developers");
}

static void pmf_push_file_src_init(PmfPushFileSrc *src) {
  // The factory returns NULL when the element is not available, and the other methods therefore
  // test the field before each use.
  src->filesrc = pmf_element_factory_make("filesrc", "filesrc");
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(src), "src");
  if (src->filesrc != nullptr) {
    pmf_bin_add(PMF_BIN(src), src->filesrc);
    // pmf_element_get_static_pad returns a reference of its own; adopting it releases that
    // reference at the end of the block, once the ghost pad has its target.
    pmf::ObjectRef<PmfPad> target(pmf::kAdopt, pmf_element_get_static_pad(src->filesrc, "src"));
    src->srcpad = pmf_ghost_pad_new_from_template("src", target.get(), templ);
  } else {
    PMF_ERROR_OBJECT(src, "no \"filesrc\" element: nothing to read with");
    // The element still gets its "src" pad, as its template promises, but with nothing behind it.
    src->srcpad = pmf_ghost_pad_new_no_target_from_template("src", templ);
  }
  pmf_pad_set_checkgetrange_function(src->srcpad, src_checkgetrange);
  pmf_element_add_pad(PMF_ELEMENT(src), src->srcpad);
}
