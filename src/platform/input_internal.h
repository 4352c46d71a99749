// Shared between the keyboard, the mouse driver and the event pump.
#pragma once
#include "platform/backend.h"

// Takes events from the backend: key and text events into the keyboard buffer, mouse events to
// the driver. For the driver's position query (forMouse) it stops after the first button event,
// so that every press and release is seen by one query; for the keyboard it applies no button
// event at all but keeps mouse events, in order, for the next query.
void PumpInput(bool forMouse);

// The keyboard's share of an event: KeyPress, KeyRelease, Text, FocusLost.
void KeyboardTake(const InputEvent& event);
void KeyboardForget();

// The driver's share: MouseMove, ButtonDown, ButtonUp. True when a button changed.
bool MouseTake(const InputEvent& event);
