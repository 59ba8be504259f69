// The IL client kit: creates IL components, takes their events, moves them
// between states, provides their input buffers and keeps the free ones on
// a list of its own, guarded by the kit's own lock.
#ifndef ILCLIENT_H
#define ILCLIENT_H

#include <stdint.h>

#include "IL/OMX_Broadcom.h"
#include "IL/OMX_Core.h"

typedef struct ILCLIENT_T ILCLIENT_T;
typedef struct COMPONENT_T COMPONENT_T;

// Called after the kit has put an emptied input buffer back on the
// component's free list, on the component's thread.
typedef void (*ILCLIENT_BUFFER_CALLBACK_T)(void* userdata, COMPONENT_T* comp);

// Buffer memory, when the caller does not leave it to the kit.
typedef void* (*ILCLIENT_MALLOC_T)(void* userdata, uint32_t size, uint32_t align,
                                   const char* description);
typedef void (*ILCLIENT_FREE_T)(void* userdata, void* pointer);

// The Pi's flags for a new component. Only ILCLIENT_DISABLE_ALL_PORTS
// changes anything here: the kit keeps the free input buffers of every
// component, and makes no output buffers, so the buffer flags are taken
// and ignored.
typedef enum {
  ILCLIENT_FLAGS_NONE = 0,
  ILCLIENT_ENABLE_INPUT_BUFFERS = 1,
  ILCLIENT_ENABLE_OUTPUT_BUFFERS = 2,
  ILCLIENT_DISABLE_ALL_PORTS = 4,  // ports start disabled
} ILCLIENT_CREATE_FLAGS_T;

// The most memory the kit gives one port's buffers, as on a Pi whose
// memory is split between the processor and the GPU.
#define ILCLIENT_MAX_PORT_BYTES (64u << 20)

ILCLIENT_T* ilclient_init(void);
void ilclient_destroy(ILCLIENT_T* client);

void ilclient_set_empty_buffer_done_callback(ILCLIENT_T* client,
                                             ILCLIENT_BUFFER_CALLBACK_T func, void* userdata);

// Opens the IL component "OMX.broadcom." followed by name. 0, or -1 with
// *comp null.
int ilclient_create_component(ILCLIENT_T* client, COMPONENT_T** comp, const char* name,
                              ILCLIENT_CREATE_FLAGS_T flags);

// Frees each component of a null-terminated list and the kit's record of it.
void ilclient_cleanup_components(COMPONENT_T* list[]);

OMX_HANDLETYPE ilclient_get_handle(COMPONENT_T* comp);

// Sends the state command and waits until the component reports it done
// (or already in that state): 0, or -1 when the component refuses.
int ilclient_change_component_state(COMPONENT_T* comp, OMX_STATETYPE state);

// Enables the port with nBufferCountActual buffers of nBufferSize bytes
// that the kit allocates, puts them on the free list and waits for the port
// to be enabled. 0, or -1 with nothing left allocated.
int ilclient_enable_port_buffers(COMPONENT_T* comp, int port_index,
                                 ILCLIENT_MALLOC_T ilclient_malloc,
                                 ILCLIENT_FREE_T ilclient_free, void* userdata);

// Disables the port and frees all its buffers: those in buffer_list (the
// caller's, linked through pAppPrivate), those on the free list and those
// the component hands back meanwhile.
void ilclient_disable_port_buffers(COMPONENT_T* comp, int port_index,
                                   OMX_BUFFERHEADERTYPE* buffer_list,
                                   ILCLIENT_FREE_T ilclient_free, void* userdata);

// Takes a free input buffer of the port, or null when there is none; with
// block set, waits for one instead.
OMX_BUFFERHEADERTYPE* ilclient_get_input_buffer(COMPONENT_T* comp, int port_index, int block);

#endif
