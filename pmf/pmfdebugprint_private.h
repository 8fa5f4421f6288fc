// Text forms of the pointers that log formats print with "%P" and "%Q", and the formatter
// that expands them.
//
// The type that owns a record registers, from its init function, a printer that recognises
// its own pointers and returns NULL for anything else. Printers are tried in the order of
// registration; pointers no printer claims get the fallbacks of the debug log: objects print
// their path, other type instances their type name and address.
//
// A printer may be handed a type instance (its first member is the class pointer) or a record
// whose first member is its boxed GType (structures, caps). Telling them apart needs care,
// since checking an instance type reads through the class pointer: a printer checks its
// pointer with ptr_is_record_of or ptr_is_instance_of below, never with the bare GObject
// macros.
#pragma once

#include <pmf/pmfsegment.h>

#include <glib-object.h>

#include <cstdarg>

namespace pmf::detail {

// Returns a new string (g_free) when |ptr| is of the printer's type, NULL otherwise.
using PtrPrinter = gchar *(*)(gconstpointer ptr);

// Adds |printer| after the ones registered before. Any thread; normally at start-up.
void register_ptr_printer(PtrPrinter printer);

// Registers the printers of the core's records that the debug log itself provides. Called
// once at start-up.
void register_core_printers();

// True when |ptr| is a record whose first member is |type|. Safe for any readable pointer.
bool ptr_is_record_of(gconstpointer ptr, GType type);

// True when |ptr| is an instance of |type| or of a subtype; false for records whose first
// member is a boxed GType. |ptr| must be one of the two.
bool ptr_is_instance_of(gconstpointer ptr, GType type);

// The text form of |ptr| ("(NULL)" for NULL), as "%P" prints it (transfer full).
gchar *print_pointer(gconstpointer ptr);

// The text form of |segment| ("(NULL)" for NULL), as "%Q" prints it (transfer full).
gchar *print_segment(const PmfSegment *segment);

// Formats like g_strdup_vprintf, also expanding "%P" and "%Q" (transfer full). |args| is
// left unread: the formatter reads a copy.
gchar *format_debug_message(const gchar *format, va_list args);

}  // namespace pmf::detail
