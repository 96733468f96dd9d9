/*
 * Presents the data set behind a TDataSource to Qt views as a flat table. The model stores no
 * rows: each query goes through dataSet() to whatever the source holds at that moment, and a
 * missing or closed data set gives an empty table. The constructor registers with the source for
 * events; opening and closing reset the model, while scrolling only emits currentRowChanged.
 */
#include "vendor_data/data_set_model.h"

#include <climits>

namespace vorneth
{

DataSetModel::DataSetModel(TDataSource *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    if (m_source)
        m_source->addObserver(this);
}

DataSetModel::~DataSetModel()
{
    if (m_source)
        m_source->removeObserver(this);
}

TClientDataSet *DataSetModel::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

int DataSetModel::currentRow() const
{
    const TClientDataSet *ds = dataSet();
    return ds && ds->Active() ? int(ds->RecNo()) : -1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    const TClientDataSet *ds = dataSet();
    if (parent.isValid() || !ds || !ds->Active())
        return 0;
    // Qt counts rows in int, so 3,000,000,000 records would show as 2,147,483,647.
    return int(std::min<int64_t>(ds->RecordCount(), INT_MAX));
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    const TClientDataSet *ds = dataSet();
    if (parent.isValid() || !ds || !ds->Active())
        return 0;
    return ds->FieldCount();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    TClientDataSet *ds = dataSet();
    // Field() throws on a bad column, so that is checked here; a bad row needs no check, as
    // AsStringAt() returns an empty string for it.
    if (role != Qt::DisplayRole || !index.isValid() || !ds || !ds->Active() ||
        index.column() >= ds->FieldCount())
        return QVariant();
    return ds->Field(index.column()).AsStringAt(index.row());
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    TClientDataSet *ds = dataSet();
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !ds || !ds->Active() || section < 0 ||
        section >= ds->FieldCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return ds->Field(section).DisplayLabel();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DataSetModel::dataSetEvent(TClientDataSet &, DataSetEvent event) noexcept
{
    switch (event) {
    case DataSetEvent::Opened:
    case DataSetEvent::Closed:
        // The data has already changed: a reset makes views ask again, and
        // asking costs nothing per row.
        beginResetModel();
        endResetModel();
        break;
    case DataSetEvent::Scrolled:
        break;
    }
    emit currentRowChanged(currentRow());
}

void DataSetModel::dataSourceDestroyed(TDataSource &) noexcept
{
    // Cleared before the reset, which makes views query the model again; it also keeps the
    // destructor from calling removeObserver() on a source that is gone.
    m_source = nullptr;
    beginResetModel();
    endResetModel();
    emit currentRowChanged(-1);
}

} // namespace vorneth
