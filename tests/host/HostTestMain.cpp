#include "../common/FrameworkTestMain.h"
#include "../common/XDisplay.h"

// The plug-in format code posts to and checks the message thread: this thread is it.
int main (int argc, char** argv)
{
    zintar_tests::prepareXDisplay();
    return zintar_tests::runFrameworkTests (argc, argv);
}
