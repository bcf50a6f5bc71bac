#pragma once
// A copy of tarnwick-cli whose MKVToolNix tools are the real ones behind a
// gate: the Nth call of one tool waits until the test opens the gate, so a
// test can act at a certain point of a run (while a remux is under way,
// between an edit and its rename) without guessing at times.
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace testing_support {

class GatedTools {
 public:
  GatedTools();
  // Never leaves a tool waiting.
  ~GatedTools() { open(); }
  GatedTools(const GatedTools&) = delete;
  GatedTools& operator=(const GatedTools&) = delete;
  fs::path program() const { return folder_ / "tarnwick-cli"; }

  // The environment that closes the gate at the `call`th run of `tool`
  // ("mkvmerge", "mkvextract" or "mkvpropedit"), counted from 1.
  std::vector<std::string> env(const std::string& tool, int call) const;
  // Waits until a run stands at the gate; false when none came within a
  // minute (the run went past it or ended).
  bool wait_at_gate() const;
  // Lets the waiting run go on.
  void open() const;

 private:
  TempDir folder_;
  TempDir gate_;
};

}  // namespace testing_support
