/*
 * Passes the arguments to the shell; its result is the exit status.
 */
#include "shell/app.hpp"

int main(int argc, char** argv) { return tarnwick::shell::run(argc, argv); }
