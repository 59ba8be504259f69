// Broadcom's additions to OpenMAX IL that this system uses: the audio
// renderer's output destination, chosen by name.
#ifndef OMX_BROADCOM_H
#define OMX_BROADCOM_H

#include "OMX_Audio.h"
#include "OMX_Core.h"

// The name of the output the audio renderer plays to: "local" is the
// machine's own output. No port index: it applies to the whole component.
typedef struct {
  OMX_U32 nSize;
  OMX_VERSIONTYPE nVersion;
  OMX_U8 sName[16];
} OMX_CONFIG_BRCMAUDIODESTINATIONTYPE;

#endif
