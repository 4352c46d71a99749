// The system's files: opening them with their messages, the network file, the data file and the report.
#include "files/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/number_format.h"
#include "files/report_block.h"
#include "files/safe_write.h"
#include "network/message.h"
#include "network/state.h"

// Moves the network, its training data and the run's report between files and the global network
// state. OpenFile must succeed first; it sets the stream that WriteNetFile, ReadNetFile or
// ReadDataFile then uses up, whether that call succeeds or fails. Both readers collect a whole
// file in local arrays and check it before they touch the globals. The report instead stays open
// over many steps: ReportStep appends a block for each through AddReportLine, until CloseReport or
// a failed write ends it.
FILE* rFile = nullptr;
Replacement wFile;
FILE* dataStream = nullptr;
FILE* reportStream = nullptr;

namespace {

// Stored in header word 1; ReadNetFile refuses a file that holds any other value there.
constexpr int32_t kNetworkType = 6;
// The header is 32 words of 4 bytes, 128 bytes in all. Words 1 to 10 are filled and the rest are
// written as zero.
constexpr int kHeaderFields = 32;
// Slots 0 and 4 are written as zero and ignored on reading, but they still take up space in the
// file.
constexpr int kParameterCount = 10;

void Fail(const char* text) { ShowMessage(text); }

void Fail2(const char* a, const char* b) { ShowMessage2(a, b); }

// Takes the pointer by reference and clears it, so closing twice does no harm and the global reads
// as closed.
void CloseStream(FILE*& stream) {
  if (stream) std::fclose(stream);
  stream = nullptr;
}

// Opens a file for reading; a directory cannot be opened (errno EISDIR), and a named pipe without
// a writer never holds the program up.
int OpenForReading(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  // Non-blocking mode was wanted only for the open. With it left on, a read from a slow pipe could
  // fail instead of waiting for data.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// The message of a file that could not be opened for reading: the program's own text and the
// name when the file is not there, and what stopped the open when it is (a folder, a file the user
// may not read ...), as a save says it. errno stays the open's.
void FailOpen(const char* text, const char* name) {
  const int error = errno;
  if (error == ENOENT) {
    Fail2(text, name);
  } else {
    const std::string reason = std::string(": ") + (error == EISDIR ? NotRegular(S_IFDIR) : std::strerror(error));
    errno = error;
    ShowMessage3(text, name, reason.c_str());
  }
  errno = error;
}

// Attaches a stream to an open descriptor; on failure the descriptor is closed and the user told.
FILE* Attach(int fd, const char* mode) {
  FILE* stream = ::fdopen(fd, mode);
  if (!stream) {
    ::close(fd);
    Fail(" Stream I/O failed; try again. ");
  }
  return stream;
}

// Nothing is written under netFile's own name here; the data goes to wFile until WriteNetFile
// commits it.
int16_t OpenNetworkForWriting() {
  std::string why;
  if (BeginReplacement(netFile, wFile, why) != 0) {
    Fail2("Cannot open network file ", why.c_str());
    return -1;
  }
  return 0;
}

// The error number comes in as an argument because building the text or showing the message could
// change errno.
int16_t FailReportOpen(int error) {
  const std::string reason = std::string(": ") + std::strerror(error);
  ShowMessage3(" Cannot open report file ", reportFile, reason.c_str());
  reportFileOpen = 0;
  return -1;
}

int16_t OpenReport() {
  // A named pipe takes the report only while a program reads it: without one, a write would wait
  // for ever.
  struct stat st;
  // A file that does not exist yet fails stat, counts as no pipe, and is created by the second
  // open.
  const bool pipe = ::stat(reportFile, &st) == 0 && S_ISFIFO(st.st_mode);
  const int fd = pipe ? ::open(reportFile, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC)
                      : ::open(reportFile, O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return FailReportOpen(errno);
  if (pipe) ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  // A regular report must stay writable by its owner; a device or a pipe keeps its own permissions.
  const mode_t wanted = S_IRUSR | S_IWUSR;
  // Adds owner read and write to the existing permission bits, so 0440 becomes 0640. A failure
  // here only prints the warning; opening the report goes on.
  if (::fstat(fd, &st) != 0 ||
      (S_ISREG(st.st_mode) && (st.st_mode & wanted) != wanted && ::fchmod(fd, (st.st_mode & 07777) | wanted) != 0)) {
    std::fputs("\n\n *** WARNING! Weight file attributes may be system, hidden, read only! ***", stdout);
    std::fputs("\n *** Change the file's attributes before attempting to edit the file! ****", stdout);
    std::fputs("\n ********** (Use MS-DOS commands to change the file attributes) **********", stdout);
  }
  reportStream = Attach(fd, "a+");
  if (!reportStream) {
    // Attach has already closed the descriptor and told the user, so only the flag is left to
    // clear.
    reportFileOpen = 0;
    return -1;
  }
  reportFileOpen = 1;
  return 0;
}

// --- network file ---------------------------------------------------------------------------------

void PutWord(unsigned char* out, uint32_t value) {
  // Shifts fix the byte order in the file whatever the machine's own order: 0x01020304 is stored
  // as 04 03 02 01.
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t GetWord(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// Copies the bit pattern instead of converting the number, so a stored float comes back exactly:
// 1.0 becomes 0x3F800000, not 1.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Reads count little-endian floats; true when all were there.
bool ReadFloats(float* values, int count) {
  unsigned char bytes[4 * kWeights2Capacity];
  // The values are converted only after the full count has arrived, so a short file leaves the
  // target untouched.
  if (std::fread(bytes, 4, static_cast<size_t>(count), rFile) != static_cast<size_t>(count)) return false;
  for (int i = 0; i < count; ++i) values[i] = BitsFloat(GetWord(bytes + 4 * i));
  return true;
}

// The save's own message, then the file's name and the system's reason, each heard with errno
// at the reason's number (the sinks may use it); the old file stays as it was.
int16_t FailWrite(const char* text, const std::string& why) {
  const int error = errno;
  Fail(text);
  errno = error;
  Fail2("Cannot save network file ", why.c_str());
  AbandonReplacement(wFile);
  errno = error;
  return -1;
}

int16_t FailRead(const char* text) {
  Fail(text);
  CloseStream(rFile);
  return -1;
}

// The sides are tested before the product, so two negative sides cannot pass as a positive one.
// The product is computed as int, where even 32767 * 32767 fits.
bool InUnits(int16_t x, int16_t y, int limit) { return x >= 1 && y >= 1 && x * y <= limit; }

bool GridSide(int16_t side) { return side >= 1 && side <= kMaxGridSide; }

// --- data file ------------------------------------------------------------------------------------

// Reads numbers as formatted input does: white space skipped, the longest text that can begin a
// number taken, and a read fails when that text is not a whole number.
class NumberReader {
 public:
  // The stream is borrowed: the reader never closes it, and its callers do so on success and on
  // failure.
  explicit NumberReader(FILE* stream) : stream_(stream) {}

  // Takes an optional sign and then digits, leaving the first other character unread: from "-12,5"
  // it returns -12 and the comma is next. On failure value is unchanged, though a sign already
  // read is not put back.
  bool ReadInteger(long& value) {
    int c = SkipSpace();
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = std::getc(stream_);
    }
    if (!IsDigit(c)) return Stop(c);
    long magnitude = 0;
    for (; IsDigit(c); c = std::getc(stream_)) {
      // Further digits are consumed but no longer counted: 12345678901 stops at 1234567890, which
      // the header's size limits still reject.
      if (magnitude < 1000000000L) magnitude = magnitude * 10 + (c - '0');  // saturates, far out of range
    }
    Stop(c);
    value = negative ? -magnitude : magnitude;
    return true;
  }

  // Gathers the text by hand, sign, digits, point and exponent, and converts it only once its form
  // is known to be complete. Both "5." and ".5" are accepted, while a lone "." fails for want of a
  // digit.
  bool ReadReal(float& value) {
    std::string text;
    int c = SkipSpace();
    if (c == '+' || c == '-') c = Take(text, c);
    int digits = 0;
    for (; IsDigit(c); ++digits) c = Take(text, c);
    if (c == '.') {
      c = Take(text, c);
      for (; IsDigit(c); ++digits) c = Take(text, c);
    }
    if (digits == 0) return Stop(c);
    if (c == 'e' || c == 'E') {
      c = Take(text, c);
      if (c == '+' || c == '-') c = Take(text, c);
      int exponent = 0;
      for (; IsDigit(c); ++exponent) c = Take(text, c);
      // An exponent mark without digits, as in "1e+", fails the read; it is not taken as 1.
      if (exponent == 0) return Stop(c);
    }
    Stop(c);
    // Take stores at most one character beyond the limit, which is enough to recognise an overlong
    // number here without the text growing further.
    if (text.size() > kLongestNumber) return false;
    value = std::strtof(text.c_str(), nullptr);
    return true;
  }

 private:
  static constexpr size_t kLongestNumber = 4096;

  static bool IsDigit(int c) { return c >= '0' && c <= '9'; }
  // The range from tab to carriage return also covers line feed, vertical tab and form feed, so
  // line breaks in the data file have no meaning of their own.
  static bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  int SkipSpace() {
    int c;
    do c = std::getc(stream_);
    while (IsSpace(c));
    return c;
  }

  // Keeps a character of the number (up to a bound) and reads the next.
  int Take(std::string& text, int c) {
    if (text.size() <= kLongestNumber) text.push_back(static_cast<char>(c));
    return std::getc(stream_);
  }

  // The character that ended the number is left for the next read; a failed read returns false.
  bool Stop(int c) {
    // One character of push-back is all a stream guarantees, and it is enough because each read
    // stops once. End of file has nothing to put back.
    if (c != EOF) std::ungetc(c, stream_);
    return false;
  }

  FILE* stream_;
};

uint8_t FailData(const char* text) {
  Fail(text);
  CloseStream(dataStream);
  return 0;
}

}  // namespace

int16_t OpenFile(int16_t kind) {
  switch (kind) {
    case 1: {
      const int fd = OpenForReading(netFile);
      if (fd < 0) {
        FailOpen("Cannot open network file ", netFile);
        return -1;
      }
      rFile = Attach(fd, "rb");
      return rFile ? 0 : -1;
    }
    case 2: {
      const int fd = OpenForReading(dataFile);
      if (fd < 0) {
        FailOpen(" Cannot open data file ", dataFile);
        return -1;
      }
      dataStream = Attach(fd, "r");
      return dataStream ? 0 : -1;
    }
    case 3: return OpenNetworkForWriting();
    case 4: return OpenReport();
    default: return 0;
  }
}

namespace {

// The parts of the network file of the network in the globals, in their order, each with the
// message of a write of it that fails.
struct NetFileParts {
  std::string bytes[5];
  static constexpr const char* kFailures[5] = {"Could not write header to network file; Save is terminated.",
                                               "Could not write parameters to network file; Save is terminated.",
                                               "Could not write output weights to network file; Save is terminated.",
                                               "Could not write middle weights to network file; Save is terminated",
                                               "Could not write avalanche weights to network file; Save is terminated"};
};

void PutFloats(std::string& to, const float* values, int count) {
  to.resize(4 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) PutWord(reinterpret_cast<unsigned char*>(to.data()) + 4 * i, FloatBits(values[i]));
}

void MakeNetFileParts(NetFileParts& parts) {
  const int in = x_in * y_in, mid = x_mid * y_mid, out = x_out * y_out;

  unsigned char header[4 * kHeaderFields] = {};
  const int32_t fields[] = {kNetworkType,
                            x_in,
                            y_in,
                            x_mid,
                            y_mid,
                            x_out,
                            y_out,
                            static_cast<int16_t>(in * mid),
                            static_cast<int16_t>(mid * out),
                            numCycles};
  for (int i = 0; i < 10; ++i) PutWord(header + 4 * (i + 1), static_cast<uint32_t>(fields[i]));
  parts.bytes[0].assign(reinterpret_cast<const char*>(header), sizeof header);

  float parameters[kParameterCount] = {};
  parameters[1] = Gain;
  parameters[2] = Activity;
  parameters[3] = Forgetting;
  parameters[5] = Threshold;
  parameters[6] = Gain2;
  parameters[7] = Activity2;
  parameters[8] = Forgetting2;
  parameters[9] = Threshold2;
  PutFloats(parts.bytes[1], parameters, kParameterCount);
  PutFloats(parts.bytes[2], weights2, out * mid);
  PutFloats(parts.bytes[3], weights1, mid * in);
  PutFloats(parts.bytes[4], avalWts, mid * mid);
}

}  // namespace

std::string NetFileBytes() {
  NetFileParts parts;
  MakeNetFileParts(parts);
  std::string bytes;
  for (const std::string& part : parts.bytes) bytes += part;
  return bytes;
}

int16_t WriteNetFile() {
  NetFileParts parts;
  MakeNetFileParts(parts);
  std::string why;
  for (int k = 0; k < 5; ++k) {
    if (WriteAllTo(wFile, parts.bytes[k].data(), parts.bytes[k].size(), why) != 0)
      return FailWrite(NetFileParts::kFailures[k], why);
  }

  std::fflush(nullptr);
  // Only now, whole and on the disk, does the new file take the old one's place.
  if (CommitReplacement(wFile, why) != 0) {
    Fail2("Cannot save network file ", why.c_str());
    return -1;
  }
  return 0;
}

// Needs rFile from OpenFile(1). It sets the sizes, parameters and weights but not netDefined.
int16_t ReadNetFile() {
  std::fflush(nullptr);

  unsigned char bytes[4 * kHeaderFields];
  if (std::fread(bytes, 4, kHeaderFields, rFile) != kHeaderFields) return FailRead("Cannot read network file header.");
  int32_t header[kHeaderFields];
  for (int i = 0; i < kHeaderFields; ++i) header[i] = static_cast<int32_t>(GetWord(bytes + 4 * i));
  if (header[1] != kNetworkType) return FailRead("This is not an AVALANCHE network file. Please try again.");

  // Keeps only the low 16 bits of a header word, matching the 16-bit sizes the writer stores.
  const auto low16 = [](int32_t v) { return static_cast<int16_t>(v); };
  const int16_t xi = low16(header[2]), yi = low16(header[3]), xm = low16(header[4]), ym = low16(header[5]);
  const int16_t xo = low16(header[6]), yo = low16(header[7]);
  // Must equal the product of the four input and middle sides. That product is computed as int, so
  // one above 32767 can never match this 16-bit count.
  const int16_t inputWeights = low16(header[8]);
  // Sizes beyond the arrays' capacity are refused before anything is read into them.
  if (!InUnits(xi, yi, kMaxInUnits) || !InUnits(xm, ym, kMaxMidUnits) || !GridSide(xo) || !GridSide(yo) ||
      inputWeights != xi * yi * xm * ym)
    return FailRead("Network file sizes are invalid; try another file.");
  const int in = xi * yi, mid = xm * ym, out = xo * yo;

  // Everything is read before anything is taken, so a failed read changes nothing.
  float parameters[kParameterCount];
  if (!ReadFloats(parameters, kParameterCount)) return FailRead("Cannot read network parameters.");
  float grid[kWeights2Capacity], input[kWeights1Capacity], lateral[kAvalWtsCapacity];
  if (!ReadFloats(grid, out * mid)) return FailRead("Could not read output weights from network file.");
  if (!ReadFloats(input, inputWeights)) return FailRead("Could not read middle weights from network file");
  if (!ReadFloats(lateral, mid * mid)) return FailRead("Could not read avalanche weights from network file");

  // Nothing from here on can fail, so the globals change together.
  x_in = xi, y_in = yi, x_mid = xm, y_mid = ym, x_out = xo, y_out = yo;
  inSize = static_cast<int16_t>(in), midSize = static_cast<int16_t>(mid), outSize = static_cast<int16_t>(out);
  numCycles = header[10];
  Gain = parameters[1];
  Forgetting = parameters[3];
  Activity = parameters[2];
  Threshold = parameters[5];
  Gain2 = parameters[6];
  Forgetting2 = parameters[8];
  Activity2 = parameters[7];
  Threshold2 = parameters[9];
  WeightsWritten();
  std::memcpy(weights2, grid, sizeof(float) * static_cast<size_t>(out * mid));
  std::memcpy(weights1, input, sizeof(float) * static_cast<size_t>(inputWeights));
  std::memcpy(avalWts, lateral, sizeof(float) * static_cast<size_t>(mid * mid));

  std::fflush(nullptr);
  CloseStream(rFile);
  // The activities belonged to whatever was loaded before, so they are cleared over the new sizes.
  for (int j = 0; j < inSize; ++j) activity1[j] = 0.0f;
  for (int i = 0; i < midSize; ++i) activity2[i] = 0.0f;
  for (int k = 0; k < outSize; ++k) activity3[k] = 0.0f;
  // Once a data file has been read, outpats holds its patterns and must survive loading a network.
  if (!inputDefined) {
    for (int k = 0; k < outSize; ++k) outpats[k] = 0.0f;
  }
  return 0;
}

// Needs dataStream from OpenFile(2). The text starts with five integers, the input sides, the
// output sides and the number of patterns, followed by one stimulus and then the patterns.
uint8_t ReadDataFile() {
  NumberReader reader(dataStream);
  long header[5];
  for (long& value : header) {
    if (!reader.ReadInteger(value)) return FailData("Data file header is invalid; try another file.");
  }
  const long xi = header[0], yi = header[1], xo = header[2], yo = header[3];
  long patterns = header[4];
  // The stimulus must fit the input layer's ten units too.
  if (xo < 1 || xo > 8 || yo < 1 || yo > 8 || xi < 1 || xi > 10 || yi < 1 || yi > 10 || xi * yi > kMaxInUnits)
    return FailData("Data file header is invalid; try another file.");
  if (patterns < 1) return FailData("No data patterns found in this file.");
  // Lowering the count before the loops keeps sequence within its capacity; the surplus patterns
  // are simply left unread.
  if (patterns > kMaxPatterns) {
    patterns = kMaxPatterns;
    ShowMessage3(" Too many patterns in file. Only ", "10", " will be used. ");
  }
  // With a network in place the file has to fit it. Without one, the sizes are taken from the file
  // further down.
  if (netDefined && (xo != x_out || yo != y_out || xi != x_in || yi != y_in))
    return FailData("Data file dimensions do not match current network; try again.");

  // Everything is read before anything is taken, so a failed read changes nothing.
  float stimulus[kInpatsCapacity];
  for (long y = 0; y < yi; ++y) {
    for (long x = 0; x < xi; ++x) {
      // The file lists a grid row by row, but memory holds it column by column: with yi = 3, the
      // second number of the first row goes to element 1 * 3 + 0 = 3.
      if (!reader.ReadReal(stimulus[x * yi + y])) return FailData("Error reading input stimulus pattern.");
    }
  }
  const long cells = xo * yo;
  float sequence[kOutpatsCapacity];
  for (long p = 0; p < patterns; ++p) {
    for (long y = 0; y < yo; ++y) {
      for (long x = 0; x < xo; ++x) {
        // Pattern p starts at p * cells: for an 8 by 8 grid, pattern 2 at x = 1, y = 0 is element
        // 128 + 8 = 136.
        if (!reader.ReadReal(sequence[p * cells + x * yo + y])) {
          // The number shown counts from 0. The message has two parts, so the stream is closed
          // here and not through FailData.
          ShowMessage2("Error reading sequence pattern number ", std::to_string(p).c_str());
          CloseStream(dataStream);
          return 0;
        }
      }
    }
  }

  numPatterns = static_cast<int16_t>(patterns);
  if (!netDefined) {
    x_in = static_cast<int16_t>(xi), y_in = static_cast<int16_t>(yi);
    x_out = static_cast<int16_t>(xo), y_out = static_cast<int16_t>(yo);
    inSize = static_cast<int16_t>(x_in * y_in);
    outSize = static_cast<int16_t>(x_out * y_out);
    // The file says nothing about the middle layer, so its size follows from the sides already
    // set.
    midSize = static_cast<int16_t>(x_mid * y_mid);
  }
  std::memcpy(inpats, stimulus, sizeof(float) * static_cast<size_t>(xi * yi));
  std::memcpy(outpats, sequence, sizeof(float) * static_cast<size_t>(patterns * cells));
  CloseStream(dataStream);
  inputDefined = 1;
  return 1;
}

int16_t AddReportLine(int16_t p) {
  if (!reportFileOpen) return 0;
  // Static storage keeps the block off the stack, but it is shared by all calls, so two must not
  // run at once.
  static char block[kReportBlockCapacity];
  const size_t length = FormatReportBlock(p, block);
  // One write: the file is complete on disk after every step, and holds whole blocks only.
  std::fflush(nullptr);
  std::string why;
  if (AppendWhole(::fileno(reportStream), block, length, reportFile, why) != 0) {
    ShowMessage3(" Cannot write report file ", why.c_str(), "; report closed.");
    // Later calls then return 0 at the first test, so the message is not repeated for each step.
    CloseStream(reportStream);
    reportFileOpen = 0;
    return -1;
  }
  return 0;
}

void ReportStep(int16_t p, void*) {
  if (reportFileOpen && AddReportLine(p) != 0) stopFlag = 1;
}

int16_t CloseReport() {
  const bool open = reportStream != nullptr;
  const int closed = open ? std::fclose(reportStream) : 0;
  // Saved at once, before the string building and the message can overwrite it.
  const int error = errno;
  // Cleared even when fclose failed, because the stream may not be used again after that call.
  // With no report open the function does nothing more and returns 0.
  reportStream = nullptr;
  reportFileOpen = 0;
  std::string why;
  if (closed != 0) {
    const std::string reason = std::string(": ") + std::strerror(error);
    ShowMessage3(" Cannot close report file ", reportFile, reason.c_str());
    return -1;
  }
  if (open && KeepFiles(why) != 0) {
    ShowMessage3(" Cannot keep report file ", reportFile, (": " + why).c_str());
    return -1;
  }
  return 0;
}
