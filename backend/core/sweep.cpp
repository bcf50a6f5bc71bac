#include "core/sweep.hpp"

#include <charconv>

#include "core/text.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

std::optional<uint32_t> parse_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<StaleCandidate> stale_candidate(std::string_view name) {
  constexpr std::string_view kFolderPrefix = "tarnwick-";
  if (name.starts_with(kFolderPrefix)) {
    if (auto pid = parse_pid(name.substr(kFolderPrefix.size()))) return StaleCandidate{*pid, true};
  }
  // Files a tool reads while it runs: tags files and options files.
  struct FileKind {
    std::string_view prefix, suffix;
  };
  constexpr FileKind kFileKinds[] = {{"tarnwick-tags-", ".xml"}, {"tarnwick-options-", ".json"}};
  for (const auto& [prefix, suffix] : kFileKinds) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
      continue;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::string_view pid_text = middle.substr(0, middle.find('-'));
    if (auto pid = parse_pid(pid_text)) return StaleCandidate{*pid, false};
  }
  return std::nullopt;
}

bool is_our_temporary_name(std::string_view name) { return name.find(".tarnwick-") != std::string_view::npos; }

std::optional<uint32_t> remux_leftover_pid(std::string_view name) {
  constexpr std::string_view kMarker = ".tarnwick-";
  constexpr std::string_view kSuffix = ".tmp.mkv";
  if (!name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  size_t marker = name.rfind(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view numbers = name.substr(marker + kMarker.size());
  size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view counter = numbers.substr(dash + 1);
  if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return parse_pid(numbers.substr(0, dash));
}

void sweep_stale_remux_outputs(const fs::path& folder, uint32_t current_pid) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    auto pid = remux_leftover_pid(utf8_lossy(entry.path().filename().native()));
    if (!pid || *pid == current_pid || platform::process_alive(*pid)) continue;
    std::error_code ignored;
    if (entry.is_regular_file(ignored)) fs::remove(entry.path(), ignored);
  }
}

void sweep_stale_files(const fs::path& temp_dir, uint32_t current_pid) {
  std::error_code ec;
  fs::directory_iterator entries(temp_dir, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    auto candidate = stale_candidate(utf8_lossy(entry.path().filename().native()));
    if (!candidate || candidate->pid == current_pid || platform::process_alive(candidate->pid))
      continue;
    std::error_code ignored;
    if (candidate->is_folder)
      fs::remove_all(entry.path(), ignored);
    else
      fs::remove(entry.path(), ignored);
  }
}

}  // namespace tarnwick
