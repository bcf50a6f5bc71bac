// Writes the pages' side of the page contract (ui/shared/types.ts,
// ui/shared/commands.ts, ui/shared/protocol.ts, tests/cases/commands.json), the pages' language
// table (ui/shared/language-table.ts) and track flags (ui/shared/track-properties.ts) from the
// backend's declaration, or checks that the checked-in copies are what it would write.
//   tarnwick-contract write ROOT    rewrites the files under ROOT
//   tarnwick-contract check ROOT    fails naming every file that differs
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/contract.hpp"

namespace {

struct Generated {
  const char* path;
  std::string (*text)();
};

constexpr Generated kFiles[] = {
    {"ui/shared/types.ts", tarnwick::page_types_ts},
    {"ui/shared/commands.ts", tarnwick::page_commands_ts},
    {"tests/cases/commands.json", tarnwick::commands_declaration_json},
    {"ui/shared/language-table.ts", tarnwick::language_table_ts},
    {"ui/streams/probe-rows.ts", tarnwick::probe_rows_ts},
    {"ui/shared/protocol.ts", tarnwick::page_protocol_ts},
    {"ui/shared/track-properties.ts", tarnwick::track_flags_ts},
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "write" && mode != "check") {
    std::cerr << "usage: tarnwick-contract write|check ROOT\n";
    return 2;
  }
  std::filesystem::path root = argv[2];
  int differing = 0;
  for (const Generated& file : kFiles) {
    std::string text = file.text();
    if (mode == "write") {
      std::ofstream(root / file.path, std::ios::binary) << text;
    } else if (read_text(root / file.path) != text) {
      std::cerr << file.path << " differs from the backend's page contract\n";
      ++differing;
    }
  }
  if (differing) std::cerr << "run scripts/contract to write it again from backend/app/contract.cpp\n";
  return differing ? 1 : 0;
}
