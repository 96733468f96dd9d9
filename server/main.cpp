// tarniq-bressolan: the application server process.
#include "server/service/run_server.h"

// The database served when nothing names one: the build tree's sample for the
// server run from the build tree, none for the installed server (which reads
// it from its config files).
#ifndef BRESSOLAN_DEFAULT_DATABASE
#define BRESSOLAN_DEFAULT_DATABASE ""
#endif

int main(int argc, char **argv)
{
    return bressolan::runServer(argc, argv, BRESSOLAN_DEFAULT_DATABASE);
}
