// Archives and files as a person hands them in, made by the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "session/exchange/zip_archive.h"

namespace bv::test {

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;

// An archive at path holding the entries (name, content), as another device's export
// makes one; a failure is the test's.
inline void writeArchive(const std::string& path, const ArchiveEntries& entries) {
  std::string error;
  auto zip = ZipWriter::create(path, &error);
  ASSERT_TRUE(zip) << error;
  for (const auto& [name, content] : entries) ASSERT_TRUE(zip->add(name, content, &error)) << name << ": " << error;
  ASSERT_TRUE(zip->close(&error)) << error;
}

// A file handed in at path: an archive of every entry when the path names one
// (".bvconfig"), else the first entry's content as a bare file. The path.
inline std::string writeHandedIn(const std::string& path, const ArchiveEntries& entries) {
  if (std::filesystem::path(path).extension() == ".bvconfig")
    writeArchive(path, entries);
  else
    std::ofstream(path, std::ios::binary) << entries.at(0).second;
  return path;
}

}  // namespace bv::test
