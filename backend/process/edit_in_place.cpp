#include "process/edit_in_place.hpp"

#include "core/file_names.hpp"
#include "core/tools.hpp"
#include "probe/language_aliases.hpp"
#include "platform/files.hpp"
#include "process/selection.hpp"
#include "process/tags_file.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

void add_track_edit(std::vector<std::string>& args, const TrackEdit& edit) {
  args.insert(args.end(), {"--edit", track_selector(edit)});
  auto set = [&](const std::string& property) { args.insert(args.end(), {"--set", property}); };
  if (edit.language_ietf) {
    set("language=" + legacy_language_code(*edit.language_ietf));
    set("language-ietf=" + *edit.language_ietf);
  }
  auto flag = [](bool on) { return on ? "1" : "0"; };
  set(std::string("flag-forced=") + flag(edit.forced));
  set(std::string("flag-hearing-impaired=") + flag(edit.hearing_impaired));
  set(std::string("flag-commentary=") + flag(edit.commentary));
  set(std::string("flag-text-descriptions=") + flag(edit.text_descriptions));
  if (edit.name) {
    if (edit.name->empty())
      args.insert(args.end(), {"--delete", "name"});
    else
      set("name=" + *edit.name);
  }
}

}  // namespace

std::string track_selector(const TrackEdit& edit) {
  if (!edit.track_uid.empty() && edit.track_uid != "0") return "track:=" + edit.track_uid;
  return "track:" + std::to_string(edit.track_id + 1);
}

std::string legacy_language_code(std::string_view language_ietf) {
  std::string_view language = language_ietf.substr(0, language_ietf.find('-'));
  return legacy_code_for(language).value_or("und");
}

std::vector<std::string> edit_arguments(const FileSelection& selection, const std::optional<fs::path>& tags_file) {
  std::vector<std::string> args = {path_argument(selection.input_path)};
  if (selection.title_staged) args.insert(args.end(), {"--set", "title=" + selection.title});
  if (tags_file) args.insert(args.end(), {"--tags", "global:" + tags_file->string()});
  for (const auto& edit : selection.track_edits) add_track_edit(args, edit);
  return args;
}

Outcome edit_in_place(const ProcessJob& job, const fs::path& output, const ToolPaths& tools,
                      const std::shared_ptr<ChildJob>& child_job) {
  const FileSelection& selection = job.selection;
  std::optional<PreparedTags> tags;
  if (writes_tags(selection)) {
    auto title = selection.title_staged ? std::optional(selection.title) : std::nullopt;
    auto prepared = prepare_tags_file(tools.mkvextract, selection.input_path, title, selection.date, child_job);
    if (auto* failure = std::get_if<std::string>(&prepared)) return Outcome::error(*failure);
    tags = std::get<PreparedTags>(std::move(prepared));
  }

  auto tags_path = tags ? std::optional(tags->path) : std::nullopt;
  auto ran = run_tool(ToolCommand{tools.mkvpropedit, edit_arguments(selection, tags_path)}, "mkvpropedit", child_job);
  if (tags) remove_tags_file(tags->path);
  if (auto* failure = std::get_if<ToolFailure>(&ran)) return Outcome::error(failure->message);

  if (!same_path(output, selection.input_path)) {
    // Never over a file that appeared under the new name meanwhile.
    if (auto error = platform::rename_no_replace(selection.input_path, output))
      return Outcome::error("metadata written but rename failed: " + *error);
  }
  if (tags && tags->warning) return Outcome::warning(*tags->warning);
  return Outcome::ok();
}

}  // namespace tarnwick
