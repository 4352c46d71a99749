// The run driver: one whole run of the loaded sequence, with its prompt, its refreshes and the
// user's chance to stop it between steps.
#pragma once

// Runs the sequence as many times as the user asks (run modes 1 and 2) or once (mode 3).
void DoAvalanche();
// Polls the user once; on a key or a button asks "Stop network execution?".
void CheckEvent();
// Lets a page's panel have the session's trace and its explanations when it asks.
void AnswerThePanel();
