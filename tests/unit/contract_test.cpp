// The page contract against what the backend really sends: every record and
// event the pages are typed from carries exactly the declared members.
#include <gtest/gtest.h>

#include <set>

#include "app/contract.hpp"
#include "probe/probe_run.hpp"
#include "probe/track_properties.hpp"
#include "process/process_run.hpp"
#include "process/records.hpp"

using namespace tarnwick;

namespace {

std::set<std::string> keys_of(const Json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

std::set<std::string> declared(const std::vector<FieldDecl>& fields) {
  std::set<std::string> names;
  for (const FieldDecl& field : fields) names.insert(std::string(field.name));
  return names;
}

const TypeDecl& type_named(std::string_view name) {
  for (const TypeDecl& type : page_types())
    if (type.name == name) return type;
  throw std::runtime_error("no page type " + std::string(name));
}

// The variant of a union whose "type" member is `tag`.
std::set<std::string> variant_of(std::string_view union_name, std::string_view tag) {
  for (const auto& variant : type_named(union_name).variants)
    for (const FieldDecl& field : variant)
      if (field.name == "type" && field.type == "\"" + std::string(tag) + "\"") return declared(variant);
  return {};
}

class Recording : public Channel {
 public:
  void send(const RunEvent& event) override { sent.push_back(to_json(event)); }
  std::vector<Json> sent;
};

}  // namespace

TEST(Contract, RecordsCarryTheDeclaredMembers) {
  ProbedFile file;
  file.tracks.push_back(ProbedTrack{});
  Json probed = to_json(file);
  TrackEdit edit;
  edit.default_track = true;  // members left out when none
  edit.original = false;
  FileSelection selection;
  selection.track_order = std::vector<uint64_t>{};
  selection.track_edits.push_back(edit);
  ProcessResult result;
  result.retained_audio.push_back(RetainedTrack{"eng", "en"});
  struct Case {
    const char* type;
    Json sent;
  };
  const std::vector<Case> cases = {
      {"ProbedFile", probed},
      {"ProbedTrack", probed["tracks"][0]},
      {"FileMessage", to_json(FileMessage{"/tv/a.mkv", "gone"})},
      {"MessageLists", to_json(MessageLists{})},
      {"ProcessResult", to_json(result)},
      {"RetainedTrack", to_json(result)["retained_audio"][0]},
      {"FileSelection", to_json(selection)},
      {"TrackEdit", to_json(selection)["track_edits"][0]},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.sent), declared(type_named(c.type).fields)) << c.type;
}

// The pages find a flag by its row's keys: each must be the key its member
// travels under, so a flag set on its member alone is on under that key alone.
TEST(Contract, EachTrackFlagsKeysAreItsMembers) {
  auto flags_on = [](const Json& record) {
    std::set<std::string> on;
    for (const auto& item : record.items())
      if (item.value().is_boolean() && item.value().get<bool>()) on.insert(item.key());
    return on;
  };
  for (const TrackProperty* flag : track_flags()) {
    SCOPED_TRACE(std::string(flag->name));
    const std::pair<bool ProbedTrack::*, std::string_view> members[] = {{flag->proposed, flag->proposed_key},
                                                                        {flag->stored, flag->stored_key}};
    for (const auto& [member, key] : members) {
      ProbedFile file;
      file.tracks.emplace_back().*member = true;
      EXPECT_EQ(flags_on(to_json(file)["tracks"][0]), std::set<std::string>{std::string(key)});
    }
    TrackEdit edit;
    if (flag->edit_flag) edit.*flag->edit_flag = true;
    else edit.*flag->edit_flag_when_set = true;
    EXPECT_EQ(flags_on(to_json(edit)), std::set<std::string>{std::string(flag->edit_key)});
  }
}

TEST(Contract, ChannelEventsAreDeclaredVariants) {
  auto channel = std::make_shared<Recording>();
  send_progress(ProgressTarget{channel, 1, 2}, 50);
  struct Case {
    const char* union_name;
    Json sent;
  };
  const std::vector<Case> cases = {
      {"ProbeEvent", to_json(file_done_event(1, 2))},
      {"ProbeEvent", to_json(done_event())},
      {"ProcessEvent", channel->sent.at(0)},
      {"ProcessEvent", to_json(process_done_event(2, 0, 1, 0))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys_of(c.sent), variant_of(c.union_name, c.sent.at("type").get<std::string>())) << c.sent.dump();
}
