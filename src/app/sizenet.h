// The network size dialog: the layer sizes asked one at a time, shown, and confirmed.
#pragma once

// Asks the input, avalanche and grid sizes (each 1..10) until the user confirms them; sets the
// sizes, their products and netDefined. Every pop-up is off the screen afterwards.
void SizeNet();
