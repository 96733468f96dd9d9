#ifndef VORNETH_H
#define VORNETH_H

/* libVorneth.so.1: a modal vendor-lookup dialog for a host application.
 *
 * ShowSearch opens the dialog on the calling thread and returns when the user
 * leaves it: -1 (all bits set) when a vendor was confirmed with OK, 0 when
 * the dialog was cancelled or could not be opened (no usable display, the
 * application server unreachable, a call from a thread other than the
 * application's user-interface thread, or a call while a dialog is already
 * running); the reason is shown in an error box, or written to stderr where
 * no box can be shown. A host without Qt needs nothing else: the thread of
 * its first call becomes the dialog's thread for the life of the process
 * (first calls from several threads at once open one dialog, on one of
 * them), and a call from any other thread is refused with a message on
 * stderr. A Qt host must call it on its QApplication's thread.
 *
 * GetID returns the ID of the vendor last confirmed, in the process's locale
 * encoding (nl_langinfo(CODESET)); the empty string before any confirmation.
 * Never NULL. The memory belongs to the library and stays valid until the
 * next confirmation or until the library is unloaded; do not free or change
 * it.
 *
 * The library leaves the process's C locale (setlocale) as the host set it,
 * but for LC_CTYPE in a host without Qt: after the first ShowSearch it is the
 * environment's, and C.UTF-8 where that is C or POSIX (Qt needs UTF-8 there),
 * and GetID answers in that encoding. An environment's LC_CTYPE in another
 * encoding than UTF-8 (zh_TW.BIG5, say) stays, and so does GetID's encoding;
 * the window's title then reaches the window manager rightly only through
 * _NET_WM_NAME (WM_NAME comes out garbled). Numbers, dates and collation keep
 * the host's categories. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VORNETH_API __attribute__((visibility("default")))
#else
#define VORNETH_API
#endif

VORNETH_API int32_t ShowSearch(void);
VORNETH_API const char *GetID(void);

#ifdef __cplusplus
}
#endif

#endif /* VORNETH_H */
