// The PC speaker: a tone on until it is turned off.
#pragma once

// Sounds hz Hz (hz <= 0 is silence) until nosound.
void sound(int hz);
void nosound();
