// A host program in C++ that links Vorneth::Vorneth (see CMakeLists.txt). The
// library needs no Qt from its host: without a Qt application object it
// makes its own. Prints the ID of the vendor confirmed with OK; exit status
// 0 when one was confirmed, 1 when the dialog was cancelled or could not
// open.

#include <vorneth.h>

#include <iostream>

int main()
{
    if (ShowSearch() == 0)
        return 1;
    std::cout << GetID() << std::endl;
    return std::cout ? 0 : 1;
}
