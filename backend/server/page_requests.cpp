/*
 * Answers a browser's message through the reply function. Version and browse requests are settled
 * on the spot, while an invoke request goes to the command table together with a callback that
 * runs refuse_call on the facts of the call. Browsing and commands share one boundary, the library
 * roots held in the app state, so both refuse a path outside them with the same words.
 */
#include "server/page_requests.hpp"

#include <algorithm>

#include "app/library_roots.hpp"
#include "app/protocol.hpp"
#include "core/file_names.hpp"

namespace tarnwick::server {

namespace fs = std::filesystem;

namespace {

// A folder of a library holds thousands of episodes at most.
constexpr size_t kMostListed = 20'000;

Json entry(const fs::path& path, bool folder) {
  return Json{{"name", path.filename().string()}, {"path", path.string()}, {"folder", folder}};
}

}  // namespace

// An admin is refused a desktop command too, since that test does not look at the role. Paths are
// checked whatever the role, and the first one outside the roots refuses the whole call.
std::optional<std::string> refuse_call(const CallFacts& facts, Role role, const std::vector<fs::path>& roots) {
  if (facts.effect == Effect::desktop) return std::string("only the desktop application can do this");
  if (facts.effect == Effect::changes && role != Role::admin)
    return std::string("a viewer may look but not change anything; sign in as an admin to change things");
  for (const std::string& path : facts.paths)
    if (!inside_library_roots(roots, path)) return path + " lies outside the libraries this server opens";
  return std::nullopt;
}

std::variant<Json, std::string> browse_library(const std::vector<fs::path>& roots,
                                               const std::optional<std::string>& path) {
  Json listing = Json::array();
  if (!path) {
    for (const fs::path& root : roots) listing.push_back(entry(root, true));
    return listing;
  }
  if (!inside_library_roots(roots, *path)) return *path + " lies outside the libraries this server opens";
  std::error_code ec;
  // A missing folder gives a fault here, but one the process may not read gives an empty listing,
  // because skip_permission_denied reports no error for it.
  fs::directory_iterator items(*path, fs::directory_options::skip_permission_denied, ec);
  if (ec) return "cannot list " + *path + ": " + ec.message();
  std::vector<std::pair<bool, fs::path>> found;
  for (const auto& item : items) {
    std::string name = item.path().filename().string();
    if (name.starts_with('.')) continue;
    // Links are followed, so a link to a folder counts as a folder; one whose target is gone is
    // neither kind and drops out.
    bool folder = item.is_directory(ec);
    if (!folder && !(item.is_regular_file(ec) && is_wanted_media_name(name))) continue;
    // A link that leads out of the libraries is not shown.
    if (!inside_library_roots(roots, item.path())) continue;
    found.emplace_back(folder, item.path());
    // The cap counts entries kept, not names seen, and cuts before the sort, so directory order
    // decides which ones a larger folder shows.
    if (found.size() >= kMostListed) break;
  }
  // A folder "Z" comes before a file "a.mkv"; within one kind the names compare by character code,
  // so "Z" precedes "a".
  std::ranges::sort(found, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first : a.second.filename() < b.second.filename();
  });
  for (const auto& [folder, item] : found) listing.push_back(entry(item, folder));
  return listing;
}

void answer_page_request(const std::shared_ptr<AppState>& state, const Json& message, Role role,
                         const ChannelDecoder& decode_channel, const ReplyFn& reply) {
  // Must come first: value() below throws on JSON that is not an object.
  if (!message.is_object()) return reply(Reply::refused("a request is an object"));
  std::string name = message.value("kind", Json("")).is_string() ? message.value("kind", std::string()) : "";
  auto kind = protocol_word<RequestKind>(name);
  if (kind == RequestKind::version) return reply(Reply::success(TARNWICK_VERSION));
  if (kind == RequestKind::browse) {
    auto path = message.find("path");
    std::optional<std::string> folder;
    // A null path counts as none and lists the roots.
    if (path != message.end() && path->is_string())
      folder = path->get<std::string>();
    else if (path != message.end() && !path->is_null())
      return reply(Reply::refused("path must be a string"));
    auto listing = browse_library(state->library_roots, folder);
    if (auto* fault = std::get_if<std::string>(&listing)) return reply(Reply::other(*fault));
    return reply(Reply::success(std::get<Json>(std::move(listing))));
  }
  // The other requests are the browser tab's own (browser-transport.ts).
  if (kind != RequestKind::invoke) return reply(Reply::refused("unknown request " + name));
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return reply(Reply::refused("a command needs a name"));
  auto args = message.find("args");
  const Json& arguments = args == message.end() ? Json::object() : *args;
  auto roots = state->library_roots;
  // The callback holds its own copies of role and roots, so it does not depend on this call's
  // frame.
  invoke_command(state, cmd->get<std::string>(), arguments, decode_channel, reply,
                 [role, roots](const CallFacts& facts) { return refuse_call(facts, role, roots); });
}

}  // namespace tarnwick::server
