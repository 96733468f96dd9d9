/*
 * Builds SQL text by plain concatenation and runs nothing; table, field and length go in as given,
 * and only the vendor query's prefix is quoted.
 */
#include "FrmVorneth/prefix_queries.h"

namespace vorneth
{

namespace
{

QString prefixExpression(const QString &keyField, const QString &length)
{
    return QStringLiteral("SUBSTR(") + keyField + QStringLiteral(",1,") + length + QStringLiteral(")");
}

QString sqlLiteral(QString value)
{
    // Doubles each quote in the by-value copy, so O'B becomes 'O''B' and the caller's string stays
    // unchanged.
    return QLatin1Char('\'') + value.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

QString prefixQuery(PrefixForm form, const QString &table, const QString &keyField, const QString &length)
{
    // One string serves both SELECT and GROUP BY, so the two expressions cannot drift apart.
    const QString substr = prefixExpression(keyField, length);
    QString text = QStringLiteral("SELECT ") + substr + QStringLiteral(" AS ID,COUNT(*) FROM ") + table +
                   QStringLiteral(" GROUP BY ") + substr;
    switch (form) {
    case PrefixForm::StartUp:
        text += QStringLiteral(" ORDER BY 1");
        break;
    case PrefixForm::FieldChange:
        text += QStringLiteral(" Order by 1");
        break;
    case PrefixForm::LengthChange:
        break; // the server's own order
    }
    return text;
}

QString vendorPrefixQuery(const QString &table, const QString &keyField, const QString &length,
                          const QString &prefix)
{
    // Lower-case substr is spelled out here because prefixExpression's upper-case SUBSTR would
    // break the server's character-for-character match.
    return QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE substr(") + keyField +
           QStringLiteral(",1,") + length + QStringLiteral(") = ") + sqlLiteral(prefix) +
           QStringLiteral(" ORDER BY ") + keyField;
}

QString vendorNullKeyQuery(const QString &table, const QString &keyField)
{
    return QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + keyField +
           QStringLiteral(" IS NULL ORDER BY ") + keyField;
}

} // namespace vorneth
