// The system's files: opening them, the binary network file, the text data file and the report.
#pragma once
#include <cstdint>
#include <cstdio>

// Streams of the open files; null when closed.
extern FILE* rFile;         // network file being read
extern FILE* wFile;         // network file being written
extern FILE* dataStream;    // data file being read
extern FILE* reportStream;  // report file, appended

// Kind 1 reads netFile, 2 reads dataFile, 3 writes netFile, 4 opens reportFile for the report.
// 0 when the stream is open, -1 after a failure already shown to the user; other kinds: 0.
// Every message goes to the network's message sink.
int16_t OpenFile(int16_t kind);

// Both close their stream in every case; 0 on success, -1 after a failure shown to the user.
// A failed read changes nothing; a failed write leaves any earlier file of that name as it was.
int16_t WriteNetFile();
int16_t ReadNetFile();

// 1 when the data file was read completely and the input is defined; 0 after a failure shown to
// the user, which changes nothing. Closes dataStream in every case.
uint8_t ReadDataFile();

// Appends the report block of step p and flushes, when a report is open.
void AddReportLine(int16_t p);
// The run's step hook that writes the report block while a report is open.
void ReportStep(int16_t p, void* context);
void CloseReport();
