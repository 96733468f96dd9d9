/* vorneth-picker: a plain C host for libVorneth. Loads the library by name,
 * opens the vendor search dialog and prints the confirmed vendor ID.
 *
 *   vorneth-picker [--help | --version]
 *
 * Exit status: 0 and the ID on stdout when a vendor was confirmed (and after
 * --help or --version); 1 when the dialog was cancelled or could not be
 * opened; 2 when the library or one of its functions cannot be loaded, or for
 * an argument it does not know. */

#include "vorneth_version.h"

#include <dlfcn.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*ShowSearchFn)(void);
typedef const char *(*GetIDFn)(void);

static const char usage[] = "Usage: vorneth-picker [--help | --version]\n"
                            "Opens the Vorneth vendor search dialog (libVorneth.so.1) and prints the ID\n"
                            "of the vendor confirmed with OK.\n"
                            "\n"
                            "  -h, --help     show this text and exit\n"
                            "  -v, --version  show the version and exit\n"
                            "\n"
                            "Exit status: 0 when a vendor was confirmed, 1 when the dialog was cancelled\n"
                            "or could not open (the reason is shown), 2 when libVorneth.so.1 cannot be\n"
                            "loaded or an argument is not known.\n";

static int printAndExit(const char *text)
{
    fputs(text, stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc > 1) {
        if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
            return printAndExit(usage);
        if (argc == 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-v") == 0))
            return printAndExit("vorneth-picker " VORNETH_VERSION "\n");
        fprintf(stderr, "vorneth-picker: unexpected argument '%s'\n\n%s", argv[argc > 2 ? 2 : 1], usage);
        return 2;
    }
    /* The user's locale, so the ID is printed in the terminal's encoding. */
    setlocale(LC_ALL, "");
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
