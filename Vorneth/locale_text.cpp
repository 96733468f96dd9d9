/*
 * Converts Qt text to the 8-bit encoding of the current LC_CTYPE by way of UTF-8, and calls iconv
 * only when that encoding is not UTF-8 itself. The encoding is looked up on each call, so a later
 * setlocale changes the result.
 */
#include "Vorneth/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

namespace vorneth
{

std::string LocaleCodeset()
{
    const char *codeset = nl_langinfo(CODESET);
    return codeset ? codeset : "";
}

std::string ToLocaleEncoding(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string codeset = LocaleCodeset();
    if (utf8.isEmpty() || codeset == "UTF-8" || codeset == "utf8")
        return std::string(utf8.constData(), size_t(utf8.size()));

    iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
    if (cd == iconv_t(-1))
        return std::string(utf8.constData(), size_t(utf8.size())); // unknown encoding: keep UTF-8

    std::string out;
    char buffer[256];
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    // iconv moves in and inLeft past what it converted even when it stops early, so the next round
    // resumes there; a full buffer (E2BIG) just means another round.
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, size_t(outPtr - buffer));
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        // EILSEQ (a character the encoding lacks) or EINVAL: one '?' for
        // the whole UTF-8 sequence.
        out.push_back('?');
        ++in;
        --inLeft;
        // Continuation bytes match 10xxxxxx: for E4 B8 AD, E4 is skipped above, B8 and AD here.
        while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
            ++in;
            --inLeft;
        }
    }
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft); // closing shift sequence, if any
    out.append(buffer, size_t(outPtr - buffer));
    iconv_close(cd);
    return out;
}

} // namespace vorneth
