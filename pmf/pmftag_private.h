// The tag registry as the tag-list code sees it. Internal to the core.
#pragma once

#include <pmf/pmftaglist.h>

namespace pmf::detail {

// What is known about one registered tag. Entries are never changed or removed once
// registered, so a pointer to one stays valid for the life of the process.
struct TagInfo {
  GQuark name;
  PmfTagFlag flag;
  GType type;
  const gchar *nick;
  const gchar *blurb;
  PmfTagMergeFunc merge;  // nullptr: the tag holds one value at most
};

// The registered tag |name|, or nullptr. Any thread.
const TagInfo *lookup_tag(const gchar *name);
const TagInfo *lookup_tag(GQuark name);

// Registers the standard tags (pmfstandardtags.cpp).
void register_standard_tags();

// Registers the tag types and the standard tags. Called once at start-up.
void init_tags();

}  // namespace pmf::detail
