// tarniq-bressolan: the application server process.
#include "server/service/run_server.h"

int main(int argc, char **argv)
{
    return bressolan::runServer(argc, argv);
}
