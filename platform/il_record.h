// The header every IL record starts with: its size and the IL version.
#ifndef IL_RECORD_H
#define IL_RECORD_H

#include <string.h>

#include "IL/OMX_Core.h"

// Zeroes the record and fills in its header as this IL version writes it.
template <typename T>
static inline void il_record_init(T* record) {
  memset(record, 0, sizeof(*record));
  record->nSize = sizeof(*record);
  record->nVersion.s.nVersionMajor = OMX_VERSION_MAJOR;
  record->nVersion.s.nVersionMinor = OMX_VERSION_MINOR;
  record->nVersion.s.nRevision = OMX_VERSION_REVISION;
  record->nVersion.s.nStep = OMX_VERSION_STEP;
}

#endif
