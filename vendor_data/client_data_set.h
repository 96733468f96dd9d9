#pragma once

// Client data sets: a named, in-memory copy of one whole server result with a
// current row, fields and events, in the manner of a remote client data set.
//
// Events (AfterOpen, AfterScroll) are plain callbacks run synchronously inside
// the operation that raises them, so an exception thrown by a handler travels
// out of Open()/Locate()/MoveTo() to the caller unchanged. Observers (data
// sources, grids, the search edit) are notified first and must not throw.

#include "wire/result_set.h"
#include "wire/vorneth_error.h"

#include <QFlags>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorneth
{

class TClientDataSet;
class TDataSource;
class TRemoteConnection;

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

// Definition of a persistent field (the vendor record's fields).
struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0; // character width of a text field; 0 for a real field
    QString displayLabel;
    bool required = false;
};

// A field of an open (or defined) data set. Reads the data set's current row.
class TField
{
public:
    QString FieldName() const { return m_def.name; }
    QString FullName() const { return m_def.name; }
    QString DisplayLabel() const { return m_def.displayLabel; }
    void SetDisplayLabel(const QString &label) { m_def.displayLabel = label; }
    int Size() const { return m_def.size; }
    FieldType DataType() const { return m_def.type; }
    bool Required() const { return m_def.required; }
    int Index() const { return m_index; }
    // Data sets here are read-only views of server results.
    bool CanModify() const { return false; }

    // Value of the current row; NULL and a closed or empty data set read as
    // the empty string.
    bool IsNull() const;
    QString AsString() const;
    QString DisplayText() const { return AsString(); }
    // Value at any row (used by grid models).
    QString AsStringAt(int64_t row) const;

    TClientDataSet &DataSet() const { return *m_dataSet; }

private:
    friend class TClientDataSet;
    TClientDataSet *m_dataSet = nullptr;
    FieldDef m_def;
    int m_index = 0;  // position among the data set's fields
    int m_column = 0; // column of the bound result
};

// What observers are told. Opened/Closed: structure or rows replaced.
// Scrolled: the current row changed.
enum class DataSetEvent { Opened, Closed, Scrolled };

class DataSetObserver
{
public:
    virtual ~DataSetObserver() = default;
    virtual void dataSetEvent(TClientDataSet &dataSet, DataSetEvent event) noexcept = 0;
    // The data source this observer is attached to is being destroyed; the
    // observer must forget it (it is not told anything more).
    virtual void dataSourceDestroyed(TDataSource &) noexcept {}
};

class TClientDataSet
{
public:
    explicit TClientDataSet(const QString &name);
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet &) = delete;
    TClientDataSet &operator=(const TClientDataSet &) = delete;

    QString Name() const { return m_name; }

    // Where Open sends its command text. A data set without a connection can
    // only receive data through SetData.
    void SetRemoteServer(TRemoteConnection *connection) { m_connection = connection; }
    void SetProviderName(const QString &provider) { m_provider = provider; }
    QString ProviderName() const { return m_provider; }
    void SetCommandText(const QString &text) { m_commandText = text; }
    QString CommandText() const { return m_commandText; }

    // Persistent fields bind to the result's columns by name, case-
    // insensitively, in the order defined. Without persistent fields, each
    // Open makes one field per result column (display label = column name).
    void SetPersistentFields(const std::vector<FieldDef> &defs);

    // Sends the command text to the provider and loads the whole result.
    // Notifies observers, then runs AfterOpen, then AfterScroll when the
    // result has rows; the current row is the first. Throws VornethError (the
    // server's own text, or "<Name>: Field '<label>' not found") and then
    // stays closed. Opening an open data set does nothing.
    void Open();
    // Drops the rows; closing a closed data set does nothing.
    void Close();
    bool Active() const { return m_active; }

    int FieldCount() const { return int(m_fields.size()); }
    TField &Field(int index);                 // throws when out of range
    TField *FindField(const QString &name);   // case-insensitive; null when absent
    TField &FieldByName(const QString &name); // throws "<Name>: Field '<name>' not found"

    int64_t RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    // Current row, 0-based; -1 when closed or empty.
    int64_t RecNo() const { return m_current; }
    // Moves the current row; raises AfterScroll when it actually moved.
    // Throws when the data set is closed or the row is out of range.
    void MoveTo(int64_t row);
    void First();
    void Last();
    void Next();
    void Prior();

    // Moves to the first row whose field matches value; on success notifies
    // observers and runs AfterScroll (also when that row was already current)
    // and returns true; otherwise raises nothing and returns false. Throws on
    // a closed data set or an unknown field.
    bool Locate(const QString &fieldName, const QString &value, LocateOptions options);

    // The whole result, structure and rows. SetData gives this data set the
    // same fields and rows without a server call (display labels are not part
    // of it) and opens it as Open does: without persistent fields one field
    // per column (display label = column name, size = the server's width),
    // with them a binding by name. An open data set is closed first; null data
    // just closes it. Reading the data of a closed data set throws.
    std::shared_ptr<const ResultSet> Data() const;
    void SetData(std::shared_ptr<const ResultSet> data);

    std::function<void(TClientDataSet &)> AfterOpen;
    std::function<void(TClientDataSet &)> AfterScroll;

    void addObserver(DataSetObserver *observer);
    void removeObserver(DataSetObserver *observer);

    // The bound result while open (null when closed), for grid models.
    const ResultSet *result() const { return m_result.get(); }

private:
    // Binds fields to data (throws before anything changes), opens and runs
    // the open events.
    void load(std::shared_ptr<const ResultSet> data);
    std::vector<std::unique_ptr<TField>> bindFields(const ResultSet &data);
    void checkActive() const;
    // Makes row current, notifies Scrolled and runs AfterScroll.
    void scrollTo(int64_t row);
    void notify(DataSetEvent event);

    QString m_name;
    TRemoteConnection *m_connection = nullptr;
    QString m_provider;
    QString m_commandText;
    std::vector<FieldDef> m_persistent;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::shared_ptr<const ResultSet> m_result;
    bool m_active = false;
    int64_t m_current = -1;
    std::vector<DataSetObserver *> m_observers;
};

// Connects data-aware controls to a data set, as DataSource1 and DataSource2.
// Observers attached here are told about the data set now attached to it.
class TDataSource : public DataSetObserver
{
public:
    explicit TDataSource(const QString &name) : m_name(name) {}
    ~TDataSource() override;
    QString Name() const { return m_name; }
    void SetDataSet(TClientDataSet *dataSet);
    TClientDataSet *DataSet() const { return m_dataSet; }

    void addObserver(DataSetObserver *observer);
    void removeObserver(DataSetObserver *observer);

    void dataSetEvent(TClientDataSet &dataSet, DataSetEvent event) noexcept override;

private:
    friend class TClientDataSet;
    // The attached data set is being destroyed: forget it, tell observers.
    void dataSetDestroyed(TClientDataSet &dataSet) noexcept;
    void forward(TClientDataSet &dataSet, DataSetEvent event) noexcept;

    QString m_name;
    TClientDataSet *m_dataSet = nullptr;
    std::vector<DataSetObserver *> m_observers;
};

} // namespace vorneth
