#pragma once
// `tarnwick-cli serve`: the application for browsers.
#include <string>
#include <vector>

#include "server/arr_hook.hpp"

namespace tarnwick::server {

// `args` are the words after "serve". Serves until interrupted; gives the
// exit status: 0 after a stop asked for, 2 when it could not start.
// `tidier` tidies the files the library managers' webhook names.
int run_serve_verb(const std::vector<std::string>& args, FileTidier tidier);

}  // namespace tarnwick::server
