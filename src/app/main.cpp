/*
 * Passes the current process's information on and returns the exit status.
 */
#include "app/GloamholdApp.h"

int main() { return GloamholdApp::main(platform::ProcessInfo::current()); }
