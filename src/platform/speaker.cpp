// The PC speaker over the backend's tone (a square wave through the sound device, recorded headless).
#include "platform/speaker.h"

#include "platform/backend.h"

void sound(int hz) {
  if (hz > 0) SpeakerOn(hz);
  else SpeakerOff();
}

void nosound() { SpeakerOff(); }
