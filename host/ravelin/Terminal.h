#pragma once
// What the progress bar needs to know about the terminal.
namespace ravelin {

// True when standard error / standard output is a terminal.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();
// Columns of the terminal on standard error; 80 when it cannot tell.
int TerminalColumns();

}  // namespace ravelin
