// The IL core: its initialisation count and the one component it knows.
#include <pthread.h>
#include <string.h>

#include "IL/OMX_Core.h"
#include "audio_render.h"

// Counts initialisations under a lock and hands out component handles only while that count is
// above zero. Creation goes to the audio renderer, and freeing goes through the function pointer
// in the component itself, without consulting the count.
struct omx_core_info {
  pthread_mutex_t lock;
  int users;  // OMX_Init calls not yet matched by OMX_Deinit
};

// Initialised statically, so the lock works from the very first OMX_Init.
static omx_core_info omx_core_0 = {PTHREAD_MUTEX_INITIALIZER, 0};

static const char audio_render_name[] = "OMX.broadcom.audio_render";

OMX_ERRORTYPE OMX_Init(void) {
  pthread_mutex_lock(&omx_core_0.lock);
  omx_core_0.users++;
  pthread_mutex_unlock(&omx_core_0.lock);
  return OMX_ErrorNone;
}

// A call with no matching OMX_Init reports OMX_ErrorNotReady and leaves the count at 0.
OMX_ERRORTYPE OMX_Deinit(void) {
  OMX_ERRORTYPE error = OMX_ErrorNone;
  pthread_mutex_lock(&omx_core_0.lock);
  if (omx_core_0.users > 0)
    omx_core_0.users--;
  else
    error = OMX_ErrorNotReady;
  pthread_mutex_unlock(&omx_core_0.lock);
  return error;
}

static bool omx_core_is_ready(void) {
  pthread_mutex_lock(&omx_core_0.lock);
  bool ready = omx_core_0.users > 0;
  pthread_mutex_unlock(&omx_core_0.lock);
  return ready;
}

OMX_ERRORTYPE OMX_GetHandle(OMX_HANDLETYPE* handle, OMX_STRING name, OMX_PTR app_data,
                            OMX_CALLBACKTYPE* callbacks) {
  if (!handle || !name || !callbacks)
    return OMX_ErrorBadParameter;
  *handle = nullptr;
  // By now *handle is null, so a caller refused here or for an unknown name holds no stale handle.
  if (!omx_core_is_ready())
    return OMX_ErrorNotReady;
  if (strcmp(name, audio_render_name) != 0)
    return OMX_ErrorComponentNotFound;
  return audio_render_create(handle, app_data, callbacks);
}

OMX_ERRORTYPE OMX_FreeHandle(OMX_HANDLETYPE handle) {
  if (!handle)
    return OMX_ErrorBadParameter;
  return ((OMX_COMPONENTTYPE*)handle)->ComponentDeInit(handle);
}
