#include "../common/FrameworkTestMain.h"

int main (int argc, char** argv) { return zintar_tests::runFrameworkTests (argc, argv); }
