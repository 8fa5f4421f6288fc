/* ASF GUIDs: the objects, stream types, error-correction types and payload extensions of ASF
 * files mapped to small numbers and names. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The 16 bytes of a GUID as stored in the file, read as four little-endian 32-bit words. */
typedef struct {
  guint32 v1, v2, v3, v4;
} ASFGuid;

typedef struct {
  guint8 obj_id;
  const gchar *obj_id_str;
  ASFGuid guid;
} ASFGuidHash;

/* Each table ends with a row of obj_id 0 and an all-zero GUID. */
extern const ASFGuidHash asf_object_guids[];
extern const ASFGuidHash asf_stream_guids[];
extern const ASFGuidHash asf_correction_guids[];
extern const ASFGuidHash asf_payload_ext_guids[];

/* The obj_id of the first row of |table| whose GUID is |guid|; 0 when none is. */
guint32 pmf_asf_identify_guid(const ASFGuidHash *table, const ASFGuid *guid);
/* The name of the first row of |table| with |obj_id|; "ASF_OBJ_UNDEFINED" when none before
 * the end has it. */
const gchar *pmf_asf_get_guid_nick(const ASFGuidHash *table, guint32 obj_id);

G_END_DECLS
