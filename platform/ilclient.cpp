// The IL client kit. Components report to the kit on their own threads:
// events are kept on the component's event list until someone waits for
// them, and emptied input buffers go back on the component's free list.
// The kit's lock guards both lists; the kit never holds it while calling
// into a component.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "il_record.h"
#include "ilclient.h"
#include "monotonic_clock.h"

// Turns the asynchronous calls of IL components into blocking ones. A command is sent to the
// component, and the calling thread then sleeps on the client's condition until the matching
// completion event is found on that component's list. Input buffers circulate: enabling a port
// allocates them and puts them on the free list, the application takes one and hands it to the
// component, and the emptied-buffer callback puts it back. A client comes first and must outlive
// its components, since their callbacks and their cleanup use its lock.
enum { ilclient_wait_seconds = 10 };

struct ilclient_event {
  ilclient_event* next;
  OMX_EVENTTYPE type;
  OMX_U32 data1;
  OMX_U32 data2;
};

// Shared by the components created with it. One condition serves both kinds of news, so a woken
// thread has to look again for what it wants.
struct ILCLIENT_T {
  pthread_mutex_t lock;    // guards the lists of every component of the client
  pthread_cond_t changed;  // an event came, or a buffer came back
  ILCLIENT_BUFFER_CALLBACK_T empty_buffer_done;
  void* empty_buffer_done_data;
};

// The kit passes this record to the component as application data, which is how the callbacks find
// their lists again. The free list mixes the buffers of all ports, so takers filter by port index.
struct COMPONENT_T {
  ILCLIENT_T* client;
  OMX_HANDLETYPE handle;
  OMX_BUFFERHEADERTYPE* in_list;  // free input buffers, linked through pAppPrivate
  ilclient_event* events;         // oldest first
  // Set once a port's buffers are in place, and used when cleanup frees what is still on the free
  // list. One pair serves the whole component, so the last port enabled decides it.
  ILCLIENT_FREE_T buffer_free;    // how the port's buffers were allocated
  void* buffer_free_data;
};

// An absolute time, so a wait woken several times still ends when it first meant to. The ull
// suffix matters: 10 * 1000000000 does not fit in 32 bits.
static struct timespec ilclient_deadline(void) {
  return monotonic_timespec(monotonic_ns() + ilclient_wait_seconds * 1000000000ull);
}

// ---- What the components call, on their own threads.

static OMX_ERRORTYPE ilclient_event_handler(OMX_HANDLETYPE, OMX_PTR app_data,
                                            OMX_EVENTTYPE type, OMX_U32 data1, OMX_U32 data2,
                                            OMX_PTR) {
  COMPONENT_T* comp = (COMPONENT_T*)app_data;
  // Zeroed, so next is already null and the event can end the list as it is.
  ilclient_event* event = (ilclient_event*)calloc(1, sizeof(ilclient_event));
  if (!event)
    return OMX_ErrorInsufficientResources;
  event->type = type;
  event->data1 = data1;
  event->data2 = data2;
  pthread_mutex_lock(&comp->client->lock);
  // Walks to the last link, so events stay in the order they came and a waiter meets the oldest
  // first.
  ilclient_event** tail = &comp->events;
  while (*tail)
    tail = &(*tail)->next;
  *tail = event;
  // Wakes every waiter, since threads waiting for other events or for buffers share this
  // condition.
  pthread_cond_broadcast(&comp->client->changed);
  pthread_mutex_unlock(&comp->client->lock);
  return OMX_ErrorNone;
}

static OMX_ERRORTYPE ilclient_empty_buffer_done(OMX_HANDLETYPE, OMX_PTR app_data,
                                                OMX_BUFFERHEADERTYPE* header) {
  COMPONENT_T* comp = (COMPONENT_T*)app_data;
  ILCLIENT_T* client = comp->client;
  pthread_mutex_lock(&client->lock);
  header->pAppPrivate = comp->in_list;
  comp->in_list = header;
  // Copied under the lock and called after it is released, so the application's callback may call
  // back into the kit, for instance to take the buffer just returned. It runs on the component's
  // thread.
  ILCLIENT_BUFFER_CALLBACK_T callback = client->empty_buffer_done;
  void* callback_data = client->empty_buffer_done_data;
  pthread_cond_broadcast(&client->changed);
  pthread_mutex_unlock(&client->lock);
  if (callback)
    callback(callback_data, comp);
  return OMX_ErrorNone;
}

static OMX_ERRORTYPE ilclient_fill_buffer_done(OMX_HANDLETYPE, OMX_PTR,
                                               OMX_BUFFERHEADERTYPE*) {
  return OMX_ErrorNone;  // no output buffers are kept
}

// ---- Waiting for a command to complete.

// 0 when the component reports the command done; -1 when it reports an
// error first or stays silent. Being already in the wanted state counts as
// done.
static int ilclient_wait_for_command(COMPONENT_T* comp, OMX_COMMANDTYPE command,
                                     OMX_U32 data2) {
  ILCLIENT_T* client = comp->client;
  // Taken once, before the loop, so unrelated events cannot stretch the wait.
  struct timespec deadline = ilclient_deadline();
  pthread_mutex_lock(&client->lock);
  for (;;) {
    // Scans from the oldest event after every wake. Disabling port 100, for example, matches a
    // completion with data1 2 (OMX_CommandPortDisable) and data2 100. Completions of other
    // commands are stepped over and stay on the list for their own waiters. An error carries no
    // command to match, so any error on the list ends the wait, even one that came before this
    // command.
    for (ilclient_event** link = &comp->events; *link; link = &(*link)->next) {
      ilclient_event* event = *link;
      bool done = event->type == OMX_EventCmdComplete && event->data1 == (OMX_U32)command &&
                  event->data2 == data2;
      if (!done && event->type != OMX_EventError)
        continue;
      *link = event->next;
      int result = 0;
      if (!done)
        result = (command == OMX_CommandStateSet &&
                  event->data1 == (OMX_U32)OMX_ErrorSameState) ? 0 : -1;
      free(event);
      pthread_mutex_unlock(&client->lock);
      return result;
    }
    // Releases the lock while asleep, which lets the callbacks add to the lists, and holds it
    // again on return.
    if (pthread_cond_timedwait(&client->changed, &client->lock, &deadline) == ETIMEDOUT) {
      pthread_mutex_unlock(&client->lock);
      return -1;
    }
  }
}

// Sends a command and waits for it. The parameter, a state or a port number, comes back as the
// event's data2, so it serves as the key to wait on. Not for enabling a port with buffers, where
// work is needed between the two steps.
static int ilclient_command(COMPONENT_T* comp, OMX_COMMANDTYPE command, OMX_U32 param) {
  if (OMX_SendCommand(comp->handle, command, param, nullptr) != OMX_ErrorNone)
    return -1;
  return ilclient_wait_for_command(comp, command, param);
}

// ---- The client.

ILCLIENT_T* ilclient_init(void) {
  // Zeroed, so no callback is set and returned buffers are simply put on the free list.
  ILCLIENT_T* client = (ILCLIENT_T*)calloc(1, sizeof(ILCLIENT_T));
  if (!client)
    return nullptr;
  pthread_mutex_init(&client->lock, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // The condition must measure time on the same clock as ilclient_deadline; on the default
  // realtime clock a monotonic deadline would look long past.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&client->changed, &attr);
  pthread_condattr_destroy(&attr);
  return client;
}

// Call after the components are cleaned up, as their callbacks and cleanup lock this mutex.
void ilclient_destroy(ILCLIENT_T* client) {
  pthread_cond_destroy(&client->changed);
  pthread_mutex_destroy(&client->lock);
  free(client);
}

void ilclient_set_empty_buffer_done_callback(ILCLIENT_T* client,
                                             ILCLIENT_BUFFER_CALLBACK_T func, void* userdata) {
  // Function and data change together under the lock, so a returning buffer never pairs the new
  // function with the old data. A call that copied the old pair just before may still be running
  // afterwards.
  pthread_mutex_lock(&client->lock);
  client->empty_buffer_done = func;
  client->empty_buffer_done_data = userdata;
  pthread_mutex_unlock(&client->lock);
}

// ---- Components.

static int ilclient_disable_all_ports(COMPONENT_T* comp) {
  OMX_PORT_PARAM_TYPE ports;
  il_record_init(&ports);
  if (OMX_GetParameter(comp->handle, OMX_IndexParamAudioInit, &ports) != OMX_ErrorNone)
    return -1;
  // Audio ports only, one at a time. With nStartPortNumber 100 and nPorts 1, only port 100 is
  // disabled.
  for (OMX_U32 i = 0; i < ports.nPorts; i++) {
    if (ilclient_command(comp, OMX_CommandPortDisable, ports.nStartPortNumber + i) != 0)
      return -1;
  }
  return 0;
}

static void ilclient_free_events(COMPONENT_T* comp) {
  while (comp->events) {
    ilclient_event* next = comp->events->next;
    free(comp->events);
    comp->events = next;
  }
}

int ilclient_create_component(ILCLIENT_T* client, COMPONENT_T** comp, const char* name,
                              ILCLIENT_CREATE_FLAGS_T flags) {
  *comp = nullptr;
  COMPONENT_T* c = (COMPONENT_T*)calloc(1, sizeof(COMPONENT_T));
  if (!c)
    return -1;
  // Set before the handle exists, because the callbacks reach the lock through it.
  c->client = client;
  char full_name[OMX_MAX_STRINGNAME_SIZE];
  snprintf(full_name, sizeof(full_name), "OMX.broadcom.%s", name);
  OMX_CALLBACKTYPE callbacks = {ilclient_event_handler, ilclient_empty_buffer_done,
                                ilclient_fill_buffer_done};
  if (OMX_GetHandle(&c->handle, full_name, c, &callbacks) != OMX_ErrorNone) {
    free(c);
    return -1;
  }
  if ((flags & ILCLIENT_DISABLE_ALL_PORTS) && ilclient_disable_all_ports(c) != 0) {
    // The handle goes first, so the component is finished with the record before its events and
    // the record itself are freed.
    OMX_FreeHandle(c->handle);
    ilclient_free_events(c);
    free(c);
    return -1;
  }
  *comp = c;
  return 0;
}

OMX_HANDLETYPE ilclient_get_handle(COMPONENT_T* comp) { return comp->handle; }

int ilclient_change_component_state(COMPONENT_T* comp, OMX_STATETYPE state) {
  return ilclient_command(comp, OMX_CommandStateSet, (OMX_U32)state);
}

// ---- Buffers.

// Takes a free buffer of the port off the list; the kit's lock is held.
static OMX_BUFFERHEADERTYPE* ilclient_take_free(COMPONENT_T* comp, int port_index) {
  for (OMX_BUFFERHEADERTYPE** link = &comp->in_list; *link;
       link = (OMX_BUFFERHEADERTYPE**)&(*link)->pAppPrivate) {
    OMX_BUFFERHEADERTYPE* header = *link;
    if (header->nInputPortIndex != (OMX_U32)port_index)
      continue;
    *link = (OMX_BUFFERHEADERTYPE*)header->pAppPrivate;
    header->pAppPrivate = nullptr;
    return header;
  }
  return nullptr;
}

static void* ilclient_alloc(uint32_t size, uint32_t align) {
  void* data = nullptr;
  // posix_memalign needs an alignment that is a power of two and a multiple of the pointer size,
  // so with 8-byte pointers a port asking for 0 or 4 gets 8, and 16 stays 16.
  if (align < sizeof(void*))
    align = sizeof(void*);
  return posix_memalign(&data, align, size) == 0 ? data : nullptr;
}

static void ilclient_free_buffer(COMPONENT_T* comp, OMX_U32 port_index,
                                 OMX_BUFFERHEADERTYPE* header, ILCLIENT_FREE_T free_func,
                                 void* userdata) {
  // Read before OMX_FreeBuffer, after which the header is no longer ours to look at. The component
  // owns the header, the kit the data.
  void* data = header->pBuffer;
  OMX_FreeBuffer(comp->handle, port_index, header);
  if (free_func)
    free_func(userdata, data);
  else
    free(data);
}

// Frees the port's buffers on the free list.
static void ilclient_free_free_buffers(COMPONENT_T* comp, int port_index,
                                       ILCLIENT_FREE_T free_func, void* userdata) {
  ILCLIENT_T* client = comp->client;
  pthread_mutex_lock(&client->lock);
  OMX_BUFFERHEADERTYPE* header;
  while ((header = ilclient_take_free(comp, port_index)) != nullptr) {
    // The lock is dropped around each free because that calls into the component. The next pass
    // starts again from the head, so changes made meanwhile do no harm.
    pthread_mutex_unlock(&client->lock);
    ilclient_free_buffer(comp, (OMX_U32)port_index, header, free_func, userdata);
    pthread_mutex_lock(&client->lock);
  }
  pthread_mutex_unlock(&client->lock);
}

int ilclient_enable_port_buffers(COMPONENT_T* comp, int port_index,
                                 ILCLIENT_MALLOC_T ilclient_malloc,
                                 ILCLIENT_FREE_T ilclient_free, void* userdata) {
  OMX_PARAM_PORTDEFINITIONTYPE def;
  il_record_init(&def);
  def.nPortIndex = (OMX_U32)port_index;
  if (OMX_GetParameter(comp->handle, OMX_IndexParamPortDefinition, &def) != OMX_ErrorNone ||
      def.bEnabled)
    return -1;
  // Multiplied in 64 bits: 65536 buffers of 65536 bytes would wrap to 0 in 32 bits and pass the
  // limit.
  if ((uint64_t)def.nBufferSize * def.nBufferCountActual > ILCLIENT_MAX_PORT_BYTES)
    return -1;
  // Sent without waiting, since the port finishes enabling only once it has all its buffers, which
  // the loop below gives it.
  if (OMX_SendCommand(comp->handle, OMX_CommandPortEnable, def.nPortIndex, nullptr) !=
      OMX_ErrorNone)
    return -1;

  bool given = true;
  for (OMX_U32 i = 0; i < def.nBufferCountActual && given; i++) {
    void* data = ilclient_malloc
                     ? ilclient_malloc(userdata, def.nBufferSize, def.nBufferAlignment, "ilclient")
                     : ilclient_alloc(def.nBufferSize, def.nBufferAlignment);
    OMX_BUFFERHEADERTYPE* header = nullptr;
    given = data && OMX_UseBuffer(comp->handle, &header, def.nPortIndex, nullptr,
                                  def.nBufferSize, (OMX_U8*)data) == OMX_ErrorNone;
    // This buffer never reached the free list, so the undo below would not find it and its data is
    // freed here.
    if (!given) {
      if (data && ilclient_free)
        ilclient_free(userdata, data);
      else
        free(data);
      break;
    }
    pthread_mutex_lock(&comp->client->lock);
    header->pAppPrivate = comp->in_list;
    comp->in_list = header;
    pthread_mutex_unlock(&comp->client->lock);
  }
  if (given && ilclient_wait_for_command(comp, OMX_CommandPortEnable, def.nPortIndex) == 0) {
    comp->buffer_free = ilclient_free;
    comp->buffer_free_data = userdata;
    return 0;
  }

  // Undo: take the port down again with what was given.
  OMX_SendCommand(comp->handle, OMX_CommandPortDisable, def.nPortIndex, nullptr);
  // Between the command and its wait, because a port finishes disabling only when its buffers are
  // freed.
  ilclient_free_free_buffers(comp, port_index, ilclient_free, userdata);
  ilclient_wait_for_command(comp, OMX_CommandPortDisable, def.nPortIndex);
  return -1;
}

void ilclient_disable_port_buffers(COMPONENT_T* comp, int port_index,
                                   OMX_BUFFERHEADERTYPE* buffer_list,
                                   ILCLIENT_FREE_T ilclient_free, void* userdata) {
  OMX_PARAM_PORTDEFINITIONTYPE def;
  il_record_init(&def);
  def.nPortIndex = (OMX_U32)port_index;
  if (OMX_GetParameter(comp->handle, OMX_IndexParamPortDefinition, &def) != OMX_ErrorNone)
    return;
  if (OMX_SendCommand(comp->handle, OMX_CommandPortDisable, def.nPortIndex, nullptr) !=
      OMX_ErrorNone)
    return;

  // Counts towards nBufferCountActual. With 4 buffers, one in the caller's list, two free and one
  // still in the component, it reaches 1, then 3, then waits for the emptied-buffer callback to
  // bring the fourth.
  OMX_U32 freed = 0;
  while (buffer_list) {
    // The link is in the header, so it is read before the header is freed.
    OMX_BUFFERHEADERTYPE* next = (OMX_BUFFERHEADERTYPE*)buffer_list->pAppPrivate;
    ilclient_free_buffer(comp, def.nPortIndex, buffer_list, ilclient_free, userdata);
    freed++;
    buffer_list = next;
  }

  // The rest are on the free list, or come back as the component lets go.
  ILCLIENT_T* client = comp->client;
  struct timespec deadline = ilclient_deadline();
  pthread_mutex_lock(&client->lock);
  while (freed < def.nBufferCountActual) {
    OMX_BUFFERHEADERTYPE* header = ilclient_take_free(comp, port_index);
    if (header) {
      pthread_mutex_unlock(&client->lock);
      ilclient_free_buffer(comp, def.nPortIndex, header, ilclient_free, userdata);
      freed++;
      pthread_mutex_lock(&client->lock);
    } else if (pthread_cond_timedwait(&client->changed, &client->lock, &deadline) ==
               ETIMEDOUT) {
      // Stops collecting at the deadline; the wait for the command below then has a deadline of
      // its own.
      break;
    }
  }
  pthread_mutex_unlock(&client->lock);
  ilclient_wait_for_command(comp, OMX_CommandPortDisable, def.nPortIndex);
}

OMX_BUFFERHEADERTYPE* ilclient_get_input_buffer(COMPONENT_T* comp, int port_index, int block) {
  ILCLIENT_T* client = comp->client;
  pthread_mutex_lock(&client->lock);
  OMX_BUFFERHEADERTYPE* header = ilclient_take_free(comp, port_index);
  // Rechecks after each wake, as an event or another port's buffer also signals. This wait has no
  // deadline. Without block, null means no buffer of this port is free now.
  while (!header && block) {
    pthread_cond_wait(&client->changed, &client->lock);
    header = ilclient_take_free(comp, port_index);
  }
  pthread_mutex_unlock(&client->lock);
  return header;
}

// The list ends with a null pointer. Each component's record is freed, so the pointers in the list
// are dead afterwards.
void ilclient_cleanup_components(COMPONENT_T* list[]) {
  for (int i = 0; list[i]; i++) {
    COMPONENT_T* comp = list[i];
    // Buffers still free go with the component.
    pthread_mutex_lock(&comp->client->lock);
    // Takes the whole list in one step, so it can be walked without the lock while calling the
    // component.
    OMX_BUFFERHEADERTYPE* header = comp->in_list;
    comp->in_list = nullptr;
    pthread_mutex_unlock(&comp->client->lock);
    while (header) {
      OMX_BUFFERHEADERTYPE* next = (OMX_BUFFERHEADERTYPE*)header->pAppPrivate;
      // The list may hold buffers of several ports, so each header names its own.
      ilclient_free_buffer(comp, header->nInputPortIndex, header, comp->buffer_free,
                           comp->buffer_free_data);
      header = next;
    }
    OMX_FreeHandle(comp->handle);
    ilclient_free_events(comp);
    free(comp);
  }
}
