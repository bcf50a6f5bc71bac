#include "cli/plan.hpp"

#include "core/record_reader.hpp"
#include "platform/files.hpp"
#include "process/selection.hpp"

namespace tarnwick::cli {

namespace {

constexpr int kPlanVersion = 1;

PlannedFile read_planned_file(const Json& value) {
  using P = PlannedFile;
  static const std::vector<Field<P>> fields = {
      {"file", false,
       [](P& p, const Json& v) {
         auto read = read_probed_file(v);
         if (auto* fault = std::get_if<std::string>(&read)) throw ReadFault{*fault};
         p.file = std::get<ProbedFile>(std::move(read));
       }},
      {"selection", false,
       [](P& p, const Json& v) {
         auto read = read_selections(Json::array({v}));
         if (auto* fault = std::get_if<std::string>(&read)) throw ReadFault{*fault};
         p.selection = std::get<std::vector<FileSelection>>(read).at(0);
       }},
      {"refused", true, [](P& p, const Json& v) { p.refused = read_string(v); }},
      {"size", false, [](P& p, const Json& v) { p.size = read_u64(v); }},
      {"modified_ns", false, [](P& p, const Json& v) { p.modified_ns = read_i64(v); }},
  };
  return read_record(value, "PlannedFile", fields);
}

FileMessage read_failure(const Json& value) {
  static const std::vector<Field<FileMessage>> fields = {
      {"path", false, [](FileMessage& m, const Json& v) { m.path = read_string(v); }},
      {"message", false, [](FileMessage& m, const Json& v) { m.message = read_string(v); }},
  };
  return read_record(value, "FileMessage", fields);
}

Plan read_plan_record(const Json& value) {
  static const std::vector<Field<Plan>> fields = {
      {"tarnwick_plan", false,
       [](Plan&, const Json& v) {
         if (read_u64(v) != kPlanVersion) throw ReadFault{"unknown plan version " + v.dump()};
       }},
      {"files", false, [](Plan& p, const Json& v) { p.files = read_sequence<PlannedFile>(v, read_planned_file); }},
      {"failures", false, [](Plan& p, const Json& v) { p.failures = read_sequence<FileMessage>(v, read_failure); }},
  };
  return read_record(value, "Plan", fields);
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

Json to_json(const Plan& plan) {
  Json files = Json::array();
  for (const auto& p : plan.files)
    files.push_back(Json{{"file", to_json(p.file)},
                         {"selection", to_json(p.selection)},
                         {"refused", p.refused ? Json(*p.refused) : Json(nullptr)},
                         {"size", p.size},
                         {"modified_ns", p.modified_ns}});
  return Json{{"tarnwick_plan", kPlanVersion}, {"files", std::move(files)}, {"failures", to_json(plan.failures)}};
}

std::variant<Plan, std::string> read_plan(const Json& value) {
  try {
    Plan plan = read_plan_record(value);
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
