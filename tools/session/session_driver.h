// brisvale-session: runs one session configuration (.tpx) with no window, against its
// real host.
//
//   brisvale-session --config FILE [--documents DIR] [--answer TEXT]... [--script FILE]
//                    [--png FILE] [--timeout MS]
//
// The configuration is loaded through the file store and pushed into the engines as the
// application does; the session connects, runs the receive loop and the key road on a
// Qt event loop and follows the script (script.h). --answer queues the answers of the
// blocking prompts in order (user name, password, "yes" or "no" for a host key).
// Exit status: 0 done, 1 usage, 2 connect failed or a connection error, 3 a prompt
// without an answer, 4 a time-out of "wait" or "closed", 5 the host ended the session
// during the script, 6 a PNG that could not be written. SIGTERM, SIGINT and SIGHUP end
// the run as the script's end does (print jobs open or on their way go out or are kept,
// print files and the print record written), then the process by that signal; a second
// one ends it at once.
#pragma once

#include <string>
#include <vector>

namespace bv::session {

struct Options {
  std::string config;
  std::string documents;
  std::vector<std::string> answers;
  std::string script;
  std::string png;
  int timeoutMs = 15000;
};

bool parseArgs(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usage();

// Runs the session; returns the exit status. Screen dumps go to stdout, messages to stderr.
int run(int argc, char** argv, const Options& options);

}  // namespace bv::session
