// VideoCore host interface and DispmanX display manager, as far as the demo
// uses them. A display is the one the stand-in chose (display.h): a
// Wayland or X11 desktop, the console's screen, or offscreen; an element is
// a full-screen window on it.
#ifndef BCM_HOST_H
#define BCM_HOST_H

#include <stdint.h>

typedef uint32_t DISPMANX_DISPLAY_HANDLE_T;
typedef uint32_t DISPMANX_UPDATE_HANDLE_T;
typedef uint32_t DISPMANX_ELEMENT_HANDLE_T;
typedef uint32_t DISPMANX_RESOURCE_HANDLE_T;
typedef uint32_t DISPMANX_PROTECTION_T;

#define DISPMANX_NO_HANDLE 0
#define DISPMANX_PROTECTION_NONE 0

typedef enum { DISPMANX_NO_ROTATE = 0 } DISPMANX_TRANSFORM_T;

typedef struct {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} VC_RECT_T;

typedef struct VC_DISPMANX_ALPHA_T VC_DISPMANX_ALPHA_T;
typedef struct DISPMANX_CLAMP_T DISPMANX_CLAMP_T;

// The native window that an EGL window surface draws into.
typedef struct {
  DISPMANX_ELEMENT_HANDLE_T element;
  int width;
  int height;
} EGL_DISPMANX_WINDOW_T;

void bcm_host_init(void);
int32_t graphics_get_display_size(const uint16_t display_number, uint32_t* width,
                                  uint32_t* height);

DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device);
DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t priority);
DISPMANX_ELEMENT_HANDLE_T vc_dispmanx_element_add(
    DISPMANX_UPDATE_HANDLE_T update, DISPMANX_DISPLAY_HANDLE_T display, int32_t layer,
    const VC_RECT_T* dest_rect, DISPMANX_RESOURCE_HANDLE_T src, const VC_RECT_T* src_rect,
    DISPMANX_PROTECTION_T protection, VC_DISPMANX_ALPHA_T* alpha, DISPMANX_CLAMP_T* clamp,
    DISPMANX_TRANSFORM_T transform);
int vc_dispmanx_update_submit_sync(DISPMANX_UPDATE_HANDLE_T update);

#endif
