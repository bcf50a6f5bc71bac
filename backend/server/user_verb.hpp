#pragma once
// `tarnwick-cli user`: the accounts the server signs in.
#include <string>
#include <vector>

namespace tarnwick::server {

// `args` are the words after "user". Gives the exit status: 0 done, 2 a fault
// (said on standard error).
int run_user_verb(const std::vector<std::string>& args);

}  // namespace tarnwick::server
