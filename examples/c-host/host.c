/* A host program in C built against an installed Vorneth with pkg-config:
 *
 *   cc -o vorneth-c-host host.c $(pkg-config --cflags --libs vorneth)
 *
 * It links libVorneth.so.1 (vorneth-picker loads it with dlopen instead),
 * opens the vendor search dialog and prints the ID of the vendor confirmed
 * with OK. Exit status 0 when one was confirmed, 1 when the dialog was
 * cancelled or could not open (the library shows why). */

#include <locale.h>
#include <stdio.h>
#include <vorneth.h>

int main(void)
{
    /* GetID answers in the process's locale encoding: take the user's. */
    setlocale(LC_ALL, "");
    if (ShowSearch() == 0)
        return 1;
    printf("%s\n", GetID());
    return fflush(stdout) == 0 ? 0 : 1;
}
