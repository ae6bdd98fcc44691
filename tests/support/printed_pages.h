// What a real printer on loopback kept (tests/peers/print_peer.sh: one PDF file a job),
// read back with poppler's tools: the jobs in the order they came, their page counts and
// each page's lines as text.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "session/connections/peer.h"
#include "support/tempdir.h"

namespace bv::test {

inline std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\f' || s.back() == '\r')) s.pop_back();
  return s;
}

// The page's lines as pdftotext lays them out, blank lines dropped, trailing blanks cut,
// the page's left margin taken off.
inline std::vector<std::string> printedPageText(const std::string& pdf, int page) {
  std::string out;
  runCommand({"pdftotext", "-layout", "-enc", "UTF-8", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"},
             out);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (!trimRight(l).empty()) lines.push_back(trimRight(l));
  size_t indent = std::string::npos;
  for (const auto& l : lines) indent = std::min(indent, l.find_first_not_of(' '));
  if (indent != std::string::npos)
    for (auto& l : lines) l = l.substr(std::min(indent, l.size()));
  return lines;
}

inline int printedPageCount(const std::string& pdf) {
  std::string out;
  runCommand({"pdfinfo", pdf}, out);
  std::smatch m;
  return std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// The PDFs in a folder (a print folder, the PDFs kept there), by name.
inline std::vector<std::string> pdfsIn(const std::string& folder) {
  std::vector<std::string> pdfs;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".pdf") pdfs.push_back(it->path());
  std::sort(pdfs.begin(), pdfs.end());
  return pdfs;
}

// The jobs the printer of the peer in peerDir kept, in the order they came, once there
// are `count` complete ones (its log says when a job's document has come whole); what
// there is after the time limit otherwise.
inline std::vector<std::string> printedJobs(const std::string& peerDir, size_t count, int limitMs = 30000) {
  namespace fs = std::filesystem;
  auto completed = [&] {
    std::string log = readFile(peerDir + "/printer.log");
    size_t n = 0;
    for (size_t at = log.find("Send-Document successful-ok"); at != std::string::npos;
         at = log.find("Send-Document successful-ok", at + 1))
      ++n;
    return n;
  };
  std::vector<std::string> files;
  for (int waited = 0;; waited += 50) {
    files.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(peerDir + "/spool", ec))
      if (e.path().extension() == ".pdf" && e.file_size(ec) > 0) files.push_back(e.path());
    if ((files.size() >= count && completed() >= count) || waited >= limitMs) break;
    usleep(50000);
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(fs::path(a).filename()) < std::stoi(fs::path(b).filename());
  });
  return files;
}

// Pauses (false) or resumes (true) the queue of the printer peer (print_peer.sh), as its
// administrator does (CUPS-Reject-Jobs, CUPS-Accept-Jobs): a paused queue answers a job's
// creation that it is not accepting jobs for now. False when the print server refused.
inline bool printQueueAccepting(const PeerServer& printer, bool accepting) {
  const std::string test = printer.dir + (accepting ? "/accept.test" : "/reject.test");
  std::ofstream(test) << "{\n  OPERATION " << (accepting ? "CUPS-Accept-Jobs" : "CUPS-Reject-Jobs")
                      << "\n  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
                         "  ATTR naturalLanguage attributes-natural-language en\n  ATTR uri printer-uri $uri\n"
                         "  ATTR name requesting-user-name root\n  STATUS successful-ok\n}\n";
  std::string out;
  return runCommand({"ipptool", "-q", "ipp://127.0.0.1:" + printer.value("PORT") + "/printers/bvtest", test}, out,
                    30000) == 0;
}

// How many of the printer peer's print server answers to a job's creation were this
// status ("successful-ok", "server-error-not-accepting-jobs").
inline size_t createJobAnswerCount(const PeerServer& printer, const std::string& status) {
  const std::string log = readFile(printer.dir + "/cups/log/access_log");
  const std::string entry = "Create-Job " + status;
  size_t n = 0;
  for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1)) ++n;
  return n;
}

}  // namespace bv::test
