#pragma once
// File > "Reconnect...": another server for the main window, and the
// chooser loop it shares with the start-up.

class TMainForm;

// Saves and closes the routines (Save All, Close All), then connects with the
// chooser; a session that is gone keeps every window and its text instead.
// The program ends when no connection is made and nothing is left to save.
void Reconnect(TMainForm &form);
// The chooser until a profile connects or the user cancels; frees the editor
// pages first when `freePages`. Returns whether the session is open.
bool ChooseAndConnect(TMainForm &form, bool freePages);
