#pragma once
// What a page in a browser may ask, read from its message as the desktop
// bridge reads it: a command of the table (the caller's role and the library
// roots checked in the one place the table allows), the version, and a look
// into the libraries in place of a drop.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "server/users.hpp"

namespace tarnwick::server {

// Answers `message` ({kind: "invoke", cmd, args}, {kind: "version"},
// {kind: "browse", path}); `reply` may be called later, on another thread.
void answer_page_request(const std::shared_ptr<AppState>& state, const Json& message, Role role,
                         const ChannelDecoder& decode_channel, const ReplyFn& reply);

// The refusal of a call by `role` with `facts` on a server opening `roots`.
std::optional<std::string> refuse_call(const CallFacts& facts, Role role,
                                       const std::vector<std::filesystem::path>& roots);

// The roots (no path) or a folder inside them: its folders and media files,
// [{name, path, folder}], folders first, by name.
std::variant<Json, std::string> browse_library(const std::vector<std::filesystem::path>& roots,
                                               const std::optional<std::string>& path);

}  // namespace tarnwick::server
