// The audio output over the audio renderer "audio_render", reached through
// the IL client kit. Free buffers live on the kit's list; the ones the
// caller holds are on user_buffer_list under sema; queued ones are inside
// the renderer until it hands them back to the kit.
#undef NDEBUG  // a failing audio platform ends the program in every build
#include <assert.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "audioplay.h"

// Feeds PCM audio to the renderer through buffers that the caller borrows and gives back.
// audioplay_create checks the format, configures the input port while it is disabled, gives it
// buffers and sets the renderer executing. The caller then repeats audioplay_get_buffer, fills the
// memory and passes it to audioplay_play_buffer; audioplay_delete undoes the setup. Unusable
// arguments come back as -1, while a failing IL call trips an assert and ends the program.
#define AUDIOPLAY_INPUT_PORT 100

// Every record passed to the renderer starts zeroed, with its size and the
// IL version 1.1.2.0.
template <typename T>
static void audioplay_init_record(T* record) {
  memset(record, 0, sizeof(*record));
  record->nSize = sizeof(*record);
  record->nVersion.s.nVersionMajor = 1;
  record->nVersion.s.nVersionMinor = 1;
  record->nVersion.s.nRevision = 2;
  record->nVersion.s.nStep = 0;
}

// The kit returns emptied buffers to its free list itself.
static void input_buffer_callback(void*, COMPONENT_T*) {}

static void audioplay_lock(AUDIOPLAY_STATE_T* st) {
  // A signal can interrupt the wait, which then returns without the semaphore; going on at that
  // point would touch user_buffer_list unlocked.
  while (sem_wait(&st->sema) != 0 && errno == EINTR) {
  }
}

static void audioplay_unlock(AUDIOPLAY_STATE_T* st) { sem_post(&st->sema); }

// A buffer must hold at least one sample for every channel: 2 channels of 16 bits need 4 bytes.
static bool audioplay_format_is_valid(uint32_t sample_rate, uint32_t num_channels,
                                      uint32_t bit_depth, uint32_t num_buffers,
                                      uint32_t buffer_size) {
  bool rate_ok = sample_rate >= 8000 && sample_rate <= 96000;
  bool channels_ok = num_channels == 1 || num_channels == 2 || num_channels == 4 ||
                     num_channels == 8;
  bool depth_ok = bit_depth == 16 || bit_depth == 32;
  // The size rounded up to 16 bytes must still fit in 32 bits.
  bool size_ok = buffer_size >= num_channels * bit_depth / 8 && buffer_size <= 0xFFFFFFF0u;
  return rate_ok && channels_ok && depth_ok && num_buffers >= 1 && size_ok;
}

static void audioplay_set_pcm_format(AUDIOPLAY_STATE_T* st, uint32_t sample_rate,
                                     uint32_t num_channels, uint32_t bit_depth) {
  OMX_AUDIO_PARAM_PCMMODETYPE pcm;
  audioplay_init_record(&pcm);
  pcm.nPortIndex = AUDIOPLAY_INPUT_PORT;
  pcm.nChannels = num_channels;
  pcm.eNumData = OMX_NumericalDataSigned;
  pcm.eEndian = OMX_EndianLittle;
  pcm.bInterleaved = OMX_TRUE;
  pcm.nBitPerSample = bit_depth;
  pcm.nSamplingRate = sample_rate;
  pcm.ePCMMode = OMX_AUDIO_PCMModeLinear;
  // Entry i names the speaker that the i-th interleaved sample of a frame goes to. The default
  // case is stereo, as audioplay_format_is_valid lets through only 1, 2, 4 and 8 channels.
  switch (num_channels) {
    case 1:
      pcm.eChannelMapping[0] = OMX_AUDIO_ChannelCF;
      break;
    case 8:
      pcm.eChannelMapping[0] = OMX_AUDIO_ChannelLF;
      pcm.eChannelMapping[1] = OMX_AUDIO_ChannelRF;
      pcm.eChannelMapping[2] = OMX_AUDIO_ChannelCF;
      pcm.eChannelMapping[3] = OMX_AUDIO_ChannelLFE;
      pcm.eChannelMapping[4] = OMX_AUDIO_ChannelLR;
      pcm.eChannelMapping[5] = OMX_AUDIO_ChannelRR;
      pcm.eChannelMapping[6] = OMX_AUDIO_ChannelLS;
      pcm.eChannelMapping[7] = OMX_AUDIO_ChannelRS;
      break;
    case 4:
      pcm.eChannelMapping[0] = OMX_AUDIO_ChannelLF;
      pcm.eChannelMapping[1] = OMX_AUDIO_ChannelRF;
      pcm.eChannelMapping[2] = OMX_AUDIO_ChannelLR;
      pcm.eChannelMapping[3] = OMX_AUDIO_ChannelRR;
      break;
    default:
      pcm.eChannelMapping[0] = OMX_AUDIO_ChannelLF;
      pcm.eChannelMapping[1] = OMX_AUDIO_ChannelRF;
      break;
  }
  OMX_ERRORTYPE error =
      OMX_SetParameter(ilclient_get_handle(st->audio_render), OMX_IndexParamAudioPcm, &pcm);
  assert(error == OMX_ErrorNone);
}

// On every -1 return *handle is null, so the caller has nothing to delete.
int32_t audioplay_create(AUDIOPLAY_STATE_T** handle, uint32_t sample_rate,
                         uint32_t num_channels, uint32_t bit_depth, uint32_t num_buffers,
                         uint32_t buffer_size) {
  *handle = nullptr;
  if (!audioplay_format_is_valid(sample_rate, num_channels, bit_depth, num_buffers,
                                 buffer_size))
    return -1;
  AUDIOPLAY_STATE_T* st = (AUDIOPLAY_STATE_T*)calloc(1, sizeof(AUDIOPLAY_STATE_T));
  if (!st)
    return -1;
  *handle = st;

  // A count of 1 makes the semaphore a mutex between the threads of this process.
  int s = sem_init(&st->sema, 0, 1);
  assert(s == 0);
  // Bytes of one frame across all channels, 4 for 16-bit stereo. The checked format keeps it at 2
  // or more, so audioplay_play_buffer can divide by it.
  st->bytes_per_sample = num_channels * bit_depth / 8;
  st->num_buffers = num_buffers;

  // Null spelled as C spells it, which is what a failure message shows.
  st->client = ilclient_init();
  assert(st->client != ((void *)0));
  ilclient_set_empty_buffer_done_callback(st->client, input_buffer_callback, st);

  OMX_ERRORTYPE error = OMX_Init();
  assert(error == OMX_ErrorNone);

  // The ports start disabled because the IL takes port parameters only in the loaded state or on a
  // disabled port.
  ilclient_create_component(
      st->client, &st->audio_render, "audio_render",
      (ILCLIENT_CREATE_FLAGS_T)(ILCLIENT_DISABLE_ALL_PORTS | ILCLIENT_ENABLE_INPUT_BUFFERS));
  assert(st->audio_render != ((void *)0));
  // The kit's cleanup walks this array up to the null entry.
  st->list[0] = st->audio_render;
  st->list[1] = nullptr;
  OMX_HANDLETYPE render = ilclient_get_handle(st->audio_render);

  OMX_PARAM_PORTDEFINITIONTYPE param;
  audioplay_init_record(&param);
  param.nPortIndex = AUDIOPLAY_INPUT_PORT;
  // Reading the definition first keeps the renderer's own values in the fields not changed here.
  error = OMX_GetParameter(render, OMX_IndexParamPortDefinition, &param);
  assert(error == OMX_ErrorNone);
  // Rounds up to a multiple of 16: 1000 becomes 1015, then 1008 once the low four bits are
  // cleared.
  param.nBufferSize = (buffer_size + 15) & ~15u;
  param.nBufferCountActual = num_buffers;
  error = OMX_SetParameter(render, OMX_IndexParamPortDefinition, &param);
  assert(error == OMX_ErrorNone);

  audioplay_set_pcm_format(st, sample_rate, num_channels, bit_depth);

  // With its ports disabled the component can go idle without buffers; enabling the port next
  // allocates them.
  ilclient_change_component_state(st->audio_render, OMX_StateIdle);
  if (ilclient_enable_port_buffers(st->audio_render, AUDIOPLAY_INPUT_PORT, nullptr, nullptr,
                                   nullptr) < 0) {
    // Unwinds the steps above in reverse, and clears *handle so that the caller is not left with a
    // freed pointer.
    ilclient_change_component_state(st->audio_render, OMX_StateLoaded);
    ilclient_cleanup_components(st->list);
    error = OMX_Deinit();
    assert(error == OMX_ErrorNone);
    ilclient_destroy(st->client);
    sem_destroy(&st->sema);
    free(st);
    *handle = nullptr;
    return -1;
  }
  ilclient_change_component_state(st->audio_render, OMX_StateExecuting);
  return 0;
}

// Must be the last use of st, with no other thread still in these functions: user_buffer_list is
// read without the lock, and buffers the caller still holds are freed too.
int32_t audioplay_delete(AUDIOPLAY_STATE_T* st) {
  ilclient_change_component_state(st->audio_render, OMX_StateIdle);
  // Sent without waiting, because the move to loaded cannot finish until the port's buffers are
  // freed. The disable call below frees them, and the state change after it waits for the end.
  OMX_ERRORTYPE error = OMX_SendCommand(ilclient_get_handle(st->audio_render),
                                        OMX_CommandStateSet, OMX_StateLoaded, nullptr);
  assert(error == OMX_ErrorNone);
  ilclient_disable_port_buffers(st->audio_render, AUDIOPLAY_INPUT_PORT, st->user_buffer_list,
                                nullptr, nullptr);
  ilclient_change_component_state(st->audio_render, OMX_StateLoaded);
  ilclient_cleanup_components(st->list);
  error = OMX_Deinit();
  assert(error == OMX_ErrorNone);
  ilclient_destroy(st->client);
  sem_destroy(&st->sema);
  free(st);
  return 0;
}

// Does not block: the 0 asks the kit for a buffer only if one is free now, and null means try
// again later.
uint8_t* audioplay_get_buffer(AUDIOPLAY_STATE_T* st) {
  OMX_BUFFERHEADERTYPE* hdr =
      ilclient_get_input_buffer(st->audio_render, AUDIOPLAY_INPUT_PORT, 0);
  if (!hdr)
    return nullptr;
  audioplay_lock(st);
  // pAppPrivate serves as the list's next pointer while the caller holds the buffer.
  hdr->pAppPrivate = st->user_buffer_list;
  st->user_buffer_list = hdr;
  audioplay_unlock(st);
  return hdr->pBuffer;
}

// Refuses a length that is not whole frames, a pointer not currently held, and a length beyond the
// buffer. After a refusal a held buffer stays on the list and can be submitted again.
int32_t audioplay_play_buffer(AUDIOPLAY_STATE_T* st, uint8_t* buffer, uint32_t length) {
  if (length % st->bytes_per_sample != 0)
    return -1;

  audioplay_lock(st);
  // link points at the pointer leading to the current header, so unlinking works the same at the
  // head and further down.
  OMX_BUFFERHEADERTYPE** link = &st->user_buffer_list;
  while (*link && (*link)->pBuffer != buffer)
    link = (OMX_BUFFERHEADERTYPE**)&(*link)->pAppPrivate;
  OMX_BUFFERHEADERTYPE* hdr = *link;
  if (!hdr || length > hdr->nAllocLen) {
    audioplay_unlock(st);
    return -1;
  }
  *link = (OMX_BUFFERHEADERTYPE*)hdr->pAppPrivate;
  audioplay_unlock(st);

  // Off the list, the header belongs to this call alone, so it is filled in without the lock.
  hdr->pAppPrivate = nullptr;
  hdr->nOffset = 0;
  hdr->nFilledLen = length;
  OMX_ERRORTYPE error = OMX_EmptyThisBuffer(ilclient_get_handle(st->audio_render), hdr);
  assert(error == OMX_ErrorNone);
  return 0;
}

int32_t audioplay_set_dest(AUDIOPLAY_STATE_T* st, const char* name) {
  OMX_CONFIG_BRCMAUDIODESTINATIONTYPE dest;
  // A null name is given the full field size, so the check below refuses it just like a name that
  // leaves no room for the closing zero.
  size_t length = name ? strnlen(name, sizeof(dest.sName)) : sizeof(dest.sName);
  if (length > sizeof(dest.sName) - 1)
    return -1;
  audioplay_init_record(&dest);
  memcpy(dest.sName, name, length);  // the rest stays zero
  OMX_ERRORTYPE error = OMX_SetConfig(ilclient_get_handle(st->audio_render),
                                      OMX_IndexConfigBrcmAudioDestination, &dest);
  assert(error == OMX_ErrorNone);
  return 0;
}

uint32_t audioplay_get_latency(AUDIOPLAY_STATE_T* st) {
  OMX_PARAM_U32TYPE param;
  audioplay_init_record(&param);
  param.nPortIndex = AUDIOPLAY_INPUT_PORT;
  param.nU32 = 0;
  OMX_ERRORTYPE error = OMX_GetConfig(ilclient_get_handle(st->audio_render),
                                      OMX_IndexConfigAudioRenderingLatency, &param);
  assert(error == OMX_ErrorNone);
  // The renderer's figure is passed on as it stands, with no conversion by bytes_per_sample.
  return param.nU32;
}
