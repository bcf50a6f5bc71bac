// A plan file that `tarnwick-cli apply` reads: parsed as outside JSON, read
// as records, checked, and described as the plan verb describes it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/plan.hpp"
#include "cli/report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  auto parsed = parse_external_json(std::string_view(reinterpret_cast<const char*>(data), size));
  auto* json = std::get_if<Json>(&parsed);
  if (!json) return 0;
  auto read = cli::read_plan(*json);
  auto* plan = std::get_if<cli::Plan>(&read);
  if (!plan) return 0;
  ToolPaths tools{"mkvmerge", "mkvextract", "mkvpropedit"};
  for (const auto& planned : plan->files) cli::plan_report(planned, TrackRules{}, tools, {.commands = true});
  cli::plan_summary(*plan);
  return 0;
}
