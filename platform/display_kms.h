// The choices the KMS display makes from what a card reports, as plain
// functions of the card's tables.
#ifndef DISPLAY_KMS_H
#define DISPLAY_KMS_H

#include <stdint.h>

#include <xf86drmMode.h>

// Index of the mode the screen prefers, else of its largest; -1 when it
// reports none.
int kms_preferred_mode(const drmModeModeInfo* modes, int count);

// Index, among the card's count CRTCs, of a CRTC that one of the encoders
// can drive (possible_crtcs holds each encoder's bit mask of CRTC indices):
// the one already driving the screen (current, or -1) when there is one,
// else the first. -1 when no encoder can drive any.
int kms_choose_crtc(const uint32_t* possible_crtcs, int encoders, int current, int count);

#endif
