// Reading a PDF back with the poppler and qpdf tools: its text page by page,
// its page count, its validity.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace norvel::testing {

inline std::string commandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The text of every page (pdftotext -layout), split at its form feeds.
inline std::vector<std::string> pdfPages(const std::string& path) {
  const std::string all = commandOutput("pdftotext -layout '" + path + "' - 2>&1");
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t ff; (ff = all.find('\f', start)) != std::string::npos; start = ff + 1)
    pages.push_back(all.substr(start, ff - start));
  return pages;
}

// The value of a pdfinfo line ("Pages", "Title", "Author"…).
inline std::string pdfInfo(const std::string& path, const std::string& key) {
  const std::string all = commandOutput("pdfinfo '" + path + "' 2>&1");
  const std::string head = "\n" + key + ":";
  std::size_t at = ("\n" + all).find(head);
  if (at == std::string::npos) return {};
  std::size_t from = at + head.size() - 1;
  std::size_t end = all.find('\n', from);
  std::string v = all.substr(from, end - from);
  v.erase(0, v.find_first_not_of(' '));
  return v;
}

inline bool qpdfCheck(const std::string& path, std::string* output = nullptr) {
  int status = -1;
  const std::string out = commandOutput("qpdf --check '" + path + "' 2>&1", &status);
  if (output) *output = out;
  return status == 0;
}

}  // namespace norvel::testing
