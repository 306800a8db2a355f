#include "../common/FrameworkTestMain.h"

// The plug-in format code posts to and checks the message thread: this thread is it.
int main (int argc, char** argv) { return zintar_tests::runFrameworkTests (argc, argv); }
