#include "../common/FrameworkTestMain.h"
#include "../common/XDisplay.h"
#include "WindowHold.h"

// The plug-in format code posts to and checks the message thread: this thread is it.
int main (int argc, char** argv)
{
    zintar_tests::prepareXDisplay();
    if (zintar_tests::asksToHoldWindow (argc, argv))
        return zintar_tests::holdWindow (argc, argv);
    if (zintar_tests::asksForLv2State (argc, argv))
        return zintar_tests::writeLv2State (argc, argv);
    return zintar_tests::runFrameworkTests (argc, argv);
}
