// The system's files: opening them, the binary network file, the text data file and the report.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/safe_write.h"

// Streams of the open files; null when closed.
extern FILE* rFile;         // network file being read
extern FILE* dataStream;    // data file being read
extern FILE* reportStream;  // report file, appended
// The network file being written: a new file that takes netFile's place only once it is whole
// (fd -1 when no save is open).
extern Replacement wFile;

// Kind 1 reads netFile, 2 reads dataFile, 3 writes netFile, 4 opens reportFile for the report.
// 0 when the stream is open, -1 after a failure already shown to the user; other kinds: 0.
// Every message goes to the network's message sink, with errno at the system's number for the
// failure while the sink hears it (0 where there is none). A file that cannot be read is named;
// unless it is simply not there, the reason follows (": not a regular file (a folder)",
// ": Permission denied"). A save is refused, with nothing touched, when netFile (its links
// followed) exists and is not a regular file, may not be written by the user, or lies in a folder
// where no temporary file can be made; a report in a named pipe is refused while no program reads
// the pipe.
int16_t OpenFile(int16_t kind);

// Both close their stream in every case; 0 on success, -1 after a failure shown to the user.
// A failed read changes nothing; a failed write leaves any earlier file of that name as it was,
// and no other file behind. A write that fails says the save's own message ("Could not write
// header to network file; Save is terminated.") and then "Cannot save network file " with the
// file's name and the system's reason.
int16_t WriteNetFile();
// The bytes WriteNetFile writes of the network in the globals.
std::string NetFileBytes();
int16_t ReadNetFile();

// 1 when the data file was read completely and the input is defined; 0 after a failure shown to
// the user, which changes nothing. Closes dataStream in every case.
uint8_t ReadDataFile();

// Appends the report block of step p in one write, when a report is open: 0, or -1 when the
// block could not be written whole. Then the user has been told (the file's name and the
// system's reason), the file holds the blocks before this one, and the report is closed
// (reportFileOpen clear).
int16_t AddReportLine(int16_t p);
// The run's step hook that writes the report block while a report is open; a block that cannot
// be written stops the run (stopFlag) after its step, with the report closed as above.
void ReportStep(int16_t p, void* context);
// Closes the report and clears reportFileOpen: 0, or -1 after a message when the file could not be
// closed or kept.
int16_t CloseReport();
