// The OpenMAX IL core as far as this system uses it: basic types, the
// component states, commands and events, buffer headers, the parameter and
// configuration records of the audio renderer's input port, the component
// handle with its call table, and the core calls.
#ifndef OMX_CORE_H
#define OMX_CORE_H

#include <stdint.h>

typedef uint8_t OMX_U8;
typedef uint16_t OMX_U16;
typedef uint32_t OMX_U32;
typedef int32_t OMX_S32;
typedef int64_t OMX_TICKS;
typedef void* OMX_PTR;
typedef void* OMX_HANDLETYPE;
typedef char* OMX_STRING;

typedef enum { OMX_FALSE = 0, OMX_TRUE = 1 } OMX_BOOL;

#define OMX_ALL 0xFFFFFFFFu
#define OMX_MAX_STRINGNAME_SIZE 128

// IL version 1.1.2.0; every record starts with its size and this version.
#define OMX_VERSION_MAJOR 1
#define OMX_VERSION_MINOR 1
#define OMX_VERSION_REVISION 2
#define OMX_VERSION_STEP 0

typedef union {
  struct {
    OMX_U8 nVersionMajor;
    OMX_U8 nVersionMinor;
    OMX_U8 nRevision;
    OMX_U8 nStep;
  } s;
  OMX_U32 nVersion;
} OMX_VERSIONTYPE;

typedef enum {
  OMX_ErrorNone = 0,
  OMX_ErrorInsufficientResources = (OMX_S32)0x80001000,
  OMX_ErrorUndefined = (OMX_S32)0x80001001,
  OMX_ErrorInvalidComponentName = (OMX_S32)0x80001002,
  OMX_ErrorComponentNotFound = (OMX_S32)0x80001003,
  OMX_ErrorBadParameter = (OMX_S32)0x80001005,
  OMX_ErrorNotImplemented = (OMX_S32)0x80001006,
  OMX_ErrorInvalidState = (OMX_S32)0x8000100A,
  OMX_ErrorUnsupportedIndex = (OMX_S32)0x8000101A,
  OMX_ErrorBadPortIndex = (OMX_S32)0x8000101B,
  OMX_ErrorIncorrectStateTransition = (OMX_S32)0x80001017,
  OMX_ErrorIncorrectStateOperation = (OMX_S32)0x80001018,
  OMX_ErrorSameState = (OMX_S32)0x80001012,
  OMX_ErrorVersionMismatch = (OMX_S32)0x8000100F,
  OMX_ErrorNotReady = (OMX_S32)0x80001010,
} OMX_ERRORTYPE;

typedef enum {
  OMX_StateInvalid = 0,
  OMX_StateLoaded,
  OMX_StateIdle,
  OMX_StateExecuting,
} OMX_STATETYPE;

typedef enum {
  OMX_CommandStateSet = 0,
  OMX_CommandFlush,
  OMX_CommandPortDisable,
  OMX_CommandPortEnable,
} OMX_COMMANDTYPE;

typedef enum {
  OMX_EventCmdComplete = 0,  // nData1: the command, nData2: the state or port
  OMX_EventError,            // nData1: the error
} OMX_EVENTTYPE;

typedef enum { OMX_DirInput = 0, OMX_DirOutput } OMX_DIRTYPE;

typedef enum { OMX_PortDomainAudio = 0 } OMX_PORTDOMAINTYPE;

typedef enum {
  OMX_IndexParamAudioInit = 0x01000002,
  OMX_IndexParamPortDefinition = 0x02000001,
  OMX_IndexParamAudioPcm = 0x04000002,
  // Broadcom's own configurations of the audio renderer.
  OMX_IndexConfigBrcmAudioDestination = 0x7F000041,
  OMX_IndexConfigAudioRenderingLatency = 0x7F0000A2,
} OMX_INDEXTYPE;

typedef struct {
  OMX_U32 nSize;
  OMX_VERSIONTYPE nVersion;
  OMX_U8* pBuffer;      // the data area
  OMX_U32 nAllocLen;    // its size
  OMX_U32 nFilledLen;   // bytes of data, from nOffset
  OMX_U32 nOffset;
  OMX_PTR pAppPrivate;  // the application's, never touched by the component
  OMX_PTR pPlatformPrivate;
  OMX_PTR pInputPortPrivate;
  OMX_PTR pOutputPortPrivate;
  OMX_TICKS nTimeStamp;
  OMX_U32 nFlags;
  OMX_U32 nOutputPortIndex;
  OMX_U32 nInputPortIndex;
} OMX_BUFFERHEADERTYPE;

typedef enum { OMX_AUDIO_CodingUnused = 0, OMX_AUDIO_CodingPCM = 2 } OMX_AUDIO_CODINGTYPE;

typedef struct {
  OMX_U32 nSize;
  OMX_VERSIONTYPE nVersion;
  OMX_U32 nPortIndex;
  OMX_DIRTYPE eDir;
  OMX_U32 nBufferCountActual;  // buffers the port will use
  OMX_U32 nBufferCountMin;
  OMX_U32 nBufferSize;         // bytes each, at least
  OMX_BOOL bEnabled;
  OMX_BOOL bPopulated;         // all nBufferCountActual buffers are given
  OMX_PORTDOMAINTYPE eDomain;
  struct {
    OMX_AUDIO_CODINGTYPE eEncoding;
  } format;
  OMX_BOOL bBuffersContiguous;
  OMX_U32 nBufferAlignment;
} OMX_PARAM_PORTDEFINITIONTYPE;

// The ports of one domain: nPorts ports numbered from nStartPortNumber.
typedef struct {
  OMX_U32 nSize;
  OMX_VERSIONTYPE nVersion;
  OMX_U32 nPorts;
  OMX_U32 nStartPortNumber;
} OMX_PORT_PARAM_TYPE;

typedef struct {
  OMX_U32 nSize;
  OMX_VERSIONTYPE nVersion;
  OMX_U32 nPortIndex;
  OMX_U32 nU32;
} OMX_PARAM_U32TYPE;

typedef struct {
  OMX_ERRORTYPE (*EventHandler)(OMX_HANDLETYPE hComponent, OMX_PTR pAppData,
                                OMX_EVENTTYPE eEvent, OMX_U32 nData1, OMX_U32 nData2,
                                OMX_PTR pEventData);
  OMX_ERRORTYPE (*EmptyBufferDone)(OMX_HANDLETYPE hComponent, OMX_PTR pAppData,
                                   OMX_BUFFERHEADERTYPE* pBuffer);
  OMX_ERRORTYPE (*FillBufferDone)(OMX_HANDLETYPE hComponent, OMX_PTR pAppData,
                                  OMX_BUFFERHEADERTYPE* pBuffer);
} OMX_CALLBACKTYPE;

// A component handle: the component's call table. Commands complete
// asynchronously, reported through the EventHandler callback; emptied input
// buffers come back through EmptyBufferDone. Both are called from the
// component's own thread.
typedef struct OMX_COMPONENTTYPE {
  OMX_U32 nSize;
  OMX_VERSIONTYPE nVersion;
  OMX_PTR pComponentPrivate;
  OMX_PTR pApplicationPrivate;
  OMX_ERRORTYPE (*SendCommand)(OMX_HANDLETYPE hComponent, OMX_COMMANDTYPE Cmd,
                               OMX_U32 nParam1, OMX_PTR pCmdData);
  OMX_ERRORTYPE (*GetParameter)(OMX_HANDLETYPE hComponent, OMX_INDEXTYPE nParamIndex,
                                OMX_PTR pComponentParameterStructure);
  OMX_ERRORTYPE (*SetParameter)(OMX_HANDLETYPE hComponent, OMX_INDEXTYPE nIndex,
                                OMX_PTR pComponentParameterStructure);
  OMX_ERRORTYPE (*GetConfig)(OMX_HANDLETYPE hComponent, OMX_INDEXTYPE nIndex,
                             OMX_PTR pComponentConfigStructure);
  OMX_ERRORTYPE (*SetConfig)(OMX_HANDLETYPE hComponent, OMX_INDEXTYPE nIndex,
                             OMX_PTR pComponentConfigStructure);
  OMX_ERRORTYPE (*GetState)(OMX_HANDLETYPE hComponent, OMX_STATETYPE* pState);
  OMX_ERRORTYPE (*UseBuffer)(OMX_HANDLETYPE hComponent, OMX_BUFFERHEADERTYPE** ppBufferHdr,
                             OMX_U32 nPortIndex, OMX_PTR pAppPrivate, OMX_U32 nSizeBytes,
                             OMX_U8* pBuffer);
  OMX_ERRORTYPE (*FreeBuffer)(OMX_HANDLETYPE hComponent, OMX_U32 nPortIndex,
                              OMX_BUFFERHEADERTYPE* pBuffer);
  OMX_ERRORTYPE (*EmptyThisBuffer)(OMX_HANDLETYPE hComponent, OMX_BUFFERHEADERTYPE* pBuffer);
  OMX_ERRORTYPE (*ComponentDeInit)(OMX_HANDLETYPE hComponent);
} OMX_COMPONENTTYPE;

#define OMX_SendCommand(h, cmd, param, data) \
  (((OMX_COMPONENTTYPE*)(h))->SendCommand((h), (cmd), (param), (data)))
#define OMX_GetParameter(h, index, param) \
  (((OMX_COMPONENTTYPE*)(h))->GetParameter((h), (index), (param)))
#define OMX_SetParameter(h, index, param) \
  (((OMX_COMPONENTTYPE*)(h))->SetParameter((h), (index), (param)))
#define OMX_GetConfig(h, index, config) \
  (((OMX_COMPONENTTYPE*)(h))->GetConfig((h), (index), (config)))
#define OMX_SetConfig(h, index, config) \
  (((OMX_COMPONENTTYPE*)(h))->SetConfig((h), (index), (config)))
#define OMX_GetState(h, state) (((OMX_COMPONENTTYPE*)(h))->GetState((h), (state)))
#define OMX_UseBuffer(h, hdr, port, app, size, buf) \
  (((OMX_COMPONENTTYPE*)(h))->UseBuffer((h), (hdr), (port), (app), (size), (buf)))
#define OMX_FreeBuffer(h, port, hdr) (((OMX_COMPONENTTYPE*)(h))->FreeBuffer((h), (port), (hdr)))
#define OMX_EmptyThisBuffer(h, hdr) (((OMX_COMPONENTTYPE*)(h))->EmptyThisBuffer((h), (hdr)))

// The core: initialised once per user (the calls nest), components created
// by name ("OMX.broadcom.audio_render" is the one there is).
OMX_ERRORTYPE OMX_Init(void);
OMX_ERRORTYPE OMX_Deinit(void);
OMX_ERRORTYPE OMX_GetHandle(OMX_HANDLETYPE* pHandle, OMX_STRING cComponentName,
                            OMX_PTR pAppData, OMX_CALLBACKTYPE* pCallBacks);
OMX_ERRORTYPE OMX_FreeHandle(OMX_HANDLETYPE hComponent);

#endif
