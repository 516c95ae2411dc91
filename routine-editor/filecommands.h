#pragma once
// The File menu's transfer and print commands, over the window's host
// interface. The main window wires its items to them:
//   miImportRoutines -> ImportRoutinesFromFile(host)
//   miImportGlobals  -> ImportGlobalsFromFile(host)
//   miExportRoutines -> ExportRoutinesToFile(host)
//   miExportGlobals  -> ExportGlobalsToFile(host)
//   miPrint          -> PrintActiveRoutine(host, false)  (print dialog)
//   sbPrint          -> PrintActiveRoutine(host, true)   (preview)
// Each runs its file dialog through the message layer and the transfer
// command with the host's timers suspended; errors propagate to the caller.

class TRoutineHost;

void ImportRoutinesFromFile(TRoutineHost &host);
void ImportGlobalsFromFile(TRoutineHost &host);
void ExportRoutinesToFile(TRoutineHost &host);
void ExportGlobalsToFile(TRoutineHost &host);
void PrintActiveRoutine(TRoutineHost &host, bool preview);
