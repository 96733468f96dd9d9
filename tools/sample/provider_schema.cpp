/*
 * Holds the PROVIDER column table as constant data and builds the SQL text that creates the table
 * and its indexes. Lookups, the table statement and the insert loops elsewhere all rest on the
 * order of kColumns, so moving an entry changes which column a position means. The dialect affects
 * only the type names, while the ID constraint decides both the key clause and whether PROVIDER_ID
 * needs an index of its own.
 */
#include "tools/sample/provider_schema.h"

namespace vorneth::sample
{

namespace
{
constexpr ColumnType T = ColumnType::Text;
constexpr ColumnType R = ColumnType::Real;

constexpr std::array<ProviderColumn, kProviderColumnCount> kColumns{{
    {"PROVIDER_ID", T, 10},
    {"PROVIDER_NAME", T, 50},
    {"PROVIDER_SNAME", T, 20},
    {"INVO_HEAD", T, 50},
    {"BUSINESS_NUM", T, 10},
    {"PROVIDER_BOSS", T, 20},
    {"E_MAIL", T, 50},
    {"LIAISON", T, 20},
    {"CON_PHONE", T, 20},
    {"CON_ADD", T, 60},
    {"LIAISON_B", T, 20},
    {"CON_PHONEB", T, 20},
    {"PROVIDER_PHONE", T, 20},
    {"PROVIDER_FAX", T, 20},
    {"MAIL_NUM", T, 5},
    {"TAX_KIND", T, 10},
    {"PROVIDER_ADD", T, 60},
    {"FACTORY_ADD", T, 60},
    {"FAC_PHONE", T, 20},
    {"BANK_ID", T, 20},
    {"BANK_NAME", T, 50},
    {"BANK_TITLE", T, 50},
    {"BANK_ACCID", T, 20},
    {"REMARK", T, 200},
    {"STATE", T, 10},
    {"CR_DATE", T, 10},
    {"CONTRACT_SDATE", T, 10},
    {"CONTRACT_EDATE", T, 10},
    {"PS_NAME", T, 50},
    {"PS_ADD", T, 60},
    {"PS_PHONE", T, 20},
    {"PS_FAX", T, 20},
    {"PROVIDER_CLASSID", T, 10},
    {"PROVIDER_CLASSNAME", T, 20},
    {"ORDER_FLAG", T, 5},
    {"ORDER_RECNAME", T, 20},
    {"ORDER_RECADD", T, 60},
    {"ORDER_FAX", T, 20},
    {"ACC_FLAG", T, 5},
    {"ACC_RECNAME", T, 20},
    {"ACC_RECADD", T, 60},
    {"ACC_UPPER", R, 0},
    {"BEFORE_NOTPAY", R, 0},
    {"BEFORE_ADVPAY", R, 0},
    {"NOTPAY", R, 0},
    {"ADVPAY", R, 0},
    {"CLOSE_ACCDATE", T, 2},
    {"PRICE_FLAG", T, 1},
    {"CHG_DATE", T, 10},
    {"CHG_USER", T, 10},
}};

QString columnType(const ProviderColumn &c, Dialect dialect)
{
    if (c.type == ColumnType::Real)
        return dialect == Dialect::Postgres ? QStringLiteral("double precision") : QStringLiteral("REAL");
    const QString varchar =
        dialect == Dialect::Postgres ? QStringLiteral("varchar") : QStringLiteral("VARCHAR");
    // Only text columns get this far, so the width of 0 held by real columns is not printed.
    // PROVIDER_ID in SQLite gives "VARCHAR(10)".
    return QStringLiteral("%1(%2)").arg(varchar).arg(c.width);
}
} // namespace

const std::array<ProviderColumn, kProviderColumnCount> &providerColumns()
{
    return kColumns;
}

// The comparison is case-sensitive, so a caller with mixed-case input has to upper-case it first,
// as vendorRow does.
int providerColumnIndex(QAnyStringView name)
{
    for (int i = 0; i < kProviderColumnCount; ++i)
        if (QAnyStringView::compare(name, QLatin1String(kColumns[i].name)) == 0)
            return i;
    return -1;
}

QString providerTableDdl(Dialect dialect, IdConstraint id)
{
    QStringList defs;
    for (const ProviderColumn &c : kColumns) {
        QString def = QStringLiteral("%1 %2").arg(QLatin1String(c.name), columnType(c, dialect));
        // The first column is recognised by its address, which works because c is a reference into
        // kColumns; iterating by value would drop the key clause.
        if (&c == &kColumns[0] && id == IdConstraint::PrimaryKey)
            def += QStringLiteral(" NOT NULL PRIMARY KEY");
        defs << def;
    }
    return QStringLiteral("CREATE TABLE PROVIDER (%1)").arg(defs.join(QStringLiteral(", ")));
}

QStringList providerIndexDdl(Dialect, IdConstraint id)
{
    // Same statement text in both dialects; unquoted names fold to lower case
    // in PostgreSQL, which is how the server's queries name them too.
    QStringList columns{QStringLiteral("PROVIDER_NAME"), QStringLiteral("PROVIDER_SNAME"),
                        QStringLiteral("BUSINESS_NUM")};
    // Without a primary key there is no implicit index on PROVIDER_ID, so an explicit one is put
    // first.
    if (id == IdConstraint::Nullable)
        columns.prepend(QStringLiteral("PROVIDER_ID"));
    QStringList out;
    for (const QString &c : columns)
        out << QStringLiteral("CREATE INDEX IDX_PROVIDER_%1 ON PROVIDER (%1)").arg(c);
    return out;
}

} // namespace vorneth::sample
