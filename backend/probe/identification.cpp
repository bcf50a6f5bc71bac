/*
 * Describes the part of mkvmerge's JSON the probe reads as nested record tables, and has the
 * streaming reader fill an MkvOutput from them. A table is made on first use, and an outer one
 * asks for its inner ones while it is made, so asking for the outermost builds the whole chain. A
 * key is read only when a table lists it.
 */
#include "probe/identification.hpp"

#include "core/record_reader.hpp"
#include "probe/track_properties.hpp"

namespace tarnwick {

namespace {

// The listed keys of each record, in the order of their faults.
const RecordTable<MkvTrackProps>& track_props_table() {
  using P = MkvTrackProps;
  // Built by a lambda because the track properties are appended in a loop at run time; once made,
  // the table stays constant.
  static const RecordTable<P> table = [] {
    RecordTable<P> made{"MkvTrackProps", {absent_or("uid", &P::uid), absent_or("language", &P::language)}};
    // The key and the target come from the property's own row, so a new row in track_properties()
    // is read without a change here. Flags go through absent_or into a plain bool, texts through
    // field.
    for (const auto& property : track_properties())
      made.fields.push_back(property.is_flag() ? absent_or(property.identification_key, property.identified_flag)
                                               : field(property.identification_key, property.identified_text));
    made.fields.push_back(field("tag_bps", &P::tag_bps));
    return made;
  }();
  return table;
}

const RecordTable<MkvTrack>& track_table() {
  static const RecordTable<MkvTrack> table{"MkvTrack",
                                           {field("id", &MkvTrack::id),
                                            field("type", &MkvTrack::type),
                                            field("codec", &MkvTrack::codec),
                                            record_field("properties", &MkvTrack::properties, track_props_table())}};
  return table;
}

const RecordTable<MkvContainerProps>& container_props_table() {
  static const RecordTable<MkvContainerProps> table{
      "MkvContainerProps",
      {field("title", &MkvContainerProps::title), field("duration", &MkvContainerProps::duration)}};
  return table;
}

const RecordTable<MkvContainer>& container_table() {
  static const RecordTable<MkvContainer> table{
      "MkvContainer",
      {record_field("properties", &MkvContainer::properties, container_props_table()),
       field("type", &MkvContainer::type)}};
  return table;
}

const RecordTable<MkvOutput>& output_table() {
  static const RecordTable<MkvOutput> table{"MkvOutput",
                                            {record_field("container", &MkvOutput::container, container_table()),
                                             list_field("tracks", &MkvOutput::tracks, track_table())}};
  return table;
}

}  // namespace

std::variant<MkvOutput, std::string> read_identification(std::string_view text) {
  // The two alternatives are the filled record and the fault's text, so the caller must check
  // which one it holds.
  return read_streamed(text, output_table());
}

}  // namespace tarnwick
