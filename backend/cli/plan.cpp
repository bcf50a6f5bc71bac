#include "cli/plan.hpp"

#include "core/record_fields.hpp"
#include "platform/files.hpp"
#include "process/selection.hpp"

namespace tarnwick::cli {

namespace {

constexpr int kPlanVersion = 1;

const RecordFields<PlannedFile>& planned_file_fields() {
  using P = PlannedFile;
  static const RecordFields<P> fields{"PlannedFile",
                                      "",
                                      {member("file", &P::file, probed_file_fields()),
                                       member("selection", &P::selection, file_selection_fields()),
                                       member("refused", &P::refused), member("size", &P::size),
                                       member("modified_ns", &P::modified_ns)}};
  return fields;
}

// The plan's version, which a reader must know.
Member<Plan> plan_version() {
  return {Field<Plan>{"tarnwick_plan", false,
                      [](Plan&, const Json& v) {
                        if (read_u64(v) != kPlanVersion) throw ReadFault{"unknown plan version " + v.dump()};
                      }},
          [](JsonText& out, const Plan&) { out.value(int64_t(kPlanVersion)); }, "number"};
}

const RecordFields<Plan>& plan_fields() {
  static const RecordFields<Plan> fields{"Plan",
                                         "",
                                         {plan_version(), member("files", &Plan::files, planned_file_fields()),
                                          member("failures", &Plan::failures, file_message_fields())}};
  return fields;
}

}  // namespace

Plan plan_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures, const TrackRules& rules) {
  return plan_files(std::move(files), std::move(failures), [&rules](const ProbedFile&) { return rules; });
}

Plan plan_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures,
                const std::function<TrackRules(const ProbedFile&)>& rules_of) {
  Plan plan{{}, std::move(failures)};
  for (auto& file : files) {
    PlannedFile planned;
    const TrackRules rules = rules_of(file);
    planned.rules = rules;
    if (auto stamp = platform::file_stamp(file.path)) {
      planned.size = stamp->size;
      planned.modified_ns = stamp->modified_ns;
    }
    const uint64_t index = plan.files.size();
    FileChoices choices = choices_from_rules(file, rules);
    planned.refused = refusal(file, choices, rules);
    // A refused file is left as it is: every track kept, nothing changed.
    planned.selection = planned.refused ? selection_from_rules(file, index, untouched_choices(file), TrackRules{})
                                        : selection_from_rules(file, index, choices, rules);
    planned.file = std::move(file);
    plan.files.push_back(std::move(planned));
  }
  return plan;
}

Json to_json(const Plan& plan) { return record_json(plan, plan_fields()); }

std::variant<Plan, std::string> read_plan(const Json& value) {
  try {
    Plan plan = read_record(value, plan_fields().reader);
    std::vector<FileSelection> selections;
    std::vector<ProbedFile> files;
    for (const auto& p : plan.files) {
      selections.push_back(p.selection);
      files.push_back(p.file);
    }
    if (auto fault = check_selections(selections, files)) return "not a plan: " + *fault;
    return plan;
  } catch (const ReadFault& fault) {
    return "not a plan: " + fault.message;
  }
}

std::optional<std::string> changed_since_planned(Plan& plan) {
  for (auto& p : plan.files) {
    auto stamp = platform::file_stamp(p.file.path);
    if (!stamp) return p.file.path + " is gone since the plan was made";
    if (stamp->size != p.size || stamp->modified_ns != p.modified_ns)
      return p.file.path + " changed since the plan was made";
    p.file.stamp = stamp;
  }
  return std::nullopt;
}

}  // namespace tarnwick::cli
