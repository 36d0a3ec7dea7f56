// The program's entry: everything happens in run_app.
#include "platform/run_app.h"

int main(int argc, char** argv) { return pebblenook::platform::run_app(argc, argv); }
