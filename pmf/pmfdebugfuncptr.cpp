// Names of function pointers for the log: registered names, else the dynamic linker's symbol
// name, else the address.

#include <pmf/pmfinfo.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <unordered_map>

#include <dlfcn.h>

namespace {

struct FunctionNames {
  // Guards names.
  pmf::Mutex lock;
  // Interned strings, so that a name handed out stays valid when the entry changes.
  std::unordered_map<PmfDebugFuncPtr, const gchar *> names PMF_GUARDED_BY(lock);
};

FunctionNames &function_names() {
  static FunctionNames *instance = new FunctionNames();
  return *instance;
}

// The name the dynamic linker has for |func| when its symbol starts exactly there, else its
// address.
const gchar *lookup_name(PmfDebugFuncPtr func) {
  Dl_info info;
  const void *address = reinterpret_cast<const void *>(func);
  if (dladdr(address, &info) && info.dli_sname && info.dli_saddr == address)
    return g_intern_string(info.dli_sname);
  pmf::GCharPtr text(g_strdup_printf("%p", address));
  return g_intern_string(text.get());
}

}  // namespace

void _pmf_debug_register_funcptr(PmfDebugFuncPtr func, const gchar *name) {
  g_return_if_fail(func != nullptr);
  g_return_if_fail(name != nullptr);
  FunctionNames &registry = function_names();
  const gchar *interned = g_intern_string(name);
  pmf::MutexGuard guard(&registry.lock);
  registry.names[func] = interned;
}

const gchar *_pmf_debug_nameof_funcptr(PmfDebugFuncPtr func) {
  if (!func)
    return "(NULL)";
  FunctionNames &registry = function_names();
  {
    pmf::MutexGuard guard(&registry.lock);
    if (auto found = registry.names.find(func); found != registry.names.end())
      return found->second;
  }
  const gchar *name = lookup_name(func);
  pmf::MutexGuard guard(&registry.lock);
  return registry.names.try_emplace(func, name).first->second;
}
