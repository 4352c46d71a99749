// Message boxes: a text in a box in the middle of the screen, acknowledged by Enter or a click.
#pragma once

void MenuMsg(const char* text);
void MenuMsg2(const char* a, const char* b);
void MenuMsg3(const char* a, const char* b, const char* c);

// Where a message goes while no screen is running (the batch runner, or before start-up): the
// pieces joined, as one line. Standard error unless replaced.
extern void (*MessageLineSink)(const char* line);
