// Usage: job_host STUB PID_FILE. Starts one long-running tool inside a job
// (which writes its pid to PID_FILE), says "ready" and then
// waits: the tests kill this process outright and check the tool went too.
#include <unistd.h>

#include <iostream>
#include <thread>

#include "platform/process.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto job = std::make_shared<tarnwick::platform::ChildJob>();
  tarnwick::platform::ToolCommand command{argv[1], {"--pid-file", argv[2], "--sleep", "60"}};
  auto spawned = tarnwick::platform::spawn_in_job(command, job);
  auto* child = std::get_if<tarnwick::platform::ChildProcess>(&spawned);
  if (!child) return 1;
  std::cout << "ready" << std::endl;
  child->wait();
  return 0;
}
