#include "lib/te/te/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "lib/os/driver.h"
#include "lib/os/files.h"
#include "lib/os/paths.h"
#include "lib/os/places.h"
#include "lib/os/system.h"
#include "lib/te/te/apphooks.h"
#include "lib/te/te/engine.h"
#include "lib/te/vid/vid.h"
#include "lib/tedebug/trace.h"

namespace bv {
namespace {

teprn& selectedSlot(te* t) {
  if (t->prnsel < 0 || t->prnsel >= kTePrnSlots) t->prnsel = 0;
  return t->prn[t->prnsel];
}

// Every slot keeps its own print file: printing through one slot never reaches or
// closes another slot's file.
FILE* slotFile(const teprn& slot) { return static_cast<FILE*>(slot.file); }

// The bytes the open file holds on the disk.
int64_t bytesOnDisk(FILE* f) {
  struct stat st {};
  return fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Closes the slot's print file, having written what it buffers. A write that failed
// before (failed: its errno), or one or the close failing now, is told: which file and
// what it holds, once until the slot's file takes a print again.
void closeSlotFile(te* t, teprn& slot, int failed = 0) {
  FILE* f = slotFile(slot);
  if (!f) return;
  slot.file = nullptr;
  int err = failed;
  if (!err && fflush(f) != 0) err = errno;
  const int64_t holds = bytesOnDisk(f);
  if (cpclose(t, f, slot.type, 1) != 0 && !err) err = errno ? errno : EIO;
  if (!err) {
    slot.failtold = 0;
    return;
  }
  const std::string file = slot.filename ? slot.filename : "";
  TE_Trace(kTracePrinter | kTraceErrors, "print file %s: %s; it holds %lld bytes\n", file.c_str(), strerror(err),
           static_cast<long long>(holds));
  if (!slot.failtold) {
    slot.failtold = 1;
    printFileStopped(t, {PrintFileStop::NotWritten, file, strerror(err), holds});
  }
}

void closeOutput(te* t, teprn& slot, int failed = 0) {
  t->printjobopen = 0;
  slot.state = kPrnClosed;
  if (slot.type == kPrnTypeFile && slot.file) {
    closeSlotFile(t, slot, failed);
  } else if (slot.type == kPrnTypeJob && t->printjob) {
    doclose(t);
  }
}

// Why the configuration may not open the print file that is there, or "" when it made it
// (the record beside the print folder names it as the file's maker).
std::string notOwnFile(const te* t, const std::string& bare) {
  const std::string owner = t->printowner ? t->printowner : "";
  const std::optional<std::string> maker = printFileMaker(bare);
  if (!maker) return "no configuration of this device made it";
  if (*maker == kPrintServiceMaker) return "the print service saved it";
  if (*maker != owner) return "another configuration made it (" + *maker + ")";
  return std::string();
}

}  // namespace

bool te_print_job_open(const te* t) { return t && t->printjobopen; }

void te_tell_unnoted_print_files(te* t) {
  if (!t) return;
  const uint64_t changes = unnotedPrintFilesChanges();
  if (changes == t->unnotedseen) return;
  t->unnotedseen = changes;
  for (const UnnotedPrintFiles& files : takeUnnotedPrintFiles(t->printowner ? t->printowner : ""))
    printFileStopped(t, {files.kept ? PrintFileStop::NotNoted : PrintFileStop::NotKept, files.first, files.why, 0,
                         static_cast<int64_t>(files.count)});
}

void te_set_print_owner(te* t, const char* owner) {
  if (!t) return;
  const std::string now = owner ? owner : "";
  if (now == (t->printowner ? t->printowner : "")) return;
  for (teprn& slot : t->prn) {
    if (slot.type != kPrnTypeFile || !slot.file) continue;
    closeSlotFile(t, slot);
    slot.state = kPrnClosed;
  }
  lsetstr(&t->printowner, now.c_str());
}

int setprint(te* t, int request) {
  if (!t) return 0;
  teprn& slot = selectedSlot(t);
  if (slot.state == request || slot.type == kPrnTypeNone) return 0;
  switch (request) {
    case kPrnPrinting:
      if (slot.state == kPrnClosed) {
        if (slot.type == kPrnTypeFile) {
          FILE* f = cpopen(t, slot.name, slot.type, 1);
          if (!f) return 1;
          slot.file = f;
          // Appending counts what the file already holds.
          struct stat st {};
          slot.filesize = fstat(fileno(f), &st) == 0 ? std::min<int64_t>(st.st_size, kPrintFileLimit) : 0;
        } else if (slot.type == kPrnTypeJob) {
          if (t->printjobopen) return 1;
          t->printjobopen = 1;
          t->printjob = pmopen(t);
          if (!t->printjob) {
            t->printjobopen = 0;
            return 1;
          }
        }
      }
      slot.state = kPrnPrinting;
      return 0;
    case kPrnStop:
    case kPrnRelease:
      if (slot.state == kPrnClosed) return 0;
      if (request == kPrnStop && slot.state == kPrnHeld) return 0;
      if (slot.ignorestop && request == kPrnStop) {
        slot.state = kPrnHeld;
        return 0;
      }
      if (slot.openflags & kPrnOverwrite) {
        closeOutput(t, slot);
        return 0;
      }
      t->printjobopen = 0;
      if (slot.type == kPrnTypeJob) {
        doclose(t);
        slot.state = kPrnClosed;
      } else if (slot.type == kPrnTypeFile) {
        if (slot.openflags & kPrnCloseAfter) {
          closeOutput(t, slot);
        } else if (slot.file && fflush(slotFile(slot)) != 0) {
          closeOutput(t, slot, errno);  // the file took no more: told, and closed
        } else {
          slot.state = kPrnOpen;
        }
      } else {
        slot.state = kPrnClosed;
      }
      return 0;
    case kPrnClosed:
      closeOutput(t, slot);
      return 0;
    default:
      return 0;
  }
}

void tprint(te* t, int byte) {
  teprn& slot = selectedSlot(t);
  if (slot.state != kPrnPrinting && slot.state != kPrnHeld) return;
  if (slot.stopmode & 2) t->lastprinttick = static_cast<int32_t>(te_tick_count(t));
  if (slot.type == kPrnTypeFile) {
    if (byte == 13 || !slot.file || slot.filesize > kPrintFileLimit) return;
    if (slot.filesize == kPrintFileLimit) {
      ++slot.filesize;  // told once; the rest of this file is dropped
      TE_Trace(kTracePrinter | kTraceErrors, "tprint: the print file reached %lld bytes: the rest is not printed\n",
               static_cast<long long>(kPrintFileLimit));
      printLimitReached(t, "The host printed more than " + std::to_string(kPrintFileLimit / (1024 * 1024)) +
                               " MB into a print file. The rest was not printed.");
      return;
    }
    if (fputc(byte & 0xFF, slotFile(slot)) == EOF) {
      closeOutput(t, slot, errno);  // the file took no more (a full disk): told, and closed
      return;
    }
    ++slot.filesize;
  } else if (slot.type == kPrnTypeJob) {
    if (!WritePrintJob(t, t->printjob, byte)) {
      error(kErrCapture);
      setprint(t, kPrnClosed);
    }
  }
}

void prcurlin(te* t, int row) {
  if (row < 0 || row >= t->bufrows || !t->rowptr[row]) return;
  int cols = std::min(t->cols, t->bufcols);
  uint8_t la = t->lineattr[row];
  if (la >= 1 && la <= 63) cols /= 2;  // a double-width row holds half the columns
  const tecell* cells = t->rowptr[row];
  // A print job of the runtime gets the whole character of each cell (a line-drawing or
  // national character is more than its low byte); a print file gets the byte.
  const teprn& slot = selectedSlot(t);
  bool wholeCells = slot.type == kPrnTypeJob;
  for (int c = 0; c < cols; ++c) {
    if (cells[c] & kCellWideRight) continue;  // a wide character prints once
    tprint(t, static_cast<int>(wholeCells ? cells[c] & kCellPrintBits : cells[c] & 0xFF));
  }
  tprint(t, 13);
  tprint(t, 10);
}

int prscreen(te* t) {
  int remembered = selectedSlot(t).state;
  if (setprint(t, kPrnPrinting) != 0) return 0;
  int first = t->prfull ? 0 : t->top;
  int last = t->prfull ? t->rows - 1 : t->bottom;
  if (first < 0) first = 0;
  if (last > t->rows - 1) last = t->rows - 1;
  for (int r = first; r <= last; ++r) prcurlin(t, r);
  if (t->prff) tprint(t, 12);
  setprint(t, remembered);
  vidsync(t);
  return 0;
}

int _te_macsub(te* t, const char* name, char* out, int outsize, int width, int restart) {
  if (restart) t->fileseq = 0;
  if (!out || outsize <= 0) return 0;
  std::string result;
  const bool hadHash = expandPrintTemplate(name ? name : "", t->fileseq, width, result);
  snprintf(out, static_cast<size_t>(outsize), "%s", result.c_str());
  return hadHash ? 1 : 0;
}

FILE* cpopen(te* t, const char* name, int type, int forprint) {
  (void)type;
  teprn& slot = selectedSlot(t);
  uint32_t openflags = forprint ? slot.openflags : 0;
  const std::string tmpl = name ? name : "";
  t->closeafter = (openflags & kPrnCloseAfter) ? 1 : 0;
  bool append = (openflags & kPrnAppend) != 0;
  // What the host prints is lost: told once, until a print goes through again.
  const auto notOpened = [&](const std::string& file, const std::string& why, const std::string& path) -> FILE* {
    TE_Trace(kTracePrinter | kTraceErrors, "cpopen: print file \"%s\" not opened: %s\n", tmpl.c_str(), why.c_str());
    error(kErrCaptureFile1126, append ? "append to" : "create", path.c_str());
    if (!slot.failtold) {
      slot.failtold = 1;
      printFileStopped(t, {PrintFileStop::NotOpened, file, why, 0});
    }
    return nullptr;
  };
  // A bare name inside the print folder, which holds nothing but print files and saved
  // prints: a name from a configuration never reaches another file of the program
  // ("secrets/secrets.key" prints to prints/secrets.key).
  const std::string folder = documents_subdir(kPrintFolder);
  if (folder.empty()) return notOpened(tmpl, "the print folder of the documents cannot be made", tmpl);
  std::string why;
  // A numbered series makes its file under its first free name: a file of the series
  // another program made, before or at the same moment, is never this configuration's.
  PrintSeriesFile series = makePrintSeriesFile(tmpl, folder, t->fileseq, &why);
  if (series.series && !series.file.made())
    return notOpened(series.file.name.empty() ? tmpl : series.file.name, why,
                     series.file.path.empty() ? tmpl : series.file.path);
  std::string bare = series.file.name;
  if (!series.series) {
    std::string expanded;
    t->fileseq = 0;
    expandPrintTemplate(tmpl, t->fileseq, 2, expanded);
    bare = printFileBareName(expanded);
  }
  // A template that can make no file ("dir/", "(##)"; an empty one, which is also what a
  // setting too long for the configuration reads as) is told as any file not made.
  if (bare.empty())
    return notOpened(tmpl,
                     tmpl.empty() ? "the configuration gives no print-file name, or one longer than a setting holds"
                                  : "the name gives no file name in the print folder",
                     tmpl);
  const std::string path = folder + "/" + bare;
  const bool there = !series.series && printPathTaken(path);
  // A configuration prints only into a file of its own: one it makes now, or one it made
  // before. A file the print service saved or another configuration made is kept as it
  // is, and the person is told once.
  if (there) {
    if (const std::string notOwn = notOwnFile(t, bare); !notOwn.empty()) {
      TE_Trace(kTracePrinter | kTraceErrors, "cpopen: print file %s refused: %s\n", path.c_str(), notOwn.c_str());
      error(kErrCaptureFile1126, append ? "append to" : "create", path.c_str());
      if (!slot.refusedtold) {
        slot.refusedtold = 1;
        printFileStopped(t, {PrintFileStop::NotOwn, bare, std::string(), 0});
      }
      return nullptr;
    }
    if (!(openflags & (kPrnAppend | kPrnOverwrite))) {
      error(kErrCaptureFile1125, "Printer", path.c_str());
      append = true;
    }
  }
  bool binary = (openflags & kPrnBinary) != 0;
  const char* mode = append ? (binary ? "ab" : "a") : (binary ? "wb" : "w");
  // Private (0600), never through a link and never over a file that is not a print file
  // of this user (another user's, or one with a second name). A new file is made new: a
  // file that appears meanwhile is not taken.
  const int flags = O_WRONLY | (there ? (append ? O_APPEND : O_TRUNC) : O_CREAT | O_EXCL);
  const int fd = series.series ? series.file.fd.release() : open_private_file(path, flags, &why);
  if (fd < 0 && errno == EEXIST) why = "another program made a file of that name at the same moment";
  FILE* f = fd >= 0 ? fdopen(fd, mode) : nullptr;
  if (!f) {
    if (fd >= 0) {
      why = strerror(errno);
      close(fd);
      if (!there) unlink(path.c_str());  // the empty file just made: its name is free again
    }
    return notOpened(bare, why, path);
  }
  // The note of a new file never waits on this thread for the record's lock. One the
  // record does not take yet stays this configuration's while the program runs (waiting
  // in memory, written once the record takes it). The person is told when the record
  // refused it (a full disk) or another program keeps the lock, once until notes go
  // through again.
  if (!there) {
    if (notePrintFileMakerAtOnce(bare, t->printowner ? t->printowner : "", &why) != PrintNote::Noted)
      TE_Trace(kTracePrinter | kTraceErrors, "cpopen: print file %s is not noted as this configuration's: %s\n",
               path.c_str(), why.c_str());
    te_tell_unnoted_print_files(t);
  }
  lsetstr(&slot.filename, bare.c_str());
  setvbuf(f, nullptr, _IOFBF, 1024);
  TE_Trace(kTracePrinter, "cpopen: print file %s opened (%s)\n", path.c_str(), mode);
  return f;
}

int cpclose(te* t, FILE* file, int type, int forprint) {
  (void)t, (void)type, (void)forprint;
  if (!file) return 0;
  if (fclose(file) != 0) {
    const int err = errno;
    error(kErrCaptureDevice1131, "Printer");
    errno = err;  // the caller tells why
    return kErrCaptureDevice1131;
  }
  return 0;
}

void doclose(te* t) {
  if (t->printjob) ClosePrintJob(t, t->printjob);
  t->printjob = nullptr;
}

int setaux(te* t, int bits) {
  if (bits & 2) t->auxflags &= ~1u;
  if (bits & 1) t->auxflags |= 1u;
  if (bits & 8) t->auxflags &= ~4u;
  if (bits & 4) t->auxflags |= 4u;
  t->auxon = (t->auxflags & 1u) ? 1 : 0;
  return static_cast<int>(t->auxflags);
}

void dispcapt(te* t, int byte) {
  if (byte == t->wruchar && t->wru && *t->wru) {
    svcmd(t, t->wru);
    return;
  }
  if (t->maskparcopy) byte &= 0x7F;
  ttyout(t, byte);
}

void svcmd(te* t, const char* s) {
  for (const char* p = s ? s : ""; *p; ++p) dcomout(t, static_cast<unsigned char>(*p));
}

void dcomout(te* t, int byte) {
  comout(t, byte & 0xFF);
  if (t->chardelay) dodelay(t->chardelay);
}

int atoxoro(const char* text) {
  if (!text) return 0;
  int base = 8;
  int digits = 3;
  const char* p = text;
  if (*p == 'x' || *p == 'X') {
    base = 16;
    digits = 2;
    ++p;
  }
  int value = 0;
  for (int i = 0; i < digits && value < 256; ++i, ++p) {
    int d;
    char c = *p;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    if (d >= base) return 0;
    value = value * base + d;
  }
  return value >= 256 ? 0 : value;
}

int sl_wru(te* t, const char* text) {
  std::string out;
  const char* p = text ? text : "";
  while (*p) {
    if (*p != '\\') {
      out += *p++;
      continue;
    }
    char next = p[1];
    if (next == '\0') {
      out += '\\';
      ++p;
      continue;
    }
    p += 2;
    switch (next) {
      case '-': case '"': case '$': case '\'': out += next; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'b': out += '\b'; break;
      case 'e': out += '\x1b'; break;
      case 'f': out += '\f'; break;
      case '^': out += '^'; break;
      case '\\':
        if (*p == '@') {
          out += '@';
          ++p;
        } else {
          out += '\\';
        }
        break;
      default:
        if (next == 'x' || next == 'X' || (next >= '0' && next <= '9')) {
          // Numeric escapes take three characters after the backslash.
          const char* start = p - 1;
          char digits[4] = {};
          int n = 0;
          while (n < 3 && start[n]) digits[n] = start[n], ++n;
          p = start + n;
          int value = atoxoro(digits);
          if (value) out += static_cast<char>(value);
        } else {
          out += '\\';
          out += next;
        }
        break;
    }
  }
  lsetstr(&t->wru, out.c_str());
  return 0;
}

}  // namespace bv
