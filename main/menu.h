#pragma once

// The whole program behind the console: seeds the flight file, then runs the
// main menu until the operator quits with 6 or Esc.
void MAIN_MENU();
