// The program from start-up to shut-down.
#pragma once

// Brings the toolkit, the menus and the network up, shows the title, runs the command loop until
// "Quit" and takes everything down again. The program's exit status.
int AvalancheMain(int argc, char** argv);
