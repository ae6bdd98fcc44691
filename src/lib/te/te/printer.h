// Printer controller, print files and the engine's senders to the host.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lib/os/print_folder.h"
#include "lib/te/te/te.h"

namespace bv {

// The most a print file holds (16 M characters, as a print job); a host that prints
// more loses the rest, and the person is told.
inline constexpr int64_t kPrintFileLimit = int64_t{16} * 1024 * 1024;

int setprint(te* t, int request);  // 0 done or nothing to do, 1 failed
void tprint(te* t, int byte);
void prcurlin(te* t, int row);
int prscreen(te* t);
FILE* cpopen(te* t, const char* name, int type, int forprint);
int cpclose(te* t, FILE* file, int type, int forprint);
void doclose(te* t);
int _te_macsub(te* t, const char* name, char* out, int outsize, int width, int restart);
int setaux(te* t, int bits);
void dispcapt(te* t, int byte);
void svcmd(te* t, const char* s);
void dcomout(te* t, int byte);
int sl_wru(te* t, const char* text);
int atoxoro(const char* text);

// Sets the configuration that prints (its file name): the print files it makes are its
// own. When it changes, every print file a slot keeps open is closed first, so that no
// configuration writes on into another's file.
void te_set_print_owner(te* t, const char* owner);

// Whether the session has a print job of the runtime open (one at a time).
bool te_print_job_open(const te* t);

// Tells (printFileStopped) what the person has yet to be told of the configuration's print
// files whose notes the print record did not take. Called as a file is made, and by the
// session's timer: a note may be found refused later, on another thread (another program
// kept the record's lock past a whole wait), when the host prints no more.
void te_tell_unnoted_print_files(te* t);

}  // namespace bv
