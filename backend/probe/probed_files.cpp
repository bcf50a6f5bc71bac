/*
 * Turns probe records into JSON and reads them back, driven by one field table per record type.
 * The table functions each build a static table on first use, and the writers, the reader and the
 * column form all take their members from it, so a member added there reaches every form together.
 * A file's table holds its tracks' table, which in turn draws its flags from the track property
 * list. The column form flattens the tracks of the chosen files into one list and keeps its texts
 * in a pool shared by files and tracks.
 */
#include "probe/probed_files.hpp"

#include <algorithm>

#include "core/record_columns.hpp"
#include "probe/track_properties.hpp"

namespace tarnwick {

namespace {

// The flags' members in the probe record, from the property table: a role
// as proposed and as stored, any other flag as stored. Plans saved before a
// flag that is not a role was read leave it out.
std::vector<Member<ProbedTrack>> flag_members() {
  // The pointers to members come from the property table, so a flag added there needs no change
  // here. A role yields two members, proposed before stored; any other flag yields one.
  std::vector<Member<ProbedTrack>> members;
  for (const TrackProperty* flag : track_flags_in_record_order()) {
    if (flag->is_role()) {
      members.push_back(member(flag->proposed_key, flag->proposed));
      members.push_back(member(flag->stored_key, flag->stored));
    } else {
      members.push_back(member(flag->stored_key, flag->stored)
                            .may_be_absent()
                            .described(std::string(flag->what_it_means) + ", as stored."));
    }
  }
  return members;
}

}  // namespace

const RecordFields<ProbedTrack>& probed_track_fields() {
  using T = ProbedTrack;
  // Callers keep a reference to the table, so it must outlive the call. The lambda is there
  // because the flags are gathered in a loop, which a plain initializer list cannot do.
  static const RecordFields<T> fields{
      "ProbedTrack", "", [] {
        std::vector<Member<T>> members{member("id", &T::id),
                                       member("uid", &T::uid),
                                       member("track_type", &T::track_type),
                                       member("language", &T::language),
                                       member("language_ietf", &T::language_ietf),
                                       member("language_ietf_stored", &T::language_ietf_stored),
                                       member("codec", &T::codec),
                                       member("name", &T::name)};
        // Added at this point so that the flags stand between the name and the bitrate, as members
        // are written in table order.
        for (auto& flag : flag_members()) members.push_back(std::move(flag));
        members.push_back(member("bitrate_bps", &T::bitrate_bps));
        // Plans saved before sidecars were read leave these out.
        members.push_back(member("sidecar", &T::sidecar)
                              .may_be_absent()
                              .described("The file beside the video this track comes from; null for the video's own."));
        members.push_back(member("sidecar_charset", &T::sidecar_charset)
                              .may_be_absent()
                              .described("The sidecar's text encoding, when mkvmerge must be told it.")
                              .off_page());
        return members;
      }()};
  return fields;
}

const RecordFields<ProbedFile>& probed_file_fields() {
  using F = ProbedFile;
  // Building this table calls probed_track_fields(), so that one must never call back here:
  // re-entering a static's initialization is undefined. The stamp has no member, so a record read
  // back carries none.
  static const RecordFields<F> fields{
      "ProbedFile",
      "",
      {member("path", &F::path), member("episode_name", &F::episode_name), member("file_size_mb", &F::file_size_mb),
       member("duration_ns", &F::duration_ns), member("tracks", &F::tracks, probed_track_fields()),
       member("title_tag", &F::title_tag), member("segment_title", &F::segment_title),
       member("date_released", &F::date_released), member("date_recorded", &F::date_recorded),
       member("metadata_editable", &F::metadata_editable), member("tags_fragmented", &F::tags_fragmented),
       member("warnings", &F::warnings)
           .may_be_null()
           .described("What identifying it found wrong that does not stop it being processed."),
       // Plans saved before links were counted leave it out.
       member("hard_links", &F::hard_links)
           .may_be_absent()
           .described("How many names the file has; more than one, and an edit would change the others too.")}};
  return fields;
}

void write_json(JsonText& out, const ProbedFile& file) { write_record(out, file, probed_file_fields()); }

std::string probed_files_json(const std::vector<ProbedFile>& files) {
  JsonText out;
  out.begin_array();
  // The text of many thousand records runs to tens of MB: it grows once, by
  // what the first records took, instead of doubling (a copy and a half of
  // it held at each step).
  constexpr size_t kSample = 64;
  for (size_t i = 0; i < files.size(); ++i) {
    // With 6400 files and 64000 bytes after the first 64, this reserves 64000 / 64 * 6400 * 9 / 8
    // = 7200000 bytes, an eighth more than the average predicts. Lists of 64 files or fewer never
    // get here.
    if (i == kSample) out.reserve(out.text().size() / kSample * files.size() * 9 / 8);
    write_json(out, files[i]);
  }
  out.end_array();
  return out.take();
}

std::string probed_files_rows_json(const std::vector<ProbedFile>& files, size_t from, size_t count) {
  std::vector<const ProbedFile*> piece;
  std::vector<const ProbedTrack*> tracks;
  // The count is cut to what remains before it is added, so the default maximum cannot overflow.
  // Of 10 files, from 8 and count 5 give end 10; from 12 gives end 12 and an empty piece.
  const size_t end = from + std::min(count, files.size() - std::min(from, files.size()));
  for (size_t index = from; index < end; ++index) {
    piece.push_back(&files[index]);
    // Tracks must be gathered in the order of the files: a track's row does not name its file, and
    // only the per-file counts tell where one file's tracks stop.
    for (const ProbedTrack& track : files[index].tracks) tracks.push_back(&track);
  }
  // lists of texts written as they are, beside the columns' texts by place
  auto texts = [](const auto& list) {
    JsonText out;
    out.begin_array();
    for (const auto& text : list) out.value(text);
    out.end_array();
    return out.take();
  };
  TextPlaces places;
  JsonText out;
  out.begin_object().key("file_flags").raw(texts(flag_keys(probed_file_fields())));
  out.key("track_flags").raw(texts(flag_keys(probed_track_fields()))).key("files");
  write_columns(out, places, piece, probed_file_fields(), [](const ProbedFile& file) { return file.tracks.size(); });
  out.key("tracks");
  write_columns(out, places, tracks, probed_track_fields(), [](const ProbedTrack&) { return 0; });
  out.key("total").value(uint64_t(files.size()));
  // Must come after both write_columns calls, since each is handed the pool to place its texts in.
  out.key("texts").raw(texts(places.texts())).end_object();
  return out.take();
}

Json to_json(const ProbedFile& file) { return record_json(file, probed_file_fields()); }

std::variant<ProbedFile, std::string> read_probed_file(const Json& value) {
  try {
    // Only a ReadFault becomes a message; any other exception passes on to the caller.
    return read_record(value, probed_file_fields().reader);
  } catch (const ReadFault& fault) {
    return fault.message;
  }
}

const RecordFields<FileMessage>& file_message_fields() {
  // The path may be empty: a probe run that ends in an internal fault reports it with no file.
  static const RecordFields<FileMessage> fields{
      "FileMessage",
      "A path with a message: identification failures, processing warnings and errors.",
      {member("path", &FileMessage::path), member("message", &FileMessage::message)}};
  return fields;
}

Json to_json(const FileMessage& m) { return record_json(m, file_message_fields()); }

Json to_json(const std::vector<FileMessage>& messages) { return json_array(messages); }

}  // namespace tarnwick
