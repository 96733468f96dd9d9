#pragma once

// TFormVorneth ("FormVorneth"): the vendor search dialog. One instance per
// ShowSearch; it owns its controls, its connection to the application server
// and its data sets.
//
// Every control is a public member named after its component, and its Qt
// objectName is that same name. Handlers are public methods named after the
// control and event; they are bound in the constructor:
// - data-set events and the selectors' and spin edit's change events call
//   their handler directly, so an exception travels to whoever changed the
//   data set or the control (a handler chain fails as a whole);
// - where a user action enters through a Qt signal (buttons, menu items, a
//   user's selection) the handler runs inside vorneth::RunHandler, which
//   shows its error once and lets the dialog go on.
//
// Ending the run: the OK and Cancel buttons, the caption's close button, the
// system menu's "&Close", a double-click on the system-menu button and a
// close request of the window manager all run FormClose and then end the
// modal run (OK only for the OK button). Enter and Escape press nothing. When
// the application quits while the dialog runs, the run ends as Cancel without
// FormClose.
//
// Keys beyond the controls' own (bindKeys): Ctrl+Tab, Ctrl+PageDown and
// Ctrl+Shift+Tab, Ctrl+PageUp switch pages and focus the page's first
// control; F6 focuses the page's vendor grid; Alt+A (second page) and
// Alt+Down on bsSkinEdit1 open the add-condition menu.

#include "vendor_data/client_data_set.h"
#include "vendor_data/remote_connection.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollBar;
class QTabWidget;
class QToolButton;

namespace vorneth
{

class TDBGrid;
class TSearchEdit;
class TSkinButton;
class TSkinCaption;
class TSkinComboBox;
class TSpinEdit;

class TFormVorneth : public QDialog
{
    Q_OBJECT
public:
    // Sends FormCreate's first requests ahead, builds the window and opens
    // DCOMConnection1; throws VornethError when the server cannot be
    // reached (nothing of the form is left then). FormCreate is NOT called
    // here: the caller runs it next.
    explicit TFormVorneth(QWidget *parent = nullptr);
    ~TFormVorneth() override;

    // --- non-visual components (declared before the controls that use
    // them; the controls are destroyed first)
    TRemoteConnection DCOMConnection1;
    TClientDataSet ClientDataSet1; // vendor list, "DataSetProvider1", vendor record fields
    TClientDataSet ClientDataSet2; // prefix list, "DataSetProvider2", fields from each result
    TClientDataSet CDS_Field;      // field catalogue, local only
    TDataSource DataSource1;       // ClientDataSet1
    TDataSource DataSource2;       // ClientDataSet2

    // --- controls, top to bottom
    TSkinCaption *SkinCaption = nullptr; // our caption bar (objectName "captionBar")
    QFrame *bsSkinPanel1 = nullptr;
    QFrame *bsSkinPanel2 = nullptr;
    QTabWidget *bsSkinPageControl1 = nullptr;
    QWidget *bsSkinTabSheet1 = nullptr;
    QFrame *bsSkinPanel4 = nullptr;
    TSpinEdit *dxSpinEdit1 = nullptr;
    QLabel *bsSkinStdLabel1 = nullptr;
    TSkinComboBox *bsSkinComboBox1 = nullptr;
    TSearchEdit *SearchEdit1 = nullptr;
    QFrame *bsSkinPanel9 = nullptr;
    TDBGrid *DBGrid1 = nullptr;
    QFrame *bsSkinPanel5 = nullptr;
    TDBGrid *bsSkinDBGrid1 = nullptr;
    QScrollBar *bsSkinScrollBar5 = nullptr; // bsSkinDBGrid1's vertical scroll bar
    QScrollBar *bsSkinScrollBar2 = nullptr; // bsSkinDBGrid1's horizontal scroll bar
    QWidget *bsSkinTabSheet2 = nullptr;
    QFrame *bsSkinPanel6 = nullptr;
    QLabel *bsSkinStdLabel2 = nullptr;
    TSkinComboBox *bsSkinComboBox2 = nullptr;
    TSkinComboBox *bsSkinComboBox3 = nullptr;
    QLineEdit *bsSkinEdit1 = nullptr;
    QToolButton *bsSkinMenuSpeedButton1 = nullptr;
    QMenu *bsSkinPopupMenu1 = nullptr;
    QAction *WHERE1 = nullptr;
    QAction *AND1 = nullptr;
    QAction *OR1 = nullptr;
    TSkinButton *bsSkinButton3 = nullptr;
    TSkinButton *bsSkinButton4 = nullptr;
    QFrame *bsSkinPanel7 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QFrame *bsSkinPanel8 = nullptr;
    TDBGrid *bsSkinDBGrid2 = nullptr;
    QScrollBar *bsSkinScrollBar3 = nullptr; // bsSkinDBGrid2's vertical scroll bar
    QScrollBar *bsSkinScrollBar4 = nullptr; // bsSkinDBGrid2's horizontal scroll bar
    QFrame *bsSkinPanel3 = nullptr;
    TSkinButton *bsSkinButton1 = nullptr;
    TSkinButton *bsSkinButton2 = nullptr;

    // --- handlers
    // form_prefix_search.cpp
    void FormCreate();
    void bsSkinComboBox1Change();
    void dxSpinEdit1Change();
    void ClientDataSet2AfterOpen(TClientDataSet &DataSet);
    void ClientDataSet2AfterScroll(TClientDataSet &DataSet);
    // form_settings.cpp
    void FormClose();
    // form_builder.cpp
    void WHERE1Click();
    void AND1Click();
    void OR1Click();
    void bsSkinButton3Click();
    void bsSkinButton4Click();
    // form_vorneth.cpp: confirm and cancel
    void bsSkinButton1Click();
    void bsSkinButton2Click();

    // After exec() returned: whether the run ended other than by the dialog's
    // own controls (the application quit or left its event loops), so
    // FormClose did not run and the result is Cancel.
    bool EndedByApplicationQuit() const { return !m_ending || m_endedByQuit; }

    // FormCreate's record of the three controls the settings file restores:
    // which of them it set from the file, and what each showed when it
    // ended. An opening that fails at a step before a control's leaves that
    // control at its first value; FormClose then keeps the file's value for
    // it, unless the user has changed it since, so one failed opening does
    // not overwrite the user's stored choices.
    struct StoredControls {
        bool lengthSet = false, field1Set = false, field2Set = false;
        QString length;
        int fieldIndex1 = -1, fieldIndex2 = -1;
    };

    // Test seam: runs right after FormClose whenever a run ends by one of the
    // dialog's own close controls. Empty function: none.
    static void SetFormCloseHook(std::function<void()> hook);

    // Readies the window for its first showing, one piece per call: the
    // skin's style sheet first, then the polish of each control (children
    // before their parents), then one paint off screen of each control the
    // window first shows, data grids aside. Returns false once nothing is
    // left. Styling and polish left when the window is shown are done then
    // (paints left are skipped), so the look never depends on how much was
    // done before. ShowSearch lets these pieces fill the time FormCreate
    // spends waiting for the server.
    bool PrepareStep();
    void setVisible(bool visible) override;

    // QDialog: Escape (reject) and Enter (accept of a default button) end
    // nothing; runs end only through the controls above.
    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpDataComponents();
    void buildControls();    // form_layout.cpp
    void buildPrefixPage();  // form_layout.cpp
    void buildBuilderPage(); // form_layout.cpp
    void setTabOrders();     // form_layout.cpp
    void describeControls(); // form_layout.cpp: buddies, accessible names
    void bindEvents();
    void bindKeys();
    // Shows the page step pages on (wrapping) and puts the focus on its
    // first control.
    void switchPage(int step);
    void nextPage() { switchPage(1); }
    void previousPage() { switchPage(-1); }
    void focusVendorGrid();
    void openConditionMenu();
    // Runs FormClose and ends the modal run with result.
    void endRun(int result);
    // Deletes every control that reads the data sources, before the data
    // components themselves go.
    void destroyControls() noexcept;

    // --- preparation for showing (form_layout.cpp)
    bool preparePolish();  // PrepareStep's styling and polish
    void endPreparation(); // forgets what is left to prepare
    bool m_skinApplied = false;
    std::vector<QPointer<QWidget>> m_toPolish; // in the order they are polished, then painted
    size_t m_nextPolish = 0;
    size_t m_nextPaint = 0;
    QImage m_paintAhead; // the window's size, while controls are painted ahead

    bool m_ending = false;      // endRun is under way or done
    bool m_appQuitting = false; // the application's Quit event arrived
    bool m_endedByQuit = false;

    // --- state of the prefix search (form_prefix_search.cpp)
    std::optional<QString> m_heldVendorQuery; // during FormCreate: the last vendor query asked for ("": none)

    // --- state of the settings file (form_settings.cpp)
    // What FormCreate left the stored controls at; none before it ran.
    std::optional<StoredControls> m_storedControls;

    // --- state of the condition builder (form_builder.cpp)
    // The query text (Memo1) has no state of its own beyond the memo; the
    // handlers read and write it with every line break as CR LF.
    // " <keyword> F O 'V'" for the selected field, operator and value; throws
    // when no condition field is selected.
    QString conditionLine(const QString &keyword);
};

} // namespace vorneth
