// OpenMAX IL audio records: the PCM format of an audio port.
#ifndef OMX_AUDIO_H
#define OMX_AUDIO_H

#include "OMX_Core.h"

#define OMX_AUDIO_MAXCHANNELS 16

typedef enum { OMX_NumericalDataSigned = 0, OMX_NumericalDataUnsigned } OMX_NUMERICALDATATYPE;

typedef enum { OMX_EndianBig = 0, OMX_EndianLittle } OMX_ENDIANTYPE;

typedef enum { OMX_AUDIO_PCMModeLinear = 0 } OMX_AUDIO_PCMMODETYPE;

// Where each interleaved channel is meant to be heard.
typedef enum {
  OMX_AUDIO_ChannelNone = 0,
  OMX_AUDIO_ChannelLF,   // left front
  OMX_AUDIO_ChannelRF,   // right front
  OMX_AUDIO_ChannelCF,   // centre front
  OMX_AUDIO_ChannelLS,   // left surround
  OMX_AUDIO_ChannelRS,   // right surround
  OMX_AUDIO_ChannelLFE,  // low frequency effects
  OMX_AUDIO_ChannelCS,   // back surround
  OMX_AUDIO_ChannelLR,   // left rear
  OMX_AUDIO_ChannelRR,   // right rear
} OMX_AUDIO_CHANNELTYPE;

typedef struct {
  OMX_U32 nSize;
  OMX_VERSIONTYPE nVersion;
  OMX_U32 nPortIndex;
  OMX_U32 nChannels;
  OMX_NUMERICALDATATYPE eNumData;
  OMX_ENDIANTYPE eEndian;
  OMX_BOOL bInterleaved;
  OMX_U32 nBitPerSample;
  OMX_U32 nSamplingRate;
  OMX_AUDIO_PCMMODETYPE ePCMMode;
  OMX_AUDIO_CHANNELTYPE eChannelMapping[OMX_AUDIO_MAXCHANNELS];
} OMX_AUDIO_PARAM_PCMMODETYPE;

#endif
