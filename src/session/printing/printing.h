// Print capture and output: host print data (the character engine's printer controller)
// and screen prints are captured into a private temporary file of Unicode code points
// with page boundaries, and at the end of the job go to the system's printer, into an
// e-mail or nowhere, as the chosen printer configuration (print_config.h) says. The
// output itself is the platform's (print_service.h).
//
// The engine opens, feeds and closes jobs through pmopen, WritePrintJob and
// ClosePrintJob, installed on the session's engine by app_print_install_hooks; the
// session screen starts screen prints with app_print_screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/te/te/apphooks.h"
#include "lib/te/te/te.h"
#include "session/printing/print_service.h"

namespace bv {

struct app_s;

// Installs pmopen, WritePrintJob and ClosePrintJob on the session's character engine.
void app_print_install_hooks(app_s* app);

// The engine's calls. pmopen: the session record as the job, or null when both print
// features are off or the capture cannot be made.
void* app_pmopen(te* t);
int app_WritePrintJob(void* job, int character);
void app_ClosePrintJob(void* job);

// Starts a job of lines x columns (-1: 65 and 80); the record, or null.
app_s* app_print_start(app_s* app, int lines, int columns);
// Adds one character (a host byte or a screen cell) with the paging rules.
void app_print_add_chattr(app_s* app, int character);
// Adds a row of cells without column or page accounting, then CR and LF.
void app_print_addline_chattr(app_s* app, const tecell* cells, int count);
void app_print_newpage(app_s* app);
void app_print_screen_image(app_s* app);
// Ends the job and sends it where its printer configuration says.
void app_print_end(app_s* app);
// Prints the visible screen (as text or a picture, by the configuration).
void app_print_screen(app_s* app);
// The code point of a host byte or a screen cell.
uint32_t print_chattr_to_unicode(app_s* app, int cell);

// Printing stopped at a limit: the person is told ("Printing Stopped").
void app_print_notice(app_s* app, const std::string& message);
// What "Printing Stopped" tells of a print file the printer controller stopped printing
// into, and "Print File Not Noted" of one whose maker the record did not take: which
// file (its name shown as every message shows a name) and why.
std::string app_print_file_stopped_text(const PrintFileStopped& stop);

// A job is being captured.
bool app_print_job_open(const app_s* app);
// Jobs handed to the print service that have not finished, and failed jobs that wait
// for the person's decision.
int app_print_pending(const app_s* app);
// The jobs that have not gone out: the one the host has open (unless refused for want of
// room) and those pending. What a quit now would keep as PDF, but for what goes out
// within the end's wait.
int app_print_jobs_not_out(const app_s* app);
// What a host's burst dropped while jobs waited and nobody has been told yet ("While N
// print jobs waited to go out, the host sent M more. ..."), the count forgotten; empty
// when nothing was. The end of a run tells it: the jobs still waiting then never finish,
// and it is told only once nothing waits.
std::string app_print_take_untold_dropped(app_s* app);
// The path of the open job's capture file (empty when none), for tests.
std::string app_print_capture_path(const app_s* app);

// Lays the captured text out in pages: page offsets in bytes into the capture of
// 32-bit little-endian code points; each page's lines as a printer puts them (CR back
// to the first column, LF down a line keeping the column, a line wrapped at the column
// count).
std::vector<PrintPage> printPagesFromCapture(const std::string& capture, const std::vector<int64_t>& offsets,
                                             int columns);
// The captured code points as UTF-8 (the e-mailed text).
std::string printTextFromCapture(const std::string& capture);

}  // namespace bv
