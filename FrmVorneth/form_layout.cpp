// The form's definition: its controls, their names, places, captions and
// defaults. Panels are aligned as on the original form (top, bottom, left and
// fill, through box layouts); controls inside the strips and the button bar
// stand at fixed pixel places.

#include "FrmVorneth/form_vorneth.h"

#include "DBSearch/search_edit.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_caption.h"
#include "widgets/skin_combo_box.h"
#include "widgets/skin_style.h"
#include "widgets/spin_edit.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorneth
{

namespace
{

const QString kCaption = QStringLiteral("廠商查詢");
constexpr int kClientWidth = 592;
constexpr int kClientHeight = 409;
constexpr int kDesignedLeft = 217;
constexpr int kDesignedTop = 167;

template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFrame *panel(const char *name, QWidget *parent)
{
    auto *frame = named(new QFrame(parent), name);
    frame->setProperty("skinPanel", true);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// A layout that fills its widget edge to edge, as aligned child panels do.
template <class L> L *flush(L *layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

void TFormVorneth::buildControls()
{
    setObjectName(QStringLiteral("FormVorneth"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_StyledBackground);
    setFont(SkinFont());
    setSizeGripEnabled(false);

    auto *window = flush(new QVBoxLayout(this));
    SkinCaption = new TSkinCaption(kCaption, this);
    addAction(SkinCaption->closeAction()); // Alt+F4 works while the menu is closed
    window->addWidget(SkinCaption);

    bsSkinPanel1 = panel("bsSkinPanel1", this);
    bsSkinPanel1->setFixedHeight(33);
    window->addWidget(bsSkinPanel1);

    bsSkinPanel2 = panel("bsSkinPanel2", this);
    window->addWidget(bsSkinPanel2, 1);
    bsSkinPageControl1 = named(new QTabWidget(bsSkinPanel2), "bsSkinPageControl1");
    bsSkinPageControl1->setFocusPolicy(Qt::NoFocus); // Tab skips the page control
    bsSkinPageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    bsSkinPageControl1->setDocumentMode(false);
    flush(new QVBoxLayout(bsSkinPanel2))->addWidget(bsSkinPageControl1);

    buildPrefixPage();
    buildBuilderPage();
    bsSkinPageControl1->setCurrentIndex(0);

    bsSkinPanel3 = panel("bsSkinPanel3", this);
    bsSkinPanel3->setFixedHeight(41);
    window->addWidget(bsSkinPanel3);
    bsSkinButton1 = named(new TSkinButton(QStringLiteral("確定"), bsSkinPanel3), "bsSkinButton1");
    bsSkinButton1->setGeometry(208, 8, 75, 25);
    bsSkinButton2 = named(new TSkinButton(QStringLiteral("取消"), bsSkinPanel3), "bsSkinButton2");
    bsSkinButton2->setGeometry(304, 8, 75, 25);

    // The skin's style sheet goes on later, in PrepareStep, once every
    // control exists. Set before them, it would make each control consult the
    // style-sheet style while it is built (work the first polish redoes
    // anyway). The controls inherit the window's font (the skin's font)
    // either way, so the grids size their columns the same before and after.

    SkinCaption->setRollUpContent({bsSkinPanel1, bsSkinPanel2, bsSkinPanel3});
    setTabOrders();
    describeControls();

    resize(kClientWidth, SkinCaption->height() + kClientHeight);
    move(kDesignedLeft, kDesignedTop);
}

namespace
{

// w's widgets, children before their parents, w last.
void appendChildrenFirst(QWidget *w, std::vector<QPointer<QWidget>> &out)
{
    for (QObject *child : w->children())
        if (child->isWidgetType())
            appendChildrenFirst(static_cast<QWidget *>(child), out);
    out.emplace_back(w);
}

} // namespace

bool TFormVorneth::PrepareStep()
{
    if (preparePolish())
        return true;
    // A control's first paint under the skin works out its rules and lays
    // out its text, and painting a control not yet shown first places it in
    // its parent (its pending moves and resizes): work that otherwise falls
    // between FormCreate's end and the window on screen. Painted here once,
    // into an image, while the server works, the first paint on screen
    // finds that done. One control per piece, without its children. The
    // data grids are left out: what they show changes with every opening of
    // their data sets, and the vendor grid's first paint with rows is the
    // opening's end.
    while (m_nextPaint < m_toPolish.size()) {
        QWidget *w = m_toPolish[m_nextPaint++];
        if (!w || w->window() != this || !w->isVisibleTo(this))
            continue;
        bool inGrid = false;
        for (QWidget *up = w; up && up != this && !inGrid; up = up->parentWidget())
            inGrid = qobject_cast<TDBGrid *>(up) != nullptr;
        if (inGrid)
            continue;
        if (m_paintAhead.isNull()) {
            // At the screen's scale, so the text is drawn as it will be.
            const qreal scale = devicePixelRatioF();
            m_paintAhead = QImage(size() * scale, QImage::Format_ARGB32_Premultiplied);
            m_paintAhead.setDevicePixelRatio(scale);
        }
        w->render(&m_paintAhead, w->mapTo(this, QPoint(0, 0)), QRegion(), QWidget::RenderFlags());
        return true;
    }
    endPreparation();
    return false;
}

void TFormVorneth::endPreparation()
{
    m_paintAhead = QImage();
    m_toPolish = {};
    m_nextPolish = 0;
    m_nextPaint = 0;
}

bool TFormVorneth::preparePolish()
{
    if (!m_skinApplied) {
        m_skinApplied = true;
        setStyleSheet(SkinStyleSheet());
        // Polishing a widget polishes everything below it: children first
        // keeps each piece to one widget. Widgets made later (a drop-down
        // list's popup, made during its box's polish) are polished with
        // their parent.
        appendChildrenFirst(this, m_toPolish);
        return true;
    }
    while (m_nextPolish < m_toPolish.size()) {
        if (QWidget *w = m_toPolish[m_nextPolish++]) {
            w->ensurePolished();
            return true;
        }
    }
    return false;
}

void TFormVorneth::setVisible(bool visible)
{
    if (visible) {
        while (preparePolish()) {
        }
        // Painting ahead only pays while there is a wait to fill.
        endPreparation();
    }
    QDialog::setVisible(visible);
}

void TFormVorneth::buildPrefixPage()
{
    bsSkinTabSheet1 = named(new QWidget, "bsSkinTabSheet1");
    bsSkinPageControl1->addTab(bsSkinTabSheet1, QStringLiteral("快速查詢"));
    auto *page = flush(new QVBoxLayout(bsSkinTabSheet1));

    bsSkinPanel4 = panel("bsSkinPanel4", bsSkinTabSheet1);
    bsSkinPanel4->setFixedHeight(37);
    page->addWidget(bsSkinPanel4);
    dxSpinEdit1 = named(new TSpinEdit(bsSkinPanel4), "dxSpinEdit1");
    dxSpinEdit1->setGeometry(8, 8, 41, 21);
    bsSkinStdLabel1 = named(new QLabel(QStringLiteral("查詢欄位"), bsSkinPanel4), "bsSkinStdLabel1");
    bsSkinStdLabel1->move(56, 11);
    bsSkinStdLabel1->adjustSize();
    bsSkinComboBox1 = named(new TSkinComboBox(bsSkinPanel4), "bsSkinComboBox1");
    bsSkinComboBox1->setGeometry(116, 8, 120, 20);
    SearchEdit1 = named(new TSearchEdit(bsSkinPanel4), "SearchEdit1");
    SearchEdit1->setGeometry(241, 7, 121, 22);
    SearchEdit1->setText(QStringLiteral("SearchEdit1"));
    SearchEdit1->SetDataSource(&DataSource1);

    auto *lists = flush(new QHBoxLayout);
    page->addLayout(lists, 1);

    bsSkinPanel9 = panel("bsSkinPanel9", bsSkinTabSheet1);
    bsSkinPanel9->setFixedWidth(185);
    lists->addWidget(bsSkinPanel9);
    DBGrid1 = named(
        new TDBGrid(&DataSource2, {.titles = false, .ignoreWheel = false, .rowHeight = 20}, bsSkinPanel9),
        "DBGrid1");
    flush(new QVBoxLayout(bsSkinPanel9))->addWidget(DBGrid1);

    bsSkinPanel5 = panel("bsSkinPanel5", bsSkinTabSheet1);
    lists->addWidget(bsSkinPanel5, 1);
    bsSkinDBGrid1 =
        named(new TDBGrid(&DataSource1, {.titles = true, .ignoreWheel = true, .rowHeight = 21}, bsSkinPanel5),
              "bsSkinDBGrid1");
    bsSkinDBGrid1->setFocusPolicy(Qt::ClickFocus); // Tab skips it; a click still focuses it
    bsSkinDBGrid1->setScrollBarNames(QStringLiteral("bsSkinScrollBar5"), QStringLiteral("bsSkinScrollBar2"));
    bsSkinScrollBar5 = bsSkinDBGrid1->verticalScrollBar();
    bsSkinScrollBar2 = bsSkinDBGrid1->horizontalScrollBar();
    flush(new QVBoxLayout(bsSkinPanel5))->addWidget(bsSkinDBGrid1);
}

void TFormVorneth::buildBuilderPage()
{
    bsSkinTabSheet2 = named(new QWidget, "bsSkinTabSheet2");
    bsSkinPageControl1->addTab(bsSkinTabSheet2, QStringLiteral("多功查詢"));
    auto *page = flush(new QVBoxLayout(bsSkinTabSheet2));

    bsSkinPanel6 = panel("bsSkinPanel6", bsSkinTabSheet2);
    bsSkinPanel6->setFixedHeight(41);
    page->addWidget(bsSkinPanel6);
    bsSkinStdLabel2 = named(new QLabel(QStringLiteral("查詢欄位"), bsSkinPanel6), "bsSkinStdLabel2");
    bsSkinStdLabel2->move(8, 11);
    bsSkinStdLabel2->adjustSize();
    bsSkinComboBox2 = named(new TSkinComboBox(bsSkinPanel6), "bsSkinComboBox2");
    bsSkinComboBox2->setGeometry(59, 9, 120, 20);
    bsSkinComboBox3 = named(new TSkinComboBox(bsSkinPanel6), "bsSkinComboBox3");
    bsSkinComboBox3->setGeometry(185, 9, 72, 20);
    for (const char *op : {"=", ">", "<", ">=", "<=", "<>", "Like", "Not Like"})
        bsSkinComboBox3->AddItem(QLatin1String(op));
    bsSkinComboBox3->SetItemIndex(0); // no change handler is bound to it
    bsSkinEdit1 = named(new QLineEdit(bsSkinPanel6), "bsSkinEdit1");
    bsSkinEdit1->setGeometry(264, 9, 105, 20);

    bsSkinMenuSpeedButton1 = named(new QToolButton(bsSkinPanel6), "bsSkinMenuSpeedButton1");
    bsSkinMenuSpeedButton1->setText(QStringLiteral("加上條件"));
    bsSkinMenuSpeedButton1->setGeometry(373, 8, 67, 25);
    bsSkinMenuSpeedButton1->setFocusPolicy(Qt::NoFocus);
    bsSkinMenuSpeedButton1->setPopupMode(QToolButton::InstantPopup); // a left press anywhere opens it
    bsSkinPopupMenu1 = named(new QMenu(bsSkinMenuSpeedButton1), "bsSkinPopupMenu1");
    WHERE1 = named(bsSkinPopupMenu1->addAction(QStringLiteral("WHERE")), "WHERE1");
    AND1 = named(bsSkinPopupMenu1->addAction(QStringLiteral("AND")), "AND1");
    OR1 = named(bsSkinPopupMenu1->addAction(QStringLiteral("OR")), "OR1");
    bsSkinMenuSpeedButton1->setMenu(bsSkinPopupMenu1);

    bsSkinButton3 = named(new TSkinButton(QStringLiteral("查詢"), bsSkinPanel6), "bsSkinButton3");
    bsSkinButton3->setGeometry(443, 8, 59, 25);
    bsSkinButton4 = named(new TSkinButton(QStringLiteral("重設"), bsSkinPanel6), "bsSkinButton4");
    bsSkinButton4->setGeometry(505, 8, 59, 25);

    // Top strip, then the bottom grid panel, then the memo filling the rest.
    bsSkinPanel7 = panel("bsSkinPanel7", bsSkinTabSheet2);
    page->addWidget(bsSkinPanel7, 1);
    Memo1 = named(new QPlainTextEdit(bsSkinPanel7), "Memo1");
    Memo1->setTabChangesFocus(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    flush(new QVBoxLayout(bsSkinPanel7))->addWidget(Memo1);

    bsSkinPanel8 = panel("bsSkinPanel8", bsSkinTabSheet2);
    bsSkinPanel8->setFixedHeight(135);
    page->addWidget(bsSkinPanel8);
    bsSkinDBGrid2 =
        named(new TDBGrid(&DataSource1, {.titles = true, .ignoreWheel = true, .rowHeight = 21}, bsSkinPanel8),
              "bsSkinDBGrid2");
    bsSkinDBGrid2->setScrollBarNames(QStringLiteral("bsSkinScrollBar3"), QStringLiteral("bsSkinScrollBar4"));
    bsSkinScrollBar3 = bsSkinDBGrid2->verticalScrollBar();
    bsSkinScrollBar4 = bsSkinDBGrid2->horizontalScrollBar();
    flush(new QVBoxLayout(bsSkinPanel8))->addWidget(bsSkinDBGrid2);
}

void TFormVorneth::setTabOrders()
{
    // The skinned push buttons take the focus by Tab only, so on the second
    // page the chain runs bsSkinComboBox2, bsSkinComboBox3, bsSkinButton3,
    // bsSkinEdit1, bsSkinButton4.
    setTabOrder(bsSkinComboBox1, SearchEdit1);
    setTabOrder(SearchEdit1, dxSpinEdit1);
    setTabOrder(dxSpinEdit1, DBGrid1);
    setTabOrder(DBGrid1, bsSkinComboBox2);
    setTabOrder(bsSkinComboBox2, bsSkinComboBox3);
    setTabOrder(bsSkinComboBox3, bsSkinButton3);
    setTabOrder(bsSkinButton3, bsSkinEdit1);
    setTabOrder(bsSkinEdit1, bsSkinButton4);
    setTabOrder(bsSkinButton4, Memo1);
    setTabOrder(Memo1, bsSkinDBGrid2);
}

void TFormVorneth::describeControls()
{
    // The labels stand beside their selectors: a screen reader announces the
    // selector with the label's text (the labels carry no mnemonic, so the
    // buddy adds no key).
    bsSkinStdLabel1->setBuddy(bsSkinComboBox1);
    bsSkinStdLabel2->setBuddy(bsSkinComboBox2);

    // Name: what a sighted user reads beside the control (the page's
    // caption), or for a control with nothing beside it, what it holds.
    // Description: what it is for. Buttons are named by their captions, grid
    // titles by the fields' display labels, and the drop-down lists by the
    // entry they show, with the label given as the buddy's (Qt's way on
    // Linux), so they get descriptions only.
    const auto describe = [](QWidget *control, const QString &name, const QString &description) {
        if (!name.isEmpty())
            control->setAccessibleName(name);
        control->setAccessibleDescription(description);
    };
    describe(bsSkinTabSheet1, bsSkinPageControl1->tabText(0), QStringLiteral("依鍵欄位的字首查詢廠商"));
    describe(bsSkinTabSheet2, bsSkinPageControl1->tabText(1), QStringLiteral("以條件組成查詢指令"));
    describe(dxSpinEdit1, QStringLiteral("字首長度"), QStringLiteral("字首清單依鍵欄位開頭的幾個字分組"));
    describe(bsSkinComboBox1, QString(), QStringLiteral("快速查詢的鍵欄位"));
    describe(SearchEdit1, QStringLiteral("搜尋廠商"),
             QStringLiteral("輸入鍵欄位開頭的文字，廠商清單移到第一筆相符的廠商"));
    describe(DBGrid1, QStringLiteral("字首清單"), QStringLiteral("每個字首與其廠商數"));
    describe(bsSkinDBGrid1, QStringLiteral("廠商清單"), QStringLiteral("目前字首下的廠商"));
    describe(bsSkinComboBox2, QString(), QStringLiteral("條件的欄位"));
    describe(bsSkinComboBox3, QString(), QStringLiteral("條件的運算子"));
    describe(bsSkinEdit1, QStringLiteral("條件值"), QStringLiteral("條件要比較的值"));
    describe(Memo1, QStringLiteral("查詢指令"), QStringLiteral("按「查詢」時送出的查詢文字"));
    describe(bsSkinDBGrid2, QStringLiteral("廠商清單"), QStringLiteral("查詢結果的廠商"));
}

} // namespace vorneth
