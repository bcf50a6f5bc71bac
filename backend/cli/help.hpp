#pragma once
// The words of `tarnwick-cli --help`, `tarnwick-cli VERB --help` and the
// manual page, kept in one table so the three never disagree.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

struct Section {
  std::string_view title;  // empty for the verb's own paragraph
  std::string_view text;   // lines; "  --flag  what it does" lines are options
};

struct VerbHelp {
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  std::vector<Section> sections;
};

const std::vector<VerbHelp>& verb_helps();

// What `tarnwick-cli --help` prints.
std::string overview_help();

// What `tarnwick-cli VERB --help` prints; none for an unknown verb.
std::optional<std::string> verb_help(std::string_view verb);

// The manual page, in roff.
std::string manual_page(std::string_view version);

}  // namespace tarnwick::cli
