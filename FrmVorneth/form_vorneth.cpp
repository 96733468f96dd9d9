#include "FrmVorneth/form_vorneth.h"

#include "DBSearch/search_edit.h"
#include "FrmVorneth/settings_store.h"
#include "FrmVorneth/start_up_requests.h"
#include "Vorneth/dialog_globals.h"
#include "vendor_data/field_catalogue.h"
#include "vendor_data/vendor_record.h"
#include "widgets/db_grid.h"
#include "widgets/error_box.h"
#include "widgets/skin_button.h"
#include "widgets/skin_caption.h"
#include "widgets/skin_combo_box.h"
#include "widgets/spin_edit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace vorneth
{

namespace
{
std::function<void()> &formCloseHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void TFormVorneth::SetFormCloseHook(std::function<void()> hook)
{
    formCloseHook() = std::move(hook);
}

TFormVorneth::TFormVorneth(QWidget *parent)
    : QDialog(parent), ClientDataSet1(QStringLiteral("ClientDataSet1")),
      ClientDataSet2(QStringLiteral("ClientDataSet2")), CDS_Field(QStringLiteral("CDS_Field")),
      DataSource1(QStringLiteral("DataSource1")), DataSource2(QStringLiteral("DataSource2"))
{
    setUpDataComponents();
    // FormCreate's first requests, the field catalogue and the prefix lists
    // that follow from the settings file, go out before the controls are
    // built, so the server answers them meanwhile. So does the question
    // whether the server runs; its answer is taken once the controls are
    // built, so a server out of reach still keeps the dialog from opening.
    DCOMConnection1.SendAhead(ClientDataSet1.ProviderName(), CatalogueCommandText());
    for (const QString &text : startUpPrefixQueries(SettingsStore().LoadState(), LastCatalogue,
                                                    ClientDataSet1.Field(0).FullName(), CatalogueTableName()))
        DCOMConnection1.SendAhead(ClientDataSet2.ProviderName(), text);
    buildControls();
    try {
        DCOMConnection1.Open();
    } catch (...) {
        // No destructor runs for a constructor that throws: the controls
        // go before the data sets they show.
        destroyControls();
        throw;
    }
    bindEvents();
    bindKeys();
    // The application's Quit ends the run without FormClose: notice it
    // before the windows are told to close.
    qApp->installEventFilter(this);
}

TFormVorneth::~TFormVorneth()
{
    qApp->removeEventFilter(this);
    destroyControls();
}

void TFormVorneth::destroyControls() noexcept
{
    delete SkinCaption;
    delete bsSkinPanel1;
    delete bsSkinPanel2; // pages, grids and the search edit
    delete bsSkinPanel3;
    SkinCaption = nullptr;
    bsSkinPanel1 = bsSkinPanel2 = bsSkinPanel3 = nullptr;
}

void TFormVorneth::setUpDataComponents()
{
    ClientDataSet1.SetRemoteServer(&DCOMConnection1);
    ClientDataSet1.SetProviderName(QStringLiteral("DataSetProvider1"));
    ClientDataSet1.SetPersistentFields(vendorRecordFields());
    ClientDataSet2.SetRemoteServer(&DCOMConnection1);
    ClientDataSet2.SetProviderName(QStringLiteral("DataSetProvider2"));
    DataSource1.SetDataSet(&ClientDataSet1);
    DataSource2.SetDataSet(&ClientDataSet2);
}

void TFormVorneth::bindEvents()
{
    // Direct calls: their errors go to whoever opened, moved or changed.
    ClientDataSet2.AfterOpen = [this](TClientDataSet &dataSet) { ClientDataSet2AfterOpen(dataSet); };
    ClientDataSet2.AfterScroll = [this](TClientDataSet &dataSet) { ClientDataSet2AfterScroll(dataSet); };
    bsSkinComboBox1->OnChange = [this] { bsSkinComboBox1Change(); };
    dxSpinEdit1->OnChange = [this] { dxSpinEdit1Change(); };

    // User actions: errors are shown and the dialog goes on.
    const auto onClick = [this](TSkinButton *button, void (TFormVorneth::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    onClick(bsSkinButton1, &TFormVorneth::bsSkinButton1Click);
    onClick(bsSkinButton2, &TFormVorneth::bsSkinButton2Click);
    onClick(bsSkinButton3, &TFormVorneth::bsSkinButton3Click);
    onClick(bsSkinButton4, &TFormVorneth::bsSkinButton4Click);

    // A menu item's handler runs once the menu has closed and its own event
    // loop has returned.
    const auto onItem = [this](QAction *item, void (TFormVorneth::*handler)()) {
        connect(item, &QAction::triggered, this, [this, handler] {
            QMetaObject::invokeMethod(
                this, [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); },
                Qt::QueuedConnection);
        });
    };
    onItem(WHERE1, &TFormVorneth::WHERE1Click);
    onItem(AND1, &TFormVorneth::AND1Click);
    onItem(OR1, &TFormVorneth::OR1Click);

    connect(SkinCaption, &TSkinCaption::closeRequested, this,
            [this] { RunHandler([this] { bsSkinButton2Click(); }); });
}

void TFormVorneth::bindKeys()
{
    // Keys added to what the controls do by themselves; the Tab chain stays
    // as it is. Each key is an action on the widget whose visibility (and,
    // for a widget context, focus) decides where it works.
    const auto key = [this](QWidget *owner, Qt::ShortcutContext context, QList<QKeySequence> keys,
                            void (TFormVorneth::*run)()) {
        auto *action = new QAction(owner);
        action->setShortcuts(keys);
        action->setShortcutContext(context);
        owner->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, run] { RunHandler([this, run] { (this->*run)(); }); });
    };
    // The pages, from anywhere in the window, as a tab widget does. Shift+Tab
    // arrives as Backtab (X11), or as Tab with Shift.
    key(this, Qt::WindowShortcut,
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
        &TFormVorneth::nextPage);
    key(this, Qt::WindowShortcut,
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        &TFormVorneth::previousPage);
    // The vendor grid of the page shown; Tab passes it by on the first page.
    key(this, Qt::WindowShortcut, {QKeySequence(Qt::Key_F6)}, &TFormVorneth::focusVendorGrid);
    // The add-condition menu: anywhere while the second page is shown, and
    // Alt+Down on the value, as a drop-down list opens.
    const QKeySequence menuKey(Qt::ALT | Qt::Key_A);
    const QKeySequence valueMenuKey(Qt::ALT | Qt::Key_Down);
    key(bsSkinTabSheet2, Qt::WindowShortcut, {menuKey}, &TFormVorneth::openConditionMenu);
    key(bsSkinEdit1, Qt::WidgetShortcut, {valueMenuKey}, &TFormVorneth::openConditionMenu);
    bsSkinMenuSpeedButton1->setToolTip(QStringLiteral("加上條件的選單 (%1；在條件值中 %2)")
                                           .arg(menuKey.toString(QKeySequence::NativeText),
                                                valueMenuKey.toString(QKeySequence::NativeText)));
}

void TFormVorneth::switchPage(int step)
{
    // Not while the window is rolled up: nothing of the pages is shown.
    if (!bsSkinPageControl1->isVisible())
        return;
    const int count = bsSkinPageControl1->count();
    const int page = (bsSkinPageControl1->currentIndex() + step % count + count) % count;
    // The focus moves first: hiding the page that has it would hand it to
    // the next control shown (the OK button), which assistive tools would
    // announce before the page's first control.
    QWidget *first = page == 0 ? static_cast<QWidget *>(bsSkinComboBox1) : bsSkinComboBox2;
    first->setFocus(Qt::TabFocusReason);
    bsSkinPageControl1->setCurrentIndex(page);
}

void TFormVorneth::focusVendorGrid()
{
    TDBGrid *grid = bsSkinPageControl1->currentIndex() == 0 ? bsSkinDBGrid1 : bsSkinDBGrid2;
    if (grid->isVisible())
        grid->setFocus(Qt::ShortcutFocusReason);
}

void TFormVorneth::openConditionMenu()
{
    // As a press on the button: the menu runs until an item is chosen
    // (its handler runs after the menu closed) or Escape closes it.
    if (bsSkinMenuSpeedButton1->isVisible())
        bsSkinMenuSpeedButton1->showMenu();
}

void TFormVorneth::bsSkinButton1Click()
{
    // Field 0 is PROVIDER_ID; a closed or empty vendor list reads as "".
    SelectedID = ClientDataSet1.FieldCount() > 0 ? ClientDataSet1.Field(0).AsString() : QString();
    endRun(QDialog::Accepted);
}

void TFormVorneth::bsSkinButton2Click()
{
    endRun(QDialog::Rejected);
}

void TFormVorneth::endRun(int result)
{
    if (m_ending)
        return;
    m_ending = true;
    // The settings are saved before the window goes; an error there is shown,
    // and the dialog still closes: the user asked to leave it.
    RunHandler([this] { FormClose(); });
    if (formCloseHook())
        formCloseHook()();
    QDialog::done(result);
}

void TFormVorneth::keyPressEvent(QKeyEvent *event)
{
    // QDialog would press the default button on Enter and reject on Escape;
    // here neither key does anything.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TFormVorneth::closeEvent(QCloseEvent *event)
{
    if (m_appQuitting) {
        // The application is quitting: Cancel, and no settings are saved.
        m_endedByQuit = true;
        m_ending = true;
        QDialog::done(QDialog::Rejected);
        event->accept();
        return;
    }
    if (!m_ending)
        RunHandler([this] { bsSkinButton2Click(); });
    event->accept();
}

void TFormVorneth::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    bsSkinComboBox1->setFocus(Qt::OtherFocusReason);
}

bool TFormVorneth::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit && isVisible())
        m_appQuitting = true;
    return QDialog::eventFilter(watched, event);
}

} // namespace vorneth
