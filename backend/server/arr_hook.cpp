/*
 * Reads the webhook of a library manager into an event and works through the files it names on a
 * thread of its own. read_hook_event() only parses; the paths it returns reach TidyQueue::add(),
 * which wakes work(). The mutex guards the waiting paths and the stopping flag, while the state's
 * processing flag keeps the queue and other runs apart.
 */
#include "server/arr_hook.hpp"

#include <filesystem>

namespace tarnwick::server {

namespace {

// A file record of the payload: its full path, or its path relative to the
// series' or film's folder.
std::optional<std::string> file_path(const Json& file, const std::string& folder) {
  // A full path wins over a relative one. With folder "/tv/Show" and relativePath "S01/a.mkv" the
  // result is "/tv/Show/S01/a.mkv"; without a folder a relative path is dropped.
  if (!file.is_object()) return std::nullopt;
  if (auto path = file.find("path"); path != file.end() && path->is_string()) return path->get<std::string>();
  auto relative = file.find("relativePath");
  if (relative == file.end() || !relative->is_string() || folder.empty()) return std::nullopt;
  return (std::filesystem::path(folder) / relative->get<std::string>()).string();
}

std::string text_member(const Json& object, const char* record, const char* member) {
  auto outer = object.find(record);
  if (outer == object.end() || !outer->is_object()) return "";
  auto inner = outer->find(member);
  return inner != outer->end() && inner->is_string() ? inner->get<std::string>() : "";
}

}  // namespace

std::variant<HookEvent, std::string> read_hook_event(const Json& body) {
  if (!body.is_object()) return std::string("the body is not a JSON object");
  auto type = body.find("eventType");
  if (type == body.end() || !type->is_string()) return std::string("the body has no eventType");
  HookEvent event;
  event.event_type = type->get<std::string>();
  if (event.event_type == "Test") {
    event.kind = HookEvent::Kind::test;
    return event;
  }
  // "Download" is the import, a first one or an upgrade (isUpgrade).
  if (event.event_type != "Download") return event;
  event.kind = HookEvent::Kind::imported;
  std::string folder = text_member(body, "series", "path");
  if (folder.empty()) folder = text_member(body, "movie", "folderPath");
  for (const char* single : {"episodeFile", "movieFile"})
    if (auto file = body.find(single); file != body.end())
      if (auto path = file_path(*file, folder)) event.paths.push_back(*path);
  // A file named both singly and in the list is queued once.
  if (auto files = body.find("episodeFiles"); files != body.end() && files->is_array())
    for (const Json& file : *files)
      if (auto path = file_path(file, folder); path && std::ranges::find(event.paths, *path) == event.paths.end())
        event.paths.push_back(*path);
  if (event.paths.empty()) return std::string("the import names no file");
  return event;
}

// The thread starts in the initializer list, so thread_ must stay the last member: work() uses all
// the others at once.
TidyQueue::TidyQueue(std::shared_ptr<AppState> state, FileTidier tidier)
    : state_(std::move(state)), tidier_(std::move(tidier)), thread_([this] { work(); }) {}

TidyQueue::~TidyQueue() { stop(); }

void TidyQueue::add(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  for (auto& path : paths) waiting_.push_back(std::move(path));
  changed_.notify_all();
}

void TidyQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    waiting_.clear();
    changed_.notify_all();
  }
  // Called without the mutex: work() needs it again after the file under way, and the join below
  // waits for that.
  if (tidier_.stop) tidier_.stop();
  if (thread_.joinable()) thread_.join();
}

void TidyQueue::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    // A browser's run goes first; the file waits for its end.
    if (state_->processing.exchange(true)) {
      // The end of another run does not notify changed_, so the flag is tried again every 500 ms;
      // stop() still ends the wait at once.
      changed_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; });
      continue;
    }
    std::string path = std::move(waiting_.front());
    waiting_.pop_front();
    // Unlocked while tidying, so add() and stop() need not wait for a whole file.
    lock.unlock();
    tidier_.tidy(path);
    state_->processing.store(false);
    lock.lock();
  }
}

}  // namespace tarnwick::server
