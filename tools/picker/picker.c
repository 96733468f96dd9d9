/* vorneth-picker: a plain C host for libVorneth. Loads the library by name,
 * opens the vendor search dialog and prints the confirmed vendor ID.
 *
 * Exit status: 0 and the ID on stdout when a vendor was confirmed; 1 when the
 * dialog was cancelled or could not be opened; 2 when the library or one of
 * its functions cannot be loaded. */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*ShowSearchFn)(void);
typedef const char *(*GetIDFn)(void);

int main(void)
{
    void *library = dlopen("libVorneth.so.1", RTLD_NOW);
    if (!library) {
        fprintf(stderr, "vorneth-picker: cannot load libVorneth.so.1: %s\n", dlerror());
        return 2;
    }
    ShowSearchFn showSearch = (ShowSearchFn)dlsym(library, "ShowSearch");
    GetIDFn getId = (GetIDFn)dlsym(library, "GetID");
    if (!showSearch || !getId) {
        fprintf(stderr, "vorneth-picker: libVorneth.so.1 lacks %s\n", !showSearch ? "ShowSearch" : "GetID");
        return 2;
    }
    if (showSearch() == 0)
        return 1;
    printf("%s\n", getId());
    return fflush(stdout) == 0 ? 0 : 1;
}
