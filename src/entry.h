// Where each command begins once the host's entry has its arguments in hand: every name in
// `argv` is UTF-8 on Windows and the system's own bytes elsewhere.
#pragma once

int command_main(int argc, char* argv[]);
