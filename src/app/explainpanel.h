// What the page's panel asks of the program beyond its runs: the explanation of a cell at the last
// step, one step at a time, and the network's state for its lessons.
#pragma once

// Lets a page's panel have its explanations (the program's answer to its questions).
void AnswerThePanelsQuestions();
// One step, as the page's one-step control asks it at the menu bar: the sequence in progress
// continued, or a new one begun (RunOneStep, network/run.h), drawn and told as a run's steps are.
// Refused (the page is told why) without a data file.
void OneStepForThePage();
// Tells a listening page the network's state when it changed since it was last told (or a step
// was asked for since).
void TellThePageTheState();
