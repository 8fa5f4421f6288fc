// libpmfxvstandin.so: the libXv stand-in of tests/support/pmf_xv_standin.h for programs that
// are not ours, loaded with LD_PRELOAD, scripted by the environment:
//
//   PMF_XVSTANDIN_ADAPTORS=NAME:PORT:FOURCC,FOURCC;NAME:PORT   image adaptors with their
//                                        formats; one without formats is a video adaptor
//   PMF_XVSTANDIN_NO_EXTENSION=1         XvQueryExtension fails
//   PMF_XVSTANDIN_RECORD=/path/file      the bytes of every image put are appended to it
#include <glib.h>

#include <cstdlib>
#include <string>

#include "tests/support/pmf_xv_standin.h"

namespace {

int fourcc_of(const gchar *code) {
  int value = 0;
  for (int i = 0; i < 4 && code[i]; ++i)
    value |= static_cast<unsigned char>(code[i]) << (8 * i);
  return value;
}

pmf::test::xv::Adaptor adaptor_of(const gchar *text) {
  gchar **fields = g_strsplit(text, ":", 3);
  pmf::test::xv::Adaptor adaptor{fields[0] ? fields[0] : "", 0};
  if (fields[0] && fields[1])
    adaptor.base_id = std::strtoul(fields[1], nullptr, 0);
  if (fields[0] && fields[1] && fields[2] && *fields[2]) {
    adaptor.image = true;
    gchar **codes = g_strsplit(fields[2], ",", -1);
    for (gchar **code = codes; *code; ++code)
      adaptor.formats.push_back(fourcc_of(*code));
    g_strfreev(codes);
  }
  g_strfreev(fields);
  return adaptor;
}

[[gnu::constructor]] void read_script() {
  std::lock_guard guard(pmf::test::xv::lock());
  pmf::test::xv::Script &script = pmf::test::xv::script();
  if (const gchar *adaptors = g_getenv("PMF_XVSTANDIN_ADAPTORS")) {
    gchar **entries = g_strsplit(adaptors, ";", -1);
    for (gchar **entry = entries; *entry; ++entry)
      if (**entry)
        script.adaptors.push_back(adaptor_of(*entry));
    g_strfreev(entries);
  }
  script.extension = g_strcmp0(g_getenv("PMF_XVSTANDIN_NO_EXTENSION"), "1") != 0;
  if (const gchar *record = g_getenv("PMF_XVSTANDIN_RECORD"))
    script.record_path = record;
}

}  // namespace
