// Text forms of the records the log prints with "%P" and "%Q".

#include <pmf/pmfdebugprint_private.h>

#include <pmf/pmfclocktime.h>
#include <pmf/pmfformat.h>
#include <pmf/pmfobject.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pmf::detail {
namespace {

struct Printers {
  // Guards list. Printing copies the list and calls the printers without the lock, since a
  // printer may log.
  pmf::Mutex lock;
  std::vector<PtrPrinter> list PMF_GUARDED_BY(lock);
};

Printers &printers() {
  static Printers *instance = new Printers();
  return *instance;
}

std::vector<PtrPrinter> current_printers() {
  Printers &registry = printers();
  MutexGuard guard(&registry.lock);
  return registry.list;
}

// The boxed GType that |ptr| starts with, or 0 when its first member is no boxed type (type
// instances start with their class pointer, which never equals a GType). Compares numbers
// only, so it is safe for any readable pointer.
GType leading_boxed_type(gconstpointer ptr) {
  const GType first = *static_cast<const GType *>(ptr);
  guint count = 0;
  GType *boxed = g_type_children(G_TYPE_BOXED, &count);
  const bool found = std::find(boxed, boxed + count, first) != boxed + count;
  g_free(boxed);
  return found ? first : 0;
}

// Type name and address, for records and instances without a printer of their own.
gchar *print_type_and_address(GType type, gconstpointer ptr) {
  return g_strdup_printf("%s@%p", g_type_name(type), ptr);
}

// The object's path, "/pipeline0/bin/elem", read without the objects' locks: code logs
// while it holds its own object's lock, and taking it again would hang. A parented object
// cannot be renamed, so only an unparented object renamed during the call could be misread.
gchar *print_object_path(const PmfObject *object) {
  std::vector<const gchar *> names;
  for (const PmfObject *current = object; current; current = current->parent)
    names.push_back(current->name);
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    path.append("/").append(*name ? *name : "");
  return g_strdup(path.c_str());
}

gchar *print_fallback(gconstpointer ptr) {
  if (const GType record = leading_boxed_type(ptr))
    return print_type_and_address(record, ptr);
  auto *instance = static_cast<GTypeInstance *>(const_cast<gpointer>(ptr));
  if (G_TYPE_CHECK_INSTANCE_TYPE(instance, PMF_TYPE_OBJECT))
    return print_object_path(static_cast<const PmfObject *>(ptr));
  if (G_TYPE_CHECK_INSTANCE(instance))
    return print_type_and_address(G_TYPE_FROM_INSTANCE(instance), ptr);
  return g_strdup_printf("%p", ptr);
}

// A position of |segment| in its own format.
std::string print_position(const PmfSegment *segment, gint64 position) {
  GCharPtr text(segment->format == PMF_FORMAT_TIME
                    ? g_strdup_printf("%" PMF_TIME_FORMAT, PMF_TIME_ARGS(position))
                    : g_strdup_printf("%" G_GINT64_FORMAT, position));
  return text.get();
}

std::string print_rate(gdouble rate) {
  gchar text[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_formatd(text, sizeof text, "%f", rate);
}

}  // namespace

void register_ptr_printer(PtrPrinter printer) {
  g_return_if_fail(printer != nullptr);
  Printers &registry = printers();
  MutexGuard guard(&registry.lock);
  registry.list.push_back(printer);
}

bool ptr_is_record_of(gconstpointer ptr, GType type) {
  return ptr && *static_cast<const GType *>(ptr) == type;
}

bool ptr_is_instance_of(gconstpointer ptr, GType type) {
  if (!ptr || leading_boxed_type(ptr))
    return false;
  auto *instance = static_cast<GTypeInstance *>(const_cast<gpointer>(ptr));
  return G_TYPE_CHECK_INSTANCE_TYPE(instance, type);
}

gchar *print_pointer(gconstpointer ptr) {
  if (!ptr)
    return g_strdup("(NULL)");
  for (PtrPrinter printer : current_printers()) {
    if (gchar *text = printer(ptr))
      return text;
  }
  return print_fallback(ptr);
}

gchar *print_segment(const PmfSegment *segment) {
  if (!segment)
    return g_strdup("(NULL)");
  const gchar *format = pmf_format_get_name(segment->format);
  return g_strdup_printf(
      "%s segment start=%s, stop=%s, rate=%s, applied_rate=%s, flags=0x%02x, time=%s, "
      "accum=%s, last_stop=%s, duration=%s",
      format ? format : "unknown", print_position(segment, segment->start).c_str(),
      print_position(segment, segment->stop).c_str(), print_rate(segment->rate).c_str(),
      print_rate(segment->applied_rate).c_str(), static_cast<guint>(segment->flags),
      print_position(segment, segment->time).c_str(),
      print_position(segment, segment->accum).c_str(),
      print_position(segment, segment->last_stop).c_str(),
      print_position(segment, segment->duration).c_str());
}

}  // namespace pmf::detail
