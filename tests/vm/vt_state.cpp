// Run in the test guest: prints the VT the screen shows and a VT's
// display and keyboard modes, as "vt_on_screen=1 kd=text kb=unicode", for the
// harness to compare before, during and after a run of the demo.
//
//   vt-state [/dev/ttyN]   (default /dev/tty1)
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const char* keyboard_mode_name(int mode) {
  switch (mode) {
    case K_RAW: return "raw";
    case K_XLATE: return "xlate";
    case K_MEDIUMRAW: return "mediumraw";
    case K_UNICODE: return "unicode";
    case K_OFF: return "off";
    default: return "unknown";
  }
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "/dev/tty1";
  int tty0 = open("/dev/tty0", O_RDONLY | O_NOCTTY);
  int vt = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  struct vt_stat state = {};
  int kd = -1, kb = -1;
  if (tty0 < 0 || vt < 0 || ioctl(tty0, VT_GETSTATE, &state) != 0 ||
      ioctl(vt, KDGETMODE, &kd) != 0 || ioctl(vt, KDGKBMODE, &kb) != 0) {
    perror(path);
    return 1;
  }
  printf("vt_on_screen=%u kd=%s kb=%s\n", (unsigned)state.v_active,
         kd == KD_TEXT ? "text" : kd == KD_GRAPHICS ? "graphics" : "unknown",
         keyboard_mode_name(kb));
  close(vt);
  close(tty0);
  return 0;
}
