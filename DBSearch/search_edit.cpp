#include "DBSearch/search_edit.h"

#include "widgets/error_box.h"

#include <QApplication>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QStyleFactory>

namespace vorneth
{

namespace
{

// The application's style, except that an edit without the focus shows no
// caret. QLineEdit shows its caret whenever text is selected and the style
// lets the caret blink over a selection, focus or not; the text this edit
// shows from the data set is selected while the user is elsewhere, and a
// caret there would make it look like a second active control.
class CaretWithFocusOnlyStyle : public QProxyStyle
{
public:
    CaretWithFocusOnlyStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_BlinkCursorWhenTextSelected && widget && !widget->hasFocus())
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TCustomSearchEdit::TCustomSearchEdit(QWidget *parent) : QLineEdit(parent)
{
    auto *style = new CaretWithFocusOnlyStyle;
    style->setParent(this);
    setStyle(style);
    connect(this, &QLineEdit::textChanged, this, [this] { RunHandler([this] { TextChanged(); }); });
}

TCustomSearchEdit::~TCustomSearchEdit()
{
    if (m_source)
        m_source->removeObserver(this);
}

void TCustomSearchEdit::SetDataSource(TDataSource *source)
{
    if (source == m_source)
        return;
    if (m_source)
        m_source->removeObserver(this);
    m_source = source;
    if (m_source)
        m_source->addObserver(this);
    // Only a new binding is a data change: attaching a source whose data set
    // is closed leaves the text alone (the edit keeps its initial text).
    if (m_bound || LinkField())
        DataChange();
}

void TCustomSearchEdit::SetDataField(const QString &fieldName)
{
    m_fieldName = fieldName;
    DataChange();
}

TField *TCustomSearchEdit::LinkField() const
{
    if (!m_source || m_fieldName.isEmpty())
        return nullptr;
    TClientDataSet *dataSet = m_source->DataSet();
    if (!dataSet || !dataSet->Active())
        return nullptr;
    return dataSet->FindField(m_fieldName);
}

bool TCustomSearchEdit::IsActiveControl() const
{
    return QApplication::focusWidget() == this;
}

void TCustomSearchEdit::DataChange()
{
    // A text shown from the data set must never search, even when it is
    // written while the edit has the focus (the binding went away).
    const QScopedValueRollback guard(m_showingData, true);
    const TField *field = LinkField();
    m_bound = field != nullptr;
    if (field) {
        if (IsActiveControl())
            return; // the user is typing
        setText(field->CanModify() ? field->AsString() : field->DisplayText());
        selectAll();
    } else {
        setText(QString());
    }
}

void TCustomSearchEdit::TextChanged()
{
    if (m_showingData || !IsActiveControl())
        return;
    // An edit attached to nothing has nothing to search.
    TClientDataSet *dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet)
        return;
    dataSet->Locate(m_fieldName, text(), Options());
}

void TCustomSearchEdit::dataSetEvent(TClientDataSet &, DataSetEvent event) noexcept
{
    // A data set that closes (or is attached closed) while nothing was bound
    // changes no binding: the edit keeps its text, its initial one included.
    if (event == DataSetEvent::Closed && !m_bound)
        return;
    RunHandler([this] { DataChange(); });
}

void TCustomSearchEdit::dataSourceDestroyed(TDataSource &) noexcept
{
    m_source = nullptr;
    m_bound = false;
}

LocateOptions TCustomSearchEdit::Options() const
{
    return LocateOption::CaseInsensitive | LocateOption::PartialKey;
}

TSearchEdit::TSearchEdit(QWidget *parent) : TCustomSearchEdit(parent) {}

} // namespace vorneth
