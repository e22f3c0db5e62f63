// Placeholder until the video adapter lands.
#include "platform/video.h"
#include "platform/devices.h"

void video_start() {}
void video_stop() {}
void video_refresh_host() {}
void video_int10(Registers&) {}
uint16_t video_segment() { return 0xB800; }
uint8_t crtc_register(uint8_t) { return 0; }
