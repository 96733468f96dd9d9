/*
 * Replaces passwords in a connection string with *** and copies the rest as it stands.
 * redactSecrets picks the parser by the scheme: a PostgreSQL URI is cut at its separators, and
 * other text is scanned as key=value pairs. A plain file path takes the second way and comes out
 * unchanged, as long as it holds no password key.
 */
#include "server/service/secret_redaction.h"

#include <QStringList>

#include <algorithm>

namespace bressolan
{

namespace
{

const QString kHidden = QStringLiteral("***");

bool isUri(const QString &s)
{
    return s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// postgresql://[user[:password]@]host...[?key=value&...]
QString redactUri(const QString &uri)
{
    QString out = uri;
    const qsizetype authority = out.indexOf(QLatin1String("://")) + 3;
    qsizetype end = out.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = out.indexOf(stop, authority);
        if (at >= 0)
            end = std::min(end, at);
    }
    const qsizetype at = out.lastIndexOf(u'@', end - 1);
    if (at >= authority) {
        const qsizetype colon = out.indexOf(u':', authority);
        if (colon >= 0 && colon < at)
            out.replace(colon + 1, at - colon - 1, kHidden);
    }
    // Looked up only now, since the replacement above may have shifted the text.
    const qsizetype query = out.indexOf(u'?');
    if (query >= 0) {
        QStringList pairs = out.mid(query + 1).split(u'&');
        for (QString &pair : pairs)
            if (pair.section(u'=', 0, 0).compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
                pair = pair.section(u'=', 0, 0) + u'=' + kHidden;
        out = out.left(query + 1) + pairs.join(u'&');
    }
    return out;
}

// key = value pairs; a value is bare (up to whitespace) or single-quoted with
// backslash escapes.
QString redactKeywords(const QString &s)
{
    QString out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i].isSpace()) {
            out += s[i++];
            continue;
        }
        const qsizetype keyBegin = i;
        while (i < n && !s[i].isSpace() && s[i] != u'=')
            ++i;
        const QString key = s.mid(keyBegin, i - keyBegin);
        qsizetype j = i;
        while (j < n && s[j].isSpace())
            ++j;
        // A word without = is copied alone; the spaces after it are left for the next round.
        if (j >= n || s[j] != u'=') {
            out += key;
            continue;
        }
        out += key;
        out += s.mid(i, j + 1 - i); // spacing and '='
        i = j + 1;
        while (i < n && s[i].isSpace())
            out += s[i++];
        const qsizetype valueBegin = i;
        if (i < n && s[i] == u'\'') {
            ++i;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. The min below stops an unclosed quote at the end of the text.
            while (i < n && s[i] != u'\'')
                i += (s[i] == u'\\' && i + 1 < n) ? 2 : 1;
            i = std::min(i + 1, n);
        } else {
            while (i < n && !s[i].isSpace())
                ++i;
        }
        const bool secret = key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
        out += secret ? kHidden : s.mid(valueBegin, i - valueBegin);
    }
    return out;
}

} // namespace

QString redactSecrets(const QString &connectionText)
{
    return isUri(connectionText) ? redactUri(connectionText) : redactKeywords(connectionText);
}

} // namespace bressolan
