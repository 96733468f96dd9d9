/*
 * Keeps server results in memory and passes their changes on to observers and data sources. Open()
 * fetches a result and SetData() is handed one; either goes to load(), which binds the fields,
 * picks the current row and raises the events. Navigation, Locate() and the fields' getters share
 * m_current, which is -1 while there is no row. A TDataSource receives events as an observer and
 * forwards them to its own. State changes before anyone is told, so callbacks read the new
 * situation.
 */
#include "vendor_data/client_data_set.h"

#include "vendor_data/locate_match.h"
#include "vendor_data/remote_connection.h"
#include "wire/number_text.h"

#include <algorithm>
#include <climits>

namespace vorneth
{

namespace
{

// Observer lists of data sets and data sources.
void addUnique(std::vector<DataSetObserver *> &list, DataSetObserver *observer)
{
    if (observer && std::find(list.begin(), list.end(), observer) == list.end())
        list.push_back(observer);
}

void removeAll(std::vector<DataSetObserver *> &list, DataSetObserver *observer)
{
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

// An observer may detach (itself or another) while being told, so the list is
// walked on a copy and each one is checked to be still attached.
void tellAll(const std::vector<DataSetObserver *> &list, TClientDataSet &dataSet, DataSetEvent event)
{
    const std::vector<DataSetObserver *> observers = list;
    for (DataSetObserver *o : observers)
        if (std::find(list.begin(), list.end(), o) != list.end())
            o->dataSetEvent(dataSet, event);
}

} // namespace

// ------------------------------------------------------------------- TField

bool TField::IsNull() const
{
    const TClientDataSet &ds = *m_dataSet;
    // The row is tested first: while the data set is closed it is -1 and result() is null.
    return ds.RecNo() < 0 || m_column < 0 || ds.result()->isNull(ds.RecNo(), m_column);
}

QString TField::AsString() const
{
    return AsStringAt(m_dataSet->RecNo());
}

QString TField::AsStringAt(int64_t row) const
{
    const ResultSet *rs = m_dataSet->result();
    // An unbound field has column -1. It reads as an empty string, as does a row outside the
    // result, so a view asking with a stale index gets no exception.
    if (!rs || m_column < 0 || m_column >= rs->columnCount() || row < 0 || row >= rs->rowCount())
        return QString();
    return rs->text(row, m_column);
}

// ----------------------------------------------------------- TClientDataSet

TClientDataSet::TClientDataSet(const QString &name) : m_name(name) {}

TClientDataSet::~TClientDataSet()
{
    // Data sources must not keep a pointer to a data set that is gone.
    const std::vector<DataSetObserver *> observers = m_observers;
    // List and state are cleared before the sources are told: they forward Closed with a reference
    // to this object, and observers that query it must find it closed.
    m_observers.clear();
    m_result.reset();
    m_active = false;
    m_current = -1;
    for (DataSetObserver *o : observers)
        if (auto *source = dynamic_cast<TDataSource *>(o))
            source->dataSetDestroyed(*this);
}

// Destroys the existing TField objects, so pointers obtained earlier from Field() or FindField()
// must not be used afterwards.
void TClientDataSet::SetPersistentFields(const std::vector<FieldDef> &defs)
{
    if (m_active)
        throw VornethError(QStringLiteral("%1: Cannot change the fields of an open dataset").arg(m_name));
    m_persistent = defs;
    // Persistent fields exist while the data set is closed, so their names,
    // labels and sizes can be read before the first Open.
    m_fields.clear();
    for (size_t i = 0; i < defs.size(); ++i) {
        auto f = std::make_unique<TField>();
        f->m_dataSet = this;
        f->m_def = defs[i];
        f->m_index = int(i);
        f->m_column = -1;
        m_fields.push_back(std::move(f));
    }
}

void TClientDataSet::Open()
{
    if (m_active)
        return;
    if (!m_connection)
        throw VornethError(QStringLiteral("%1: No connection to the application server is set").arg(m_name));
    if (m_provider.isEmpty())
        throw VornethError(QStringLiteral("%1: No provider of the application server is set").arg(m_name));
    // Execute() runs before any member changes, so if it throws the data set simply stays closed.
    load(m_connection->Execute(m_provider, m_commandText));
}

void TClientDataSet::Close()
{
    if (!m_active)
        return;
    m_active = false;
    m_current = -1;
    m_result.reset();
    // Fields made from the result's columns are destroyed here, so no reference to one may be kept
    // across Close(). Persistent fields survive and only lose their column.
    if (m_persistent.empty())
        m_fields.clear();
    else
        for (auto &f : m_fields)
            f->m_column = -1;
    notify(DataSetEvent::Closed);
}

// With persistent fields the returned vector stays empty: the fields already exist in m_fields, so
// this only verifies their names and load() sets the columns.
std::vector<std::unique_ptr<TField>> TClientDataSet::bindFields(const ResultSet &data)
{
    std::vector<std::unique_ptr<TField>> fields;
    if (m_persistent.empty()) {
        for (int c = 0; c < data.columnCount(); ++c) {
            const ColumnInfo &col = data.column(c);
            auto f = std::make_unique<TField>();
            f->m_dataSet = this;
            f->m_def.name = col.name;
            f->m_def.type = col.type;
            f->m_def.size = col.type == FieldType::Text ? col.width : 0;
            f->m_def.displayLabel = col.name;
            f->m_index = c;
            f->m_column = c;
            fields.push_back(std::move(f));
        }
    } else {
        // Check every persistent field first: a failed bind changes nothing.
        for (const auto &f : m_fields)
            if (data.columnIndex(f->m_def.name) < 0)
                throw VornethError(
                    QStringLiteral("%1: Field '%2' not found").arg(m_name, f->m_def.displayLabel));
    }
    return fields;
}

void TClientDataSet::load(std::shared_ptr<const ResultSet> data)
{
    std::vector<std::unique_ptr<TField>> fields = bindFields(*data);
    // bindFields() has already found every persistent name, so the rebinding cannot stop halfway
    // or leave a column at -1.
    if (m_persistent.empty())
        m_fields = std::move(fields);
    else
        for (auto &f : m_fields)
            f->m_column = data->columnIndex(f->m_def.name);
    // Copied, not moved: data is compared with m_result after AfterOpen has run.
    m_result = data;
    m_active = true;
    // Three rows give 0; no rows give -1, which also suppresses AfterScroll below.
    m_current = data->rowCount() > 0 ? 0 : -1;
    notify(DataSetEvent::Opened);
    // Calls a local copy, so the handler may replace or clear AfterOpen without destroying the
    // function that is running.
    if (auto afterOpen = AfterOpen)
        afterOpen(*this);
    // AfterOpen may have closed or reloaded this data set; scroll events
    // belong to this opening only.
    if (m_active && m_result == data && m_current >= 0)
        if (auto afterScroll = AfterScroll)
            afterScroll(*this);
}

TField &TClientDataSet::Field(int index)
{
    if (index < 0 || index >= FieldCount())
        throw VornethError(QStringLiteral("%1: Field index %2 out of range (the data set has %3 fields)")
                               .arg(m_name)
                               .arg(index)
                               .arg(FieldCount()));
    return *m_fields[size_t(index)];
}

TField *TClientDataSet::FindField(const QString &name)
{
    for (auto &f : m_fields)
        if (f->m_def.name.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField &TClientDataSet::FieldByName(const QString &name)
{
    if (TField *f = FindField(name))
        return *f;
    throw VornethError(QStringLiteral("%1: Field '%2' not found").arg(m_name, name));
}

int64_t TClientDataSet::RecordCount() const
{
    return m_result ? m_result->rowCount() : 0;
}

void TClientDataSet::checkActive() const
{
    if (!m_active)
        throw VornethError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
}

// Callers must pass an existing row, as nothing is checked here. If AfterScroll throws, the move
// stands and the observers have already been told of it.
void TClientDataSet::scrollTo(int64_t row)
{
    m_current = row;
    notify(DataSetEvent::Scrolled);
    if (auto afterScroll = AfterScroll)
        afterScroll(*this);
}

void TClientDataSet::MoveTo(int64_t row)
{
    checkActive();
    // Rows count from 0 here but from 1 in the message: MoveTo(10) on ten rows reports row 11.
    if (row < 0 || row >= RecordCount())
        throw VornethError(QStringLiteral("%1: Row %2 does not exist (the data set has %3 rows)")
                               .arg(m_name)
                               .arg(row + 1)
                               .arg(RecordCount()));
    if (row != m_current)
        scrollTo(row);
}

void TClientDataSet::First()
{
    checkActive();
    // An empty data set has m_current -1, which also differs from 0; without the IsEmpty() test it
    // would scroll to a row that does not exist.
    if (!IsEmpty() && m_current != 0)
        scrollTo(0);
}

void TClientDataSet::Last()
{
    checkActive();
    if (!IsEmpty() && m_current != RecordCount() - 1)
        scrollTo(RecordCount() - 1);
}

void TClientDataSet::Next()
{
    checkActive();
    if (m_current >= 0 && m_current + 1 < RecordCount())
        scrollTo(m_current + 1);
}

void TClientDataSet::Prior()
{
    checkActive();
    if (m_current > 0)
        scrollTo(m_current - 1);
}

bool TClientDataSet::Locate(const QString &fieldName, const QString &value, LocateOptions options)
{
    checkActive();
    const TField &field = FieldByName(fieldName);
    const ResultSet &rs = *m_result;
    // The data set is open, so load() has bound the field and c is a real column.
    const int c = field.m_column;
    const LocateMatcher matcher(value, options);
    int64_t found;
    if (rs.column(c).type == FieldType::Text) {
        // NULL cells have no bytes, so they read as the empty string.
        found = matcher.findFirst(rs.rowCount(), [&rs, c](int64_t r) { return rs.raw(r, c); });
    } else {
        // Numbers are compared as they are shown, each formatted into one
        // buffer just before its comparison: no text is kept for the column.
        const bool real = rs.column(c).type == FieldType::Real;
        // All rows share this buffer, so a view returned by the lambda holds only until the lambda
        // runs again.
        char text[kNumberTextMax];
        found = matcher.findFirst(rs.rowCount(), [&rs, c, real, &text](int64_t r) {
            if (rs.isNull(r, c))
                return std::string_view();
            return std::string_view(text, real ? writeRealText(rs.real(r, c), text)
                                               : writeIntegerText(rs.integer(r, c), text));
        });
    }
    if (found < 0)
        return false;
    // MoveTo() would stay silent if the match were already current. AfterScroll may close or
    // reload the data set, so rs and field must not be used after this call.
    scrollTo(found);
    return true;
}

std::shared_ptr<const ResultSet> TClientDataSet::Data() const
{
    checkActive();
    // The caller shares ownership, so the rows outlive Close(); BuildFieldCatalogue() closes the
    // vendor list while the catalogue keeps them.
    return m_result;
}

void TClientDataSet::SetData(std::shared_ptr<const ResultSet> data)
{
    // The data argument holds its own reference, so this data set's own Data() can be passed back
    // although Close() drops m_result. If binding then fails, the data set stays closed.
    Close();
    if (data)
        load(std::move(data));
}

void TClientDataSet::addObserver(DataSetObserver *observer)
{
    addUnique(m_observers, observer);
}

void TClientDataSet::removeObserver(DataSetObserver *observer)
{
    removeAll(m_observers, observer);
}

void TClientDataSet::notify(DataSetEvent event)
{
    tellAll(m_observers, *this, event);
}

// -------------------------------------------------------------- TDataSource

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->removeObserver(this);
    const std::vector<DataSetObserver *> observers = m_observers;
    m_observers.clear();
    for (DataSetObserver *o : observers)
        o->dataSourceDestroyed(*this);
}

void TDataSource::SetDataSet(TClientDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    TClientDataSet *old = m_dataSet;
    if (old)
        old->removeObserver(this);
    // Set before the event goes out, because DataSetModel ignores the event's data set and asks
    // DataSet() instead.
    m_dataSet = dataSet;
    if (dataSet) {
        dataSet->addObserver(this);
        // The new data set may have been opened earlier, so its present state is sent as an event;
        // otherwise observers would keep showing the old one.
        forward(*dataSet, dataSet->Active() ? DataSetEvent::Opened : DataSetEvent::Closed);
    } else if (old) {
        // Sent even if the old data set is still open: for these observers its data is gone.
        forward(*old, DataSetEvent::Closed);
    }
}

void TDataSource::addObserver(DataSetObserver *observer)
{
    addUnique(m_observers, observer);
}

void TDataSource::removeObserver(DataSetObserver *observer)
{
    removeAll(m_observers, observer);
}

void TDataSource::dataSetEvent(TClientDataSet &dataSet, DataSetEvent event) noexcept
{
    forward(dataSet, event);
}

void TDataSource::dataSetDestroyed(TClientDataSet &dataSet) noexcept
{
    if (m_dataSet != &dataSet)
        return;
    // Cleared first, so observers asking DataSet() during the event get null, not an object being
    // destroyed.
    m_dataSet = nullptr;
    forward(dataSet, DataSetEvent::Closed);
}

// Being noexcept, it ends the program if an observer lets an exception out.
void TDataSource::forward(TClientDataSet &dataSet, DataSetEvent event) noexcept
{
    tellAll(m_observers, dataSet, event);
}

} // namespace vorneth
