// The header metadata of an MXF file, resolved by instance UID: the tree under the preface as
// a structure (the "mxf-structure" tag), the material package's UMID, and the essence tracks of
// the file packages with what their descriptors say about the essence.
//
// The tree: every set becomes a structure named after its kind ("preface", "identification",
// "content-storage", "material-package", "source-package", "timeline-track", "sequence",
// "source-clip", "timecode-component", "cdci-picture-essence-descriptor", ...) whose fields
// are named by the metadata quarks. A reference to another set holds that set's structure (an
// array of them for a batch of references); a reference that resolves to no set, or back to a
// set on its own path, holds the referenced UUID as text. Labels and UMIDs are text of dotted
// hex bytes, UUIDs "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", dates "YYYY-MM-DD HH:MM:SS.mmm",
// product and toolkit versions "major.minor.patch.build.release", rationals fractions, other
// numbers and flags integers and booleans, batches of labels arrays of text, and items the
// demuxer does not know go to "other-tags": an array of "other-tag" structures with "tag" (the
// item's label, or its local tag in hex) and "data" (a buffer of its bytes).
#pragma once

#include <pmf/pmf.h>

#include <map>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/mxf/mxfparse.h"

namespace pmf::mxf {

struct EssenceTrack {
  enum class Kind { kPicture, kSound, kData };
  guint32 track_id = 0;
  guint32 track_number = 0;
  Rational edit_rate;
  // The edit rate of the package's track without essence (its timecode), if any.
  Rational package_rate;
  gint64 duration = -1;  // edit units, -1 unknown
  Kind kind = Kind::kData;
  UL essence_container{};
  // Sound.
  Rational sample_rate;
  guint32 channels = 0;
  guint32 bits = 0;
  guint32 block_align = 0;
  // Picture.
  guint32 width = 0;
  guint32 height = 0;
  Rational aspect_ratio;
  UL coding{};
  guint32 component_depth = 0;
  guint32 horizontal_subsampling = 0;
};

class Metadata {
 public:
  // Keeps |set| under its instance UID; a set without one is dropped.
  void add(MetadataSet set);
  bool has_preface() const { return preface_ != nullptr; }
  void clear();

  // The tree under the preface (transfer full); NULL without a preface.
  PmfStructure *preface_structure() const;
  // The material package's UMID as text, "" when there is none.
  std::string material_package_umid() const;
  // The essence tracks of the file packages, in the order the packages list them.
  std::vector<EssenceTrack> essence_tracks() const;
  // The longest material package track in time, or PMF_CLOCK_TIME_NONE.
  PmfClockTime duration() const;

 private:
  const MetadataSet *resolve(std::span<const guint8> ref) const;
  std::vector<const MetadataSet *> resolve_batch(const MetadataSet &set, guint16 tag) const;
  PmfStructure *structure_of(const MetadataSet &set, std::vector<const MetadataSet *> *path) const;

  std::map<UL, MetadataSet> sets_;
  const MetadataSet *preface_ = nullptr;
};

// The caps of |track|'s essence (transfer full) from the essence handler that takes it,
// completed with what the descriptor says (rate and channels, size and frame rate); the codec
// tag goes to |tags|. NULL when no handler takes the track.
PmfCaps *essence_track_caps(const EssenceTrack &track, PmfTagList **tags);

}  // namespace pmf::mxf
