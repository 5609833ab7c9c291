// FX2 Intel-hex parser: the bytes as one line, as the lines of a file and as
// a table of lines; no record may be read outside its line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DOWNLOAD_FX2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Not terminated: the parser must stop at `size`.
  Fx2Record r;
  Fx2ParseLine(reinterpret_cast<const char*>(data), size, &r);

  if (size > 0) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (f != nullptr) {
      Fx2FileLines lines(f);
      Fx2CheckLines(lines);
      lines.Rewind();
      const char* line;
      size_t length;
      while (lines.Next(&line, &length) > 0) {
        if (length > FX2_MAX_LINE) __builtin_trap();
        Fx2ParseLine(line, length, &r);
      }
      fclose(f);
    }
  }

  std::vector<std::string> text(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n') {
      text.emplace_back();
    } else {
      text.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> table;
  for (const std::string& s : text) table.push_back(s.c_str());
  table.push_back(nullptr);
  Fx2ArrayLines lines(table.data());
  Fx2CheckLines(lines);
  return 0;
}
