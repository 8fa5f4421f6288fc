// Loads the DeckLink driver library once and resolves its iterator factory by name.
#include <dlfcn.h>
#include <pthread.h>

#include "plugins-teskor/sys/decklink/decklinkapi.h"

namespace pmf::decklink {

namespace {

pthread_once_t once = PTHREAD_ONCE_INIT;
IteratorFactory factory = nullptr;

void load_driver() {
  void *library = dlopen(kDriverLibrary, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr)
    return;
  factory = reinterpret_cast<IteratorFactory>(dlsym(library, kIteratorFactoryName));
}

}  // namespace

IDeckLinkIterator *CreateDeckLinkIteratorInstance() {
  pthread_once(&once, load_driver);
  return factory != nullptr ? factory() : nullptr;
}

}  // namespace pmf::decklink
