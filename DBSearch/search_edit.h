#pragma once

// TSearchEdit: a single-line edit bound to one field of a data set through a
// data source. While the user types in it, it moves the data set to the
// first row whose field starts with the typed text; while the user is
// elsewhere, it shows the field's value of the current row, fully selected.
//
// "The user is typing" means this edit is the active control: it holds the
// application's keyboard focus (QApplication::focusWidget() == this). A
// window that is not active has no focus widget, so a data change while the
// dialog is in the background updates the text.

#include "vendor_data/client_data_set.h"

#include <QLineEdit>

namespace vorneth
{

class TCustomSearchEdit : public QLineEdit, protected DataSetObserver
{
    Q_OBJECT
public:
    explicit TCustomSearchEdit(QWidget *parent = nullptr);
    ~TCustomSearchEdit() override;

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_source; }
    // Rebinds to the field of that name and shows its value (a data change).
    void SetDataField(const QString &fieldName);
    QString DataField() const { return m_fieldName; }

protected:
    // Called for every change of the text, typed or set; locates only when
    // this edit is the active control. Throws the data layer's error.
    virtual void TextChanged();
    // The data source reports a new current row, new data or a new binding.
    void DataChange();
    TField *LinkField() const;
    void dataSetEvent(TClientDataSet &dataSet, DataSetEvent event) noexcept override;
    void dataSourceDestroyed(TDataSource &source) noexcept override;
    virtual LocateOptions Options() const;
    bool IsActiveControl() const;

private:
    bool m_showingData = false; // DataChange is writing the text
    bool m_bound = false;       // the last data change found a field
    TDataSource *m_source = nullptr;
    QString m_fieldName;
};

class TSearchEdit : public TCustomSearchEdit
{
    Q_OBJECT
public:
    explicit TSearchEdit(QWidget *parent = nullptr);

    LocateOptions SearchOptions() const { return m_options; }
    void SetSearchOptions(LocateOptions options) { m_options = options; }

protected:
    LocateOptions Options() const override { return m_options; }

private:
    LocateOptions m_options = LocateOption::CaseInsensitive | LocateOption::PartialKey;
};

} // namespace vorneth
