#include "../common/FrameworkTestMain.h"
#include "../common/XDisplay.h"

// Under a display (the window's on-screen tests) the framework's windows meet a bare X server.
int main (int argc, char** argv)
{
    zintar_tests::prepareXDisplay();
    return zintar_tests::runFrameworkTests (argc, argv);
}
