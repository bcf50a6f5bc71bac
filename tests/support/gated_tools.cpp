/*
 * Lays out a folder with the program and, beside it, shell wrappers in place of the tools, then
 * steers them through files in a second folder. A wrapper keeps its count in "calls", creates
 * "waiting" when the chosen call arrives and polls for "open"; wait_at_gate() and open() are the
 * test's side of that exchange.
 */
#include "support/gated_tools.hpp"

#include <chrono>
#include <thread>

namespace testing_support {

namespace {

// Counts the calls of the tool the gate is for, and holds the chosen one
// before the real tool runs.
std::string wrapper(const fs::path& real, const std::string& name) {
  // With env("mkvmerge", 2), the first call finds no count, writes 1 and passes; the second writes
  // 2 and waits. The exec hands over the process, so the caller sees the real tool's pid and exit
  // status.
  return "#!/bin/sh\n"
         "g=\"$TARNWICK_TEST_GATE\"\n"
         "if [ -n \"$g\" ] && [ \"$TARNWICK_TEST_GATE_TOOL\" = " + name + " ]; then\n"
         "  n=$(( $(cat \"$g/calls\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$g/calls\"\n"
         "  if [ $n = \"$TARNWICK_TEST_GATE_AT\" ]; then\n"
         "    touch \"$g/waiting\"\n"
         "    while [ ! -e \"$g/open\" ]; do sleep 0.02; done\n"
         "  fi\n"
         "fi\n"
         "exec '" + real.string() + "' \"$@\"\n";
}

}  // namespace

GatedTools::GatedTools() {
  std::error_code linked;
  // Hard links cannot cross file systems, hence the copy as a fallback.
  fs::create_hard_link(TARNWICK_CLI, program(), linked);
  if (linked) fs::copy_file(TARNWICK_CLI, program());
  fs::path tools = folder_ / "mkvtoolnix";
  fs::create_directories(tools);
  for (const char* name : {"mkvmerge", "mkvextract", "mkvpropedit"}) {
    fs::path real = fs::canonical(fs::path(TARNWICK_CLI).parent_path() / "mkvtoolnix" / name);
    write_file(tools / name, wrapper(real, name));
    fs::permissions(tools / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  }
}

std::vector<std::string> GatedTools::env(const std::string& tool, int call) const {
  return {"TARNWICK_TEST_GATE=" + gate_.path().string(), "TARNWICK_TEST_GATE_TOOL=" + tool,
          "TARNWICK_TEST_GATE_AT=" + std::to_string(call)};
}

bool GatedTools::wait_at_gate() const {
  // 3000 polls of 20 ms make the minute.
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(gate_ / "waiting")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void GatedTools::open() const { write_file(gate_ / "open"); }

}  // namespace testing_support
